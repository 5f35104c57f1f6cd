#include "updater/file_download.h"

#include <wininet.h>

#include <string>

namespace updater {
namespace {

class InternetHandle {
public:
    explicit InternetHandle(HINTERNET h) : h_(h) {}
    ~InternetHandle() { if (h_) InternetCloseHandle(h_); }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET Get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
private:
    HINTERNET h_;
};

const char kHeaders[] =
    "Accept: */*\r\nAccept-Language: zh-cn\r\nAccept-Encoding: gzip, deflate\r\n"
    "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";

}  // namespace

bool DownloadFileBytes(const std::string& url, HWND window, UINT message, std::string& body) {
    body.clear();
    DWORD connection = 0;
    InternetGetConnectedState(&connection, 0);
    std::string agent = "Agent" + std::to_string(GetTickCount());
    DWORD access = (connection & INTERNET_CONNECTION_PROXY) ? INTERNET_OPEN_TYPE_PRECONFIG
                                                            : INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY;
    InternetHandle session(InternetOpenA(agent.c_str(), access, nullptr, nullptr, 0));
    if (!session) {
        PostMessageA(window, message, kDownloadBroken, 1);
        return false;
    }
    InternetHandle request(InternetOpenUrlA(session.Get(), url.c_str(), kHeaders,
                                            static_cast<DWORD>(sizeof kHeaders - 1),
                                            INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                                INTERNET_FLAG_PRAGMA_NOCACHE,
                                            0));
    if (!request) {
        PostMessageA(window, message, kDownloadBroken, 2);
        return false;
    }
    // An error page is no program file.
    DWORD status = 0, size = sizeof status, index = 0;
    if (!HttpQueryInfoA(request.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                        &size, &index) ||
        status != 200) {
        PostMessageA(window, message, kDownloadBroken, 2);
        return false;
    }
    DWORD length = 0;
    size = sizeof length;
    index = 0;
    if (!HttpQueryInfoA(request.Get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length,
                        &size, &index))
        length = 0;
    PostMessageA(window, message, kDownloadLength, static_cast<LPARAM>(length));

    char chunk[16384];
    for (;;) {
        DWORD read = 0;
        if (!InternetReadFile(request.Get(), chunk, sizeof chunk, &read)) {
            PostMessageA(window, message, kDownloadBroken, 3);
            body.clear();
            return false;
        }
        if (read == 0) break;
        body.append(chunk, read);
        if (length > 0) {
            PostMessageA(window, message, kDownloadPercent,
                         static_cast<LPARAM>(static_cast<double>(body.size()) / length * 100));
            if (body.size() >= length) break;
        }
    }
    if (length > 0 && body.size() != length) {
        PostMessageA(window, message, kDownloadBroken, 3);
        body.clear();
        return false;
    }
    SendMessageA(window, message, kDownloadFinished, static_cast<LPARAM>(body.size()));
    return true;
}

}  // namespace updater
