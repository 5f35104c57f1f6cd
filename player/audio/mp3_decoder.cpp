/*
 * Decodes one MP3 file to PCM through libmpg123, feeding the library from a Win32 file handle
 * through read and seek callbacks instead of its own file access. Open must succeed before
 * ReadFormat, Read, TellSample, LengthSamples or SeekSample do anything; while no stream is open
 * each returns false or -1. Read records the end of the stream in atEnd_, and a successful seek
 * clears it again.
 */
#include "player/audio/mp3_decoder.h"

#include <mpg123.h>

namespace sunvale {

namespace {

// The library is initialised on the first call only; the static keeps that one result, so a failed
// init fails every later Open too.
bool InitialiseLibrary() {
    static const bool ok = mpg123_init() == MPG123_OK;
    return ok;
}

mpg123_ssize_t ReadFromHandle(void* file, void* buffer, size_t bytes) {
    DWORD got = 0;
    // ReadFile takes a DWORD count, so a request above 1 GiB is cut to 1 GiB; the library gets the
    // shorter count back and reads again.
    DWORD ask = bytes > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes);
    if (!ReadFile(static_cast<HANDLE>(file), buffer, ask, &got, nullptr)) return -1;
    return static_cast<mpg123_ssize_t>(got);
}

off_t SeekHandle(void* file, off_t offset, int whence) {
    DWORD method = whence == SEEK_SET ? FILE_BEGIN : whence == SEEK_CUR ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER move, now;
    move.QuadPart = offset;
    if (!SetFilePointerEx(static_cast<HANDLE>(file), move, &now, method)) return -1;
    // The library's offsets may be narrower than the file system's.
    if (now.QuadPart != static_cast<off_t>(now.QuadPart)) return -1;
    return static_cast<off_t>(now.QuadPart);
}

}  // namespace

uint16_t BitsForEncoding(int encoding) {
    // The 16-bit flag is tested first, so an encoding that carries both flags counts as 16 bits.
    if (encoding & MPG123_ENC_16) return 16;
    if (encoding & MPG123_ENC_32) return 32;
    return 8;
}

Mp3Decoder::Mp3Decoder() = default;

Mp3Decoder::~Mp3Decoder() { Close(); }

bool Mp3Decoder::Open(const std::wstring& path) {
    // Any stream already open is released first; handle_ is set only once every step has worked,
    // so IsOpen stays false after a failure.
    Close();
    if (!InitialiseLibrary()) return false;
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle) return false;
    // A damaged frame is the decoder's to skip, not a line on the console.
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    file_.Reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file_ || mpg123_replace_reader_handle(handle, ReadFromHandle, SeekHandle, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle, file_.Get()) != MPG123_OK) {
        mpg123_delete(handle);
        file_.Reset();
        return false;
    }
    handle_ = handle;
    atEnd_ = false;
    return true;
}

void Mp3Decoder::Close() {
    if (handle_) {
        mpg123_close(handle_);
        mpg123_delete(handle_);
        handle_ = nullptr;
    }
    file_.Reset();
}

bool Mp3Decoder::ReadFormat(PcmFormat& format) {
    if (!handle_) return false;
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0)
        return false;
    format.channels = static_cast<uint16_t>(channels);
    format.sampleRate = static_cast<uint32_t>(rate);
    format.bitsPerSample = BitsForEncoding(encoding);
    return true;
}

bool Mp3Decoder::Read(unsigned char* out, size_t size, size_t& produced) {
    produced = 0;
    if (!handle_) return false;
    int result = mpg123_read(handle_, out, size, &produced);
    // Every result other than MPG123_OK returns false, MPG123_NEW_FORMAT included; only
    // MPG123_DONE sets atEnd_.
    if (result == MPG123_DONE) atEnd_ = true;
    return result == MPG123_OK;
}

long Mp3Decoder::TellSample() const { return handle_ ? static_cast<long>(mpg123_tell(handle_)) : -1; }

long Mp3Decoder::LengthSamples() const { return handle_ ? static_cast<long>(mpg123_length(handle_)) : -1; }

bool Mp3Decoder::SeekSample(long sample) {
    if (!handle_ || sample < 0) return false;
    if (mpg123_seek(handle_, static_cast<off_t>(sample), SEEK_SET) < 0) return false;
    atEnd_ = false;
    return true;
}

}  // namespace sunvale
