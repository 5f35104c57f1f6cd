#include "player/net/comment_connection.h"

#include <cstring>
#include <vector>

namespace sunvale {

// Holds the connection in shared use for one request.
struct CommentConnection::Use {
    explicit Use(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockShared(&lock_); }
    ~Use() { ReleaseSRWLockShared(&lock_); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
private:
    SRWLOCK& lock_;
};

namespace {

// Reuses the one connection to the service.
const DWORD kRequestFlags = INTERNET_FLAG_EXISTING_CONNECT;
const DWORD kConnectBoundMs =
    (CommentConnection::kConnectRetries + 1) * CommentConnection::kConnectTimeoutMs;

}  // namespace

bool CommentConnection::Open(const std::string& serviceUrl) {
    AcquireSRWLockExclusive(&m_lock);
    m_connection.Reset();
    m_session.Reset();
    UrlParts parts;
    bool ok = SplitUrl(serviceUrl, parts);
    if (ok) {
        m_session.Reset(
            InternetOpenA(AgentName().c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
        ok = static_cast<bool>(m_session);
    }
    if (ok) {
        DWORD timeout = kConnectTimeoutMs, retries = kConnectRetries;
        InternetSetOptionA(m_session.Get(), INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
        InternetSetOptionA(m_session.Get(), INTERNET_OPTION_CONNECT_RETRIES, &retries, sizeof retries);
        WatchSession(m_session.Get());
        m_connection.Reset(InternetConnectA(m_session.Get(), parts.host.c_str(), parts.port, nullptr,
                                            nullptr, INTERNET_SERVICE_HTTP, 0, 0));
        ok = static_cast<bool>(m_connection);
    }
    if (!ok) {
        m_connection.Reset();
        m_session.Reset();
    }
    ReleaseSRWLockExclusive(&m_lock);
    return ok;
}

bool CommentConnection::IsOpen() const {
    Use use(m_lock);
    return static_cast<bool>(m_connection);
}

FetchOutcome CommentConnection::FetchText(const std::string& object, std::string& text) {
    text.clear();
    {
        Use use(m_lock);
        if (!m_connection) return FetchOutcome::Closed;
        WatchedRequest request;
        request.Adopt(HttpOpenRequestA(m_connection.Get(), "GET", object.c_str(), nullptr, nullptr,
                                       nullptr, kRequestFlags, request.Context()));
        if (!request) return FetchOutcome::Refused;
        SendOutcome sent = request.Send(kConnectBoundMs, nullptr);
        if (sent == SendOutcome::Sent) {
            if (QueryStatusCode(request.Get()) != 200) return FetchOutcome::Refused;
            // The announced length is only a claim: the body is read to its end.
            std::vector<char> buffer(kReadBytes + 1);
            for (;;) {
                long n = ReadSome(request.Get(), buffer.data(), kReadBytes);
                if (n < 0) break;
                if (n == 0) return FetchOutcome::Ok;
                buffer[static_cast<size_t>(n)] = 0;
                size_t kept = strlen(buffer.data());
                if (kept > kBodyLimit - text.size()) return FetchOutcome::Refused;
                text.append(buffer.data(), kept);
            }
        }
    }
    // A network failure: the request failed or the reply stalled.
    text.clear();
    // Only the request that finds the connection still open reports the
    // failure; the others see it closed.
    AcquireSRWLockExclusive(&m_lock);
    bool wasOpen = static_cast<bool>(m_connection);
    m_connection.Reset();
    m_session.Reset();
    ReleaseSRWLockExclusive(&m_lock);
    return wasOpen ? FetchOutcome::NetworkFailure : FetchOutcome::Closed;
}

int CommentConnection::FetchStatus(const std::string& object) {
    Use use(m_lock);
    if (!m_connection) return 0;
    WatchedRequest request;
    request.Adopt(HttpOpenRequestA(m_connection.Get(), "GET", object.c_str(), nullptr, nullptr,
                                   nullptr, kRequestFlags, request.Context()));
    if (!request || request.Send(kConnectBoundMs, nullptr) != SendOutcome::Sent) return -1;
    return QueryStatusCode(request.Get());
}

void CommentConnection::Close() {
    AcquireSRWLockExclusive(&m_lock);
    m_connection.Reset();
    m_session.Reset();
    ReleaseSRWLockExclusive(&m_lock);
}

}  // namespace sunvale
