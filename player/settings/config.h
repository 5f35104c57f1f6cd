// The player's own settings file config\config.ini, read key by key with the
// sentinel defaults that mean "absent". Read and written through
// wingui/profile_text.h: GBK as it always was, UTF-16 only for a value GBK
// cannot hold, and any form a user saved it in reads back.
#pragma once
#include <string>

namespace sunvale {

extern const wchar_t kBlank[];  // "blank": no game path yet
extern const wchar_t kError[];  // "error": nothing handed over

// Where the services of this installation are: build-time defaults that the
// [Servers] section of config.ini overrides key by key.
struct ServerAddresses {
    std::string comment;  // absolute URL ending in "/comment.php"
    std::string sound;    // scheme, host and port of the sound tree, no trailing "/"
    std::string update;   // scheme, host and port of the update tree, no trailing "/"
};
ServerAddresses DefaultServerAddresses();
ServerAddresses ReadServerAddresses(const std::wstring& configIni);

std::wstring ReadGamePath(const std::wstring& configIni);
bool WriteGamePath(const std::wstring& configIni, const std::wstring& gamePath);
std::wstring ReadBootFromCmd(const std::wstring& configIni);
bool WriteBootFromCmd(const std::wstring& configIni, const std::wstring& commandLine);

}  // namespace sunvale
