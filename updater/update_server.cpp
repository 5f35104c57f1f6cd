#include "updater/update_server.h"

#include <windows.h>

#include <vector>

#include "wingui/text.h"

namespace updater {
namespace {
const char kUpdateFolder[] = "/sunvale/reelmax/update/";
}

std::string ReadUpdateServer(const std::string& appDir) {
    std::vector<char> buf(1025, '\0');
    GetPrivateProfileStringA("Servers", "Update", "", buf.data(), 1024,
                             (appDir + "config\\config.ini").c_str());
    std::string server = buf.data();
    if (server.empty()) server = SUNVALE_UPDATE_SERVER;
    while (!server.empty() && server.back() == '/') server.pop_back();
    return server;
}

std::string ServerFileUrl(const std::string& server, const std::string& name) {
    return server + kUpdateFolder + name;
}

std::string VersionFileUrl(const std::string& server, const std::string& version,
                           const std::string& relativePath) {
    // Chinese file names travel as UTF-8 in percent escapes, as browsers send
    // them, so that the server finds the file whatever code page it runs in.
    std::u16string wide = wingui::AnsiToWide(relativePath);
    int n = WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t*>(wide.c_str()),
                                static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t*>(wide.c_str()),
                        static_cast<int>(wide.size()), &utf8[0], n, nullptr, nullptr);
    static const char kHex[] = "0123456789ABCDEF";
    std::string path;
    for (char c : utf8) {
        unsigned char b = static_cast<unsigned char>(c);
        if (c == '\\' || c == '/') {
            path += '/';
        } else if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                   c == '-' || c == '_' || c == '.' || c == '~') {
            path += c;
        } else {
            path += '%';
            path += kHex[b >> 4];
            path += kHex[b & 15];
        }
    }
    return server + kUpdateFolder + version + "/" + path;
}

}  // namespace updater
