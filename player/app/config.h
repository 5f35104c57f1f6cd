// The player's own settings file config\config.ini, read key by key with the
// sentinel defaults that mean "absent".
#pragma once
#include <string>

namespace sunvale {

extern const char kBlank[];  // "blank": no game path yet
extern const char kError[];  // "error": nothing handed over

// The longest value read back whole: a command line's limit, with room to spare.
constexpr size_t kLongestProfileValue = 65536;

// bufferChars is the first read's size; a longer value is read whole all the same.
std::string ReadProfileString(const std::string& file, const char* section, const char* key,
                              const char* fallback, size_t bufferChars);
bool WriteProfileString(const std::string& file, const char* section, const char* key,
                        const std::string& value);

// Where the services of this installation are: build-time defaults that the
// [Servers] section of config.ini overrides key by key.
struct ServerAddresses {
    std::string comment;  // absolute URL ending in "/comment.php"
    std::string sound;    // scheme, host and port of the sound tree, no trailing "/"
    std::string update;   // scheme, host and port of the update tree, no trailing "/"
};
ServerAddresses DefaultServerAddresses();
ServerAddresses ReadServerAddresses(const std::string& configIni);

std::string ReadGamePath(const std::string& configIni);
bool WriteGamePath(const std::string& configIni, const std::string& gamePath);
std::string ReadBootFromCmd(const std::string& configIni);
bool WriteBootFromCmd(const std::string& configIni, const std::string& commandLine);

}  // namespace sunvale
