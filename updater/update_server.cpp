/*
 * Builds the URLs of the update tree. ReadUpdateServer takes the server from the program's
 * config.ini or from the address built in at compile time, without trailing slashes. ServerFileUrl
 * appends the update folder and a name as given. VersionFileUrl percent-escapes the UTF-8 bytes of
 * the version and the relative path.
 */
#include "updater/update_server.h"

#include <windows.h>

#include <vector>

#include "wingui/text.h"

namespace updater {
namespace {

const wchar_t kUpdateFolder[] = L"/sunvale/reelmax/update/";

// File names travel as UTF-8 in percent escapes, as browsers send them, so
// that the server finds the file whatever code page either side runs in.
std::wstring Escaped(const std::wstring& path) {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring out;
    for (char c : wingui::WideToUtf8(path)) {
        // Working on the unsigned byte indexes kHex correctly for bytes above 0x7F: "é", UTF-8 C3
        // A9, becomes "%C3%A9", and a blank becomes "%20".
        unsigned char b = static_cast<unsigned char>(c);
        if (c == '\\' || c == '/') {
            out += L'/';
        } else if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                   c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<wchar_t>(b);
        } else {
            out += L'%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

}  // namespace

std::wstring ReadUpdateServer(const std::wstring& appDir) {
    // One element more than the 1024 passed, so the read value always ends in a zero.
    std::vector<wchar_t> buf(1025, L'\0');
    GetPrivateProfileStringW(L"Servers", L"Update", L"", buf.data(), 1024,
                             (appDir + L"config\\config.ini").c_str());
    std::wstring server = buf.data();
    if (server.empty()) server = wingui::Utf8ToWide(SUNVALE_UPDATE_SERVER);
    while (!server.empty() && server.back() == L'/') server.pop_back();
    return server;
}

std::wstring ServerFileUrl(const std::wstring& server, const std::wstring& name) {
    // `name` is appended unescaped, unlike the parts VersionFileUrl escapes.
    return server + kUpdateFolder + name;
}

std::wstring VersionFileUrl(const std::wstring& server, const std::wstring& version,
                            const std::wstring& relativePath) {
    return server + kUpdateFolder + Escaped(version) + L"/" + Escaped(relativePath);
}

}  // namespace updater
