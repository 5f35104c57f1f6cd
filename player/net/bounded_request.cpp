#include "player/net/bounded_request.h"

#include <shlwapi.h>

#include <cstdlib>

namespace sunvale {

struct WatchedRequest::Shared {
    // One reference for the owner, one for a running helper thread.
    std::atomic<long> refs{1};
    // Tick count when the request reached its server; 0 before.
    std::atomic<DWORD> reachedAt{0};
    HINTERNET request = nullptr;
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    BOOL sent = FALSE;

    void Release() {
        if (--refs == 0) {
            if (done) CloseHandle(done);
            delete this;
        }
    }
};

namespace {

void CALLBACK StatusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
    // Only statuses raised inside a send are looked at: the helper thread holds
    // the shared state for the whole send, so the context is alive then. The
    // connections are made with context 0, which raises no status at all, so
    // every context seen here is a request's.
    switch (status) {
    case INTERNET_STATUS_CONNECTED_TO_SERVER:
    case INTERNET_STATUS_SENDING_REQUEST:
    case INTERNET_STATUS_REQUEST_SENT: {
        auto* shared = reinterpret_cast<WatchedRequest::Shared*>(context);
        DWORD now = GetTickCount();
        DWORD expected = 0;
        shared->reachedAt.compare_exchange_strong(expected, now ? now : 1);
        break;
    }
    default:
        break;
    }
}

DWORD WINAPI SendThread(LPVOID param) {
    auto* shared = static_cast<WatchedRequest::Shared*>(param);
    shared->sent = HttpSendRequestA(shared->request, nullptr, 0, nullptr, 0);
    SetEvent(shared->done);
    shared->Release();
    return 0;
}

}  // namespace

void WatchSession(HINTERNET session) { InternetSetStatusCallbackA(session, StatusCallback); }

WatchedRequest::WatchedRequest() : shared_(new Shared) {}

WatchedRequest::~WatchedRequest() {
    if (request_) InternetCloseHandle(request_);
    shared_->Release();
}

DWORD_PTR WatchedRequest::Context() const { return reinterpret_cast<DWORD_PTR>(shared_); }

SendOutcome WatchedRequest::Send(DWORD connectBoundMs, const std::atomic<int>* abortFlag) {
    if (!request_ || !shared_->done) return SendOutcome::Failed;
    DWORD stall = kStallMs;
    InternetSetOptionA(request_, INTERNET_OPTION_RECEIVE_TIMEOUT, &stall, sizeof stall);
    InternetSetOptionA(request_, INTERNET_OPTION_SEND_TIMEOUT, &stall, sizeof stall);
    shared_->request = request_;
    ++shared_->refs;
    HANDLE thread = CreateThread(nullptr, 0, SendThread, shared_, 0, nullptr);
    if (!thread) {
        --shared_->refs;
        return SendOutcome::Failed;
    }
    // Detached: a send stuck in a connect that ignores its time-out ends on its
    // own, holding only the shared state.
    CloseHandle(thread);

    DWORD start = GetTickCount();
    SendOutcome outcome = SendOutcome::Sent;
    for (;;) {
        if (WaitForSingleObject(shared_->done, 50) == WAIT_OBJECT_0) {
            outcome = shared_->sent ? SendOutcome::Sent : SendOutcome::Failed;
            break;
        }
        if (abortFlag && *abortFlag) {
            outcome = SendOutcome::Aborted;
            break;
        }
        DWORD now = GetTickCount();
        DWORD reached = shared_->reachedAt;
        // The receive time-out bounds the wait for the reply; the margin covers
        // a WinInet that does not honour it either.
        if (reached ? now - reached > stall + 2000 : now - start > connectBoundMs) {
            outcome = SendOutcome::TimedOut;
            break;
        }
    }
    if (outcome != SendOutcome::Sent) {
        InternetCloseHandle(request_);
        request_ = nullptr;
    }
    return outcome;
}

bool SplitUrl(const std::string& url, UrlParts& parts) {
    char host[INTERNET_MAX_HOST_NAME_LENGTH + 1] = {0};
    std::string path(url.size() + 1, '\0'), extra(url.size() + 1, '\0');
    URL_COMPONENTSA c = {};
    c.dwStructSize = sizeof c;
    c.lpszHostName = host;
    c.dwHostNameLength = sizeof host;
    c.lpszUrlPath = &path[0];
    c.dwUrlPathLength = static_cast<DWORD>(path.size());
    c.lpszExtraInfo = &extra[0];
    c.dwExtraInfoLength = static_cast<DWORD>(extra.size());
    if (!InternetCrackUrlA(url.c_str(), static_cast<DWORD>(url.size()), 0, &c)) return false;
    if (c.nScheme != INTERNET_SCHEME_HTTP && c.nScheme != INTERNET_SCHEME_HTTPS) return false;
    if (!host[0]) return false;
    parts.secure = c.nScheme == INTERNET_SCHEME_HTTPS;
    parts.host = host;
    parts.port = c.nPort;
    parts.object = std::string(path.c_str()) + extra.c_str();
    if (parts.object.empty() || parts.object[0] != '/') parts.object.insert(0, "/");
    return true;
}

int QueryStatusCode(HINTERNET request) {
    DWORD status = 0, size = sizeof status;
    if (!HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                        nullptr))
        return 0;
    return static_cast<int>(status);
}

int64_t QueryContentLength(HINTERNET request) {
    char text[1000] = {0};
    DWORD size = sizeof text - 1;
    if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr)) return -1;
    text[size < sizeof text ? size : sizeof text - 1] = 0;
    char* end = nullptr;
    long long value = strtoll(text, &end, 10);
    if (end == text || value < 0) return -1;
    return value;
}

long ReadSome(HINTERNET request, char* buffer, DWORD capacity) {
    // A blocking read waits for a full buffer: ask what is there first, so a
    // slow server's bytes are handed on as they come.
    DWORD available = 0;
    if (!InternetQueryDataAvailable(request, &available, 0, 0)) return -1;
    if (available == 0) return 0;
    DWORD want = available < capacity ? available : capacity;
    DWORD read = 0;
    if (!InternetReadFile(request, buffer, want, &read)) return -1;
    return static_cast<long>(read);
}

std::string AgentName() {
    char path[MAX_PATH] = {0};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    // The path walkers step by character: a GBK trail byte may be a backslash.
    char* name = PathFindFileNameA(path);
    PathRemoveExtensionA(name);
    return name;
}

}  // namespace sunvale
