#include "player/settings/config.h"

#include "wingui/profile_text.h"
#include "wingui/text.h"

namespace sunvale {

const wchar_t kBlank[] = L"blank";
const wchar_t kError[] = L"error";

ServerAddresses DefaultServerAddresses() {
    return {SUNVALE_COMMENT_URL, SUNVALE_SOUND_SERVER, SUNVALE_UPDATE_SERVER};
}

ServerAddresses ReadServerAddresses(const std::wstring& configIni) {
    const ServerAddresses defaults = DefaultServerAddresses();
    const wingui::ProfileText ini = wingui::ReadProfileFile(configIni);
    // Addresses travel as UTF-8 (the transfers escape what is not ASCII).
    auto read = [&](const wchar_t* key, const std::string& fallback) {
        std::wstring value = ini.Get(L"Servers", key, kBlank);
        return value == kBlank || value.empty() ? fallback : wingui::WideToUtf8(value);
    };
    // Paths are appended to the sound and update servers with their own "/".
    auto server = [&](const wchar_t* key, const std::string& fallback) {
        std::string value = read(key, fallback);
        while (!value.empty() && value.back() == '/') value.pop_back();
        return value;
    };
    return {read(L"Comment", defaults.comment), server(L"Sound", defaults.sound),
            server(L"Update", defaults.update)};
}

std::wstring ReadGamePath(const std::wstring& configIni) {
    return wingui::ReadProfileValue(configIni, L"WSGame", L"path", kBlank);
}

bool WriteGamePath(const std::wstring& configIni, const std::wstring& gamePath) {
    return wingui::WriteProfileValue(configIni, L"WSGame", L"path", gamePath);
}

std::wstring ReadBootFromCmd(const std::wstring& configIni) {
    return wingui::ReadProfileValue(configIni, L"WSGame", L"BootFromCmd", kError);
}

// The command line in one more pair of quotes, since the profile reader strips
// one enclosing pair.
static std::wstring BootFromCmdValue(const std::wstring& commandLine) {
    return L"\"" + commandLine + L"\"";
}

bool WriteBootFromCmd(const std::wstring& configIni, const std::wstring& commandLine) {
    return wingui::WriteProfileValue(configIni, L"WSGame", L"BootFromCmd", BootFromCmdValue(commandLine));
}

}  // namespace sunvale
