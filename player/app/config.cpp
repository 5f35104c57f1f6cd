/*
 * Reads and writes the player's ini file through the Win32 private-profile calls.
 * ReadProfileString is the one reader: it grows its buffer until a value fits. The server,
 * game-path and BootFromCmd helpers all go through it, each with a section, a key and a sentinel
 * fallback. ReadServerAddresses then swaps a sentinel or empty value for the build-time default.
 */
#include "player/app/config.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "player/app/command_line.h"

namespace sunvale {

const char kBlank[] = "blank";
const char kError[] = "error";

std::string ReadProfileString(const std::string& file, const char* section, const char* key,
                              const char* fallback, size_t bufferChars) {
    // A value that fills the buffer may have been cut: read again with more room,
    // so long paths and command lines come back whole.
    for (size_t size = std::max<size_t>(bufferChars, 2);; size *= 2) {
        std::vector<char> buf(size + 1, '\0');
        DWORD n = GetPrivateProfileStringA(section, key, fallback, buf.data(),
                                           static_cast<DWORD>(size), file.c_str());
        // GetPrivateProfileStringA returns size-1 when it had to cut the value, so only n+1 < size
        // proves it whole. For example, with size 200 a 199-character value gives n = 199, which
        // fails the test, so the read is repeated at 400. Growth stops once size reaches
        // kLongestProfileValue.
        if (n + 1 < size || size >= kLongestProfileValue) return std::string(buf.data(), n);
    }
}

bool WriteProfileString(const std::string& file, const char* section, const char* key,
                        const std::string& value) {
    return WritePrivateProfileStringA(section, key, value.c_str(), file.c_str()) != FALSE;
}

ServerAddresses DefaultServerAddresses() {
    return {SUNVALE_COMMENT_URL, SUNVALE_SOUND_SERVER, SUNVALE_UPDATE_SERVER};
}

ServerAddresses ReadServerAddresses(const std::string& configIni) {
    const ServerAddresses defaults = DefaultServerAddresses();
    auto read = [&](const char* key, const std::string& fallback) {
        std::string value = ReadProfileString(configIni, "Servers", key, kBlank, 1024);
        // The sentinel marks a missing key, so a key holding the literal text "blank" also counts
        // as absent.
        return value == kBlank || value.empty() ? fallback : value;
    };
    // Paths are appended to the sound and update servers with their own "/".
    auto server = [&](const char* key, const std::string& fallback) {
        std::string value = read(key, fallback);
        while (!value.empty() && value.back() == '/') value.pop_back();
        return value;
    };
    return {read("Comment", defaults.comment), server("Sound", defaults.sound),
            server("Update", defaults.update)};
}

std::string ReadGamePath(const std::string& configIni) {
    // A missing key comes back as kBlank, not as an empty string.
    return ReadProfileString(configIni, "WSGame", "path", kBlank, 200);
}

bool WriteGamePath(const std::string& configIni, const std::string& gamePath) {
    return WriteProfileString(configIni, "WSGame", "path", gamePath);
}

std::string ReadBootFromCmd(const std::string& configIni) {
    // A missing key comes back as kError.
    return ReadProfileString(configIni, "WSGame", "BootFromCmd", kError, 260);
}

bool WriteBootFromCmd(const std::string& configIni, const std::string& commandLine) {
    return WriteProfileString(configIni, "WSGame", "BootFromCmd", BootFromCmdValue(commandLine));
}

}  // namespace sunvale
