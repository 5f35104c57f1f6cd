#include "updater/file_download.h"

#include <wininet.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <mutex>
#include <vector>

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

const wchar_t kHeaders[] =
    L"Accept: */*\r\nAccept-Language: zh-cn\r\nAccept-Encoding: gzip, deflate\r\n"
    L"User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";

// The helper reads ahead of the caller by at most this much, so a slow disk
// never lets a fast server fill the memory.
const size_t kMaxPending = 4u << 20;

// What the helper and the caller share. Each holds a reference, so whichever
// ends last frees it.
struct Transfer {
    std::wstring url;
    DWORD stallMs = kDownloadStallMs;
    std::mutex lock;
    std::condition_variable changed;
    bool replied = false;     // a 200 reply's headers are in
    int64_t length = -1;      // announced, -1 when none
    std::string pending;      // read, not yet taken by the caller
    bool ended = false;       // the helper is done with the network
    WPARAM failure = 0;       // why it ended early: 1 session, 2 request or status, 3 read
    bool abandoned = false;   // the caller has given up
};

int64_t ContentLength(HINTERNET request) {
    wchar_t text[64] = {0};
    DWORD size = sizeof text - sizeof text[0];
    if (!HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr)) return -1;
    wchar_t* end = nullptr;
    long long value = std::wcstoll(text, &end, 10);
    return end == text || value < 0 ? -1 : value;
}

// The helper's whole transfer; the failure code, 0 when the body ended.
WPARAM RunTransfer(Transfer& t) {
    DWORD connection = 0;
    InternetGetConnectedState(&connection, 0);
    std::wstring agent = L"Agent" + std::to_wstring(GetTickCount());
    DWORD access = (connection & INTERNET_CONNECTION_PROXY)
                       ? INTERNET_OPEN_TYPE_PRECONFIG
                       : INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY;
    InternetHandle session(InternetOpenW(agent.c_str(), access, nullptr, nullptr, 0));
    if (!session) return 1;

    std::vector<wchar_t> host(t.url.size() + 1), path(t.url.size() + 1), extra(t.url.size() + 1);
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host.data();
    parts.dwHostNameLength = static_cast<DWORD>(host.size());
    parts.lpszUrlPath = path.data();
    parts.dwUrlPathLength = static_cast<DWORD>(path.size());
    parts.lpszExtraInfo = extra.data();
    parts.dwExtraInfoLength = static_cast<DWORD>(extra.size());
    if (!InternetCrackUrlW(t.url.c_str(), static_cast<DWORD>(t.url.size()), 0, &parts)) return 2;
    InternetHandle server(InternetConnectW(session.Get(), host.data(), parts.nPort, nullptr,
                                           nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!server) return 2;
    std::wstring object = std::wstring(path.data()) + extra.data();
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
    InternetHandle request(HttpOpenRequestW(server.Get(), L"GET", object.empty() ? L"/" : object.c_str(),
                                            nullptr, nullptr, nullptr, flags, 0));
    if (!request) return 2;
    // The request handle is the one whose time-outs WinInet honours here: they
    // end a read the caller has left behind. A server that takes up the offer
    // of gzip sends the file compressed; it must arrive as the file itself.
    DWORD timeout = t.stallMs;
    InternetSetOptionW(request.Get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
    InternetSetOptionW(request.Get(), INTERNET_OPTION_SEND_TIMEOUT, &timeout, sizeof timeout);
    BOOL decode = TRUE;
    InternetSetOptionW(request.Get(), INTERNET_OPTION_HTTP_DECODING, &decode, sizeof decode);
    if (!HttpSendRequestW(request.Get(), kHeaders, static_cast<DWORD>(-1L), nullptr, 0)) return 2;

    // An error page is no program file.
    DWORD status = 0, size = sizeof status;
    if (!HttpQueryInfoW(request.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                        &size, nullptr) ||
        status != 200)
        return 2;
    {
        std::lock_guard<std::mutex> hold(t.lock);
        t.replied = true;
        t.length = ContentLength(request.Get());
    }
    t.changed.notify_all();

    std::vector<char> chunk(64u << 10);
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(t.lock);
            t.changed.wait(hold, [&] { return t.abandoned || t.pending.size() < kMaxPending; });
            if (t.abandoned) return 0;
        }
        // A blocking read waits for a full buffer: ask what is there first, so
        // a slow server's bytes are handed on as they come.
        DWORD available = 0, read = 0;
        if (!InternetQueryDataAvailable(request.Get(), &available, 0, 0)) return 3;
        if (available == 0) return 0;
        if (available > chunk.size()) available = static_cast<DWORD>(chunk.size());
        if (!InternetReadFile(request.Get(), chunk.data(), available, &read)) return 3;
        if (read == 0) return 0;
        {
            std::lock_guard<std::mutex> hold(t.lock);
            t.pending.append(chunk.data(), read);
        }
        t.changed.notify_all();
    }
}

