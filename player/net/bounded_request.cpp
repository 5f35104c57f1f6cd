#include "player/net/bounded_request.h"

#include <shlwapi.h>

#include <cstdlib>
#include <vector>

namespace sunvale {

struct WatchedRequest::Shared {
    // One reference for the owner, one for a running helper thread.
    std::atomic<long> refs{1};
    // Tick count when the request reached its server; 0 before.
    std::atomic<DWORD> reachedAt{0};
    HINTERNET request = nullptr;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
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
    shared->sent = HttpSendRequestW(shared->request, nullptr, 0, nullptr, 0);
    SetEvent(shared->done);
    shared->Release();
    return 0;
}

}  // namespace

void ReplyClock::Start(DWORD now) {
    if (started_) return;
    started_ = true;
    start_ = now;
}

bool ReplyClock::Expired(DWORD now) const { return bound_ && started_ && now - start_ >= bound_; }

DWORD ReplyClock::NextWaitMs(DWORD now) const {
    if (!bound_ || !started_) return kStallMs;
    DWORD used = now - start_;
    if (used >= bound_) return 1;
    DWORD left = bound_ - used;
    return left < kStallMs ? left : kStallMs;
}

void WatchSession(HINTERNET session) { InternetSetStatusCallbackW(session, StatusCallback); }

WatchedRequest::WatchedRequest() : shared_(new Shared) {}

WatchedRequest::~WatchedRequest() {
    if (request_) InternetCloseHandle(request_);
    shared_->Release();
}

DWORD_PTR WatchedRequest::Context() const { return reinterpret_cast<DWORD_PTR>(shared_); }

SendOutcome WatchedRequest::Send(DWORD connectBoundMs, ReplyClock& clock, const std::atomic<int>* abortFlag) {
    if (!request_ || !shared_->done) return SendOutcome::Failed;
    DWORD stall = kStallMs;
    InternetSetOptionW(request_, INTERNET_OPTION_RECEIVE_TIMEOUT, &stall, sizeof stall);
    InternetSetOptionW(request_, INTERNET_OPTION_SEND_TIMEOUT, &stall, sizeof stall);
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
        if (reached) clock.Start(reached);
        // The receive time-out bounds the wait for the reply; the margin covers
        // a WinInet that does not honour it either.
        bool late = reached ? now - reached > stall + 2000 || clock.Expired(now) : now - start > connectBoundMs;
        if (late) {
            outcome = SendOutcome::TimedOut;
            break;
        }
    }
    clock.Start(GetTickCount());
    if (outcome != SendOutcome::Sent) {
        InternetCloseHandle(request_);
        request_ = nullptr;
    }
    return outcome;
}

bool SplitUrl(const std::wstring& url, UrlParts& parts) {
    std::vector<wchar_t> host(INTERNET_MAX_HOST_NAME_LENGTH + 1, L'\0');
    std::vector<wchar_t> path(url.size() + 1, L'\0'), extra(url.size() + 1, L'\0');
    URL_COMPONENTSW c = {};
    c.dwStructSize = sizeof c;
    c.lpszHostName = host.data();
    c.dwHostNameLength = static_cast<DWORD>(host.size());
    c.lpszUrlPath = path.data();
    c.dwUrlPathLength = static_cast<DWORD>(path.size());
    c.lpszExtraInfo = extra.data();
    c.dwExtraInfoLength = static_cast<DWORD>(extra.size());
    if (!InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &c)) return false;
    if (c.nScheme != INTERNET_SCHEME_HTTP && c.nScheme != INTERNET_SCHEME_HTTPS) return false;
    if (!host[0]) return false;
    parts.secure = c.nScheme == INTERNET_SCHEME_HTTPS;
    parts.host = host.data();
    parts.port = c.nPort;
    parts.object = std::wstring(path.data()) + extra.data();
    if (parts.object.empty() || parts.object[0] != L'/') parts.object.insert(0, L"/");
    return true;
}

int QueryStatusCode(HINTERNET request) {
    DWORD status = 0, size = sizeof status;
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                        nullptr))
        return 0;
    return static_cast<int>(status);
}

std::wstring QueryHeader(HINTERNET request, DWORD header) {
    std::vector<wchar_t> text(1024, L'\0');
    for (int tries = 0; tries < 2; ++tries) {
        DWORD size = static_cast<DWORD>((text.size() - 1) * sizeof(wchar_t));
        if (HttpQueryInfoW(request, header, text.data(), &size, nullptr))
            return std::wstring(text.data(), size / sizeof(wchar_t));
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size > (1u << 20)) break;
        text.assign(size / sizeof(wchar_t) + 2, L'\0');
    }
    return std::wstring();
}

int64_t QueryContentLength(HINTERNET request) {
    std::wstring text = QueryHeader(request, HTTP_QUERY_CONTENT_LENGTH);
    if (text.empty()) return -1;
    wchar_t* end = nullptr;
    long long value = wcstoll(text.c_str(), &end, 10);
    if (end == text.c_str() || value < 0) return -1;
    return value;
}

long ReadSome(HINTERNET request, char* buffer, DWORD capacity, const ReplyClock& clock) {
    DWORD now = GetTickCount();
    if (clock.Expired(now)) return -1;
    // A server trickling a byte at a time is caught by the clock between
    // reads. Where the platform takes a changed time-out, a silent one is cut
    // at the bound too; elsewhere the send's stall time holds it.
    DWORD wait = clock.NextWaitMs(now);
    InternetSetOptionW(request, INTERNET_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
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

std::wstring AgentName() {
    wchar_t path[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    wchar_t* name = PathFindFileNameW(path);
    PathRemoveExtensionW(name);
    return name;
}

}  // namespace sunvale
