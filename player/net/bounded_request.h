// Sending a WinInet request within a bound the caller chooses. Some WinInet
// builds ignore the connect time-out (a host that drops packets keeps a
// blocking connect for minutes), and closing a handle from another thread
// does not wake every blocked call, so the send runs on a helper thread of its
// own that the caller can leave behind.
#pragma once
#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace sunvale {

// Once the request is on the wire, a reply that stalls this long is a network
// failure (the receive time-out of the request handle).
constexpr DWORD kStallMs = 15000;

enum class SendOutcome {
    Sent,      // the reply's headers are in
    Failed,    // WinInet reported an error (refused, name not found, time-out)
    TimedOut,  // the bound passed before the server was reached or answered
    Aborted,   // the caller's abort flag was raised
};

// A session, connection or request handle, closed with InternetCloseHandle.
class InternetHandle {
public:
    InternetHandle() = default;
    explicit InternetHandle(HINTERNET h) : h_(h) {}
    ~InternetHandle() { Reset(); }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET Get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    void Reset(HINTERNET h = nullptr) {
        if (h_) InternetCloseHandle(h_);
        h_ = h;
    }
private:
    HINTERNET h_ = nullptr;
};

// How long a whole exchange may take once its server was reached: the reply's
// headers and its whole body, however slowly the server trickles them. Zero
// bounds only the silences (kStallMs each).
class ReplyClock {
public:
    explicit ReplyClock(DWORD boundMs = 0) : bound_(boundMs) {}
    // The server was reached (the send ended, or the status callback said so).
    void Start(DWORD now);
    bool Started() const { return started_; }
    bool Expired(DWORD now) const;
    // What one wait for the server may take now: the stall time, or less when
    // the bound ends sooner (never 0, which WinInet reads as "no time-out").
    DWORD NextWaitMs(DWORD now) const;
private:
    DWORD bound_;
    bool started_ = false;
    DWORD start_ = 0;
};

// The status callback every session whose requests are WatchedRequests
// needs: it notes when a request has reached its server.
void WatchSession(HINTERNET session);

// One request handle, its owner, and the state its helper thread shares.
class WatchedRequest {
public:
    WatchedRequest();
    ~WatchedRequest();
    WatchedRequest(const WatchedRequest&) = delete;
    WatchedRequest& operator=(const WatchedRequest&) = delete;

    // The context value to open the request with.
    DWORD_PTR Context() const;
    void Adopt(HINTERNET request) { request_ = request; }
    HINTERNET Get() const { return request_; }
    explicit operator bool() const { return request_ != nullptr; }

    // Sends the request. Gives up when the server has not been reached
    // within connectBoundMs, or has not answered within the reply clock's
    // bound (started here when the server is reached); then the handle is
    // closed (which cancels the send where WinInet allows) and the helper
    // thread is left to end on its own.
    SendOutcome Send(DWORD connectBoundMs, ReplyClock& clock, const std::atomic<int>* abortFlag);

    struct Shared;

private:
    Shared* shared_;
    HINTERNET request_ = nullptr;
};

// An absolute http(s) URL split into what a connection and a request need.
struct UrlParts {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring object;  // path and query, "/" at least
};
bool SplitUrl(const std::wstring& url, UrlParts& parts);

// The request's status code, 0 when unreadable.
int QueryStatusCode(HINTERNET request);
// The request's Content-Length, -1 when absent or not a number.
int64_t QueryContentLength(HINTERNET request);
// A text header (HTTP_QUERY_LOCATION, HTTP_QUERY_CONTENT_TYPE); empty when absent.
std::wstring QueryHeader(HINTERNET request, DWORD header);

// Reads what the server sends next into `buffer` (at most `capacity` bytes),
// waiting for at least one byte rather than for a full buffer, at most the
// clock's next wait where the platform honours it (else the stall time). Returns the bytes read (0 at the end of the body), or -1
// on a network failure or when the clock has run out.
long ReadSome(HINTERNET request, char* buffer, DWORD capacity, const ReplyClock& clock);

// The program's own name, the agent string of its sessions.
std::wstring AgentName();

}  // namespace sunvale