DWORD WINAPI TransferThread(LPVOID param) {
    std::unique_ptr<std::shared_ptr<Transfer>> shared(static_cast<std::shared_ptr<Transfer>*>(param));
    Transfer& t = **shared;
    WPARAM failure = RunTransfer(t);
    {
        std::lock_guard<std::mutex> hold(t.lock);
        t.failure = failure;
        t.ended = true;
    }
    t.changed.notify_all();
    return 0;
}

void Abandon(Transfer& t) {
    {
        std::lock_guard<std::mutex> hold(t.lock);
        t.abandoned = true;
    }
    t.changed.notify_all();
}

}  // namespace

DownloadOutcome DownloadFile(const std::wstring& url, HWND window, UINT message,
                             DownloadSink& sink, const std::atomic<bool>* cancel, DWORD stallMs) {
    auto transfer = std::make_shared<Transfer>();
    transfer->url = url;
    transfer->stallMs = stallMs;
    auto* helperShare = new std::shared_ptr<Transfer>(transfer);
    HANDLE helper = CreateThread(nullptr, 0, TransferThread, helperShare, 0, nullptr);
    if (!helper) {
        delete helperShare;
        PostMessageW(window, message, kDownloadBroken, 1);
        return DownloadOutcome::NetworkFailed;
    }
    // Detached: a helper stuck in the network ends on its own, holding only its share.
    CloseHandle(helper);

    Transfer& t = *transfer;
    bool lengthReported = false;
    int64_t length = -1;
    uint64_t received = 0;
    DWORD lastProgress = GetTickCount();
    for (;;) {
        std::string taken;
        bool ended = false;
        WPARAM failure = 0;
        bool replied = false;
        {
            std::unique_lock<std::mutex> hold(t.lock);
            t.changed.wait_for(hold, std::chrono::milliseconds(100), [&] {
                return !t.pending.empty() || t.ended || (t.replied && !lengthReported);
            });
            taken.swap(t.pending);
            ended = t.ended;
            failure = t.failure;
            replied = t.replied;
            length = t.length;
        }
        t.changed.notify_all();
        if (replied && !lengthReported) {
            lengthReported = true;
            lastProgress = GetTickCount();
            PostMessageW(window, message, kDownloadLength,
                         static_cast<LPARAM>(length > 0 && length <= 0x7FFFFFFF ? length : 0));
        }
        if (!taken.empty()) {
            if (!sink.Write(taken.data(), taken.size())) {
                Abandon(t);
                return DownloadOutcome::SinkFailed;
            }
            received += taken.size();
            lastProgress = GetTickCount();
            if (length > 0)
                PostMessageW(window, message, kDownloadPercent,
                             static_cast<LPARAM>(received * 100 / static_cast<uint64_t>(length)));
        }
        if (ended) {
            // An announced length is the whole file: a body cut short is no file.
            if (failure == 0 && length >= 0 && received != static_cast<uint64_t>(length)) failure = 3;
            if (failure != 0) {
                PostMessageW(window, message, kDownloadBroken, failure);
                return DownloadOutcome::NetworkFailed;
            }
            SendMessageW(window, message, kDownloadFinished, static_cast<LPARAM>(received));
            return DownloadOutcome::Complete;
        }
        if (cancel && *cancel) {
            Abandon(t);
            return DownloadOutcome::Cancelled;
        }
        if (GetTickCount() - lastProgress > stallMs) {
            Abandon(t);
            PostMessageW(window, message, kDownloadBroken, 3);
            return DownloadOutcome::NetworkFailed;
        }
    }
}

}  // namespace updater
