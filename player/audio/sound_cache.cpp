/*
 * Names a round's commentary sound on the sound server and in the local cache, keyed by the
 * record's MD5. It also checks that a downloaded file really decodes as MPEG audio before it is
 * kept. The read and seek callbacks let libmpg123 read through a Win32 handle.
 */
#include "player/audio/sound_cache.h"

#include <windows.h>

#include <mpg123.h>

#include <vector>

#include "wingui/handles.h"

namespace sunvale {

namespace {

// Each char becomes one wide char unchanged, which is exact only for ASCII; the callers here pass
// MD5 text.
std::wstring Ascii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

mpg123_ssize_t ReadFromHandle(void* file, void* buffer, size_t bytes) {
    DWORD got = 0;
    DWORD ask = bytes > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes);
    if (!ReadFile(static_cast<HANDLE>(file), buffer, ask, &got, nullptr)) return -1;
    return static_cast<mpg123_ssize_t>(got);
}

off_t SeekHandle(void* file, off_t offset, int whence) {
    DWORD method = whence == SEEK_SET ? FILE_BEGIN : whence == SEEK_CUR ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER move, now;
    move.QuadPart = offset;
    if (!SetFilePointerEx(static_cast<HANDLE>(file), move, &now, method)) return -1;
    if (now.QuadPart != static_cast<off_t>(now.QuadPart)) return -1;
    return static_cast<off_t>(now.QuadPart);
}

}  // namespace

bool IsRecordMd5(const std::string& md5) {
    // Upper-case digits fail, as does any length but 32.
    return md5.size() == 32 && md5.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::wstring SoundCacheDir(const std::wstring& configDir, const std::string& md5) {
    return configDir + L"tempSoundFile\\" + Ascii(md5) + L"\\";
}

std::wstring SoundCachePath(const std::wstring& configDir, const std::string& md5, int round) {
    return SoundCacheDir(configDir, md5) + std::to_wstring(round) + L".mp3";
}

std::wstring SoundServerPath(const std::string& md5, int round) {
    // For an md5 beginning "ab" and round 3: "/sunvale/TarvoReelmax/sounds/ab/<md5>/3.mp3".
    return L"/sunvale/TarvoReelmax/sounds/" + Ascii(md5.substr(0, 2)) + L"/" + Ascii(md5) + L"/" +
           std::to_wstring(round) + L".mp3";
}

std::wstring SoundUrl(const std::wstring& server, const std::string& md5, int round) {
    return server + SoundServerPath(md5, round);
}

bool DecodesAsMp3(const std::wstring& path) {
    // Initialised once per process; a failed init makes every file fail.
    static const bool initialised = mpg123_init() == MPG123_OK;
    if (!initialised) return false;
    wingui::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return false;
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle) return false;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    bool ok = mpg123_replace_reader_handle(handle, ReadFromHandle, SeekHandle, nullptr) == MPG123_OK &&
              mpg123_open_handle(handle, file.Get()) == MPG123_OK;
    if (ok) {
        // Text has no frame sync at all; a frame must also decode, so a
        // stray sync pattern in other data does not pass.
        std::vector<unsigned char> pcm(64 * 1024);
        size_t produced = 0;
        int result = mpg123_read(handle, pcm.data(), pcm.size(), &produced);
        // The first read may only announce the stream's format with no samples, so the stream is
        // read once more.
        if (result == MPG123_NEW_FORMAT) result = mpg123_read(handle, pcm.data(), pcm.size(), &produced);
        ok = (result == MPG123_OK || result == MPG123_DONE) && produced > 0;
        mpg123_close(handle);
    }
    // The handle is deleted whether or not the stream opened.
    mpg123_delete(handle);
    return ok;
}

}  // namespace sunvale
