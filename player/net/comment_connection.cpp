/*
 * Keeps one shared WinInet session and connection to the comment service and runs bounded GET
 * requests over it. Open records the host and port and connects. FetchText and FetchStatus take
 * the current link from Acquire and send through Send. On a network failure they pass the link to
 * Failed, which drops it and lengthens the ReconnectBackoff pause before Acquire builds a new one.
 * m_lock guards the shared members, and m_closed, set by Close, aborts sends and reads in
 * progress.
 */
#include "player/net/comment_connection.h"

#include <cstring>
#include <vector>

namespace sunvale {

// One session and its connection to the service; requests keep it alive
// while they use it, so dropping it after a failure never pulls it from under
// a request still reading.
struct CommentConnection::Link {
    InternetHandle session;
    InternetHandle connection;
};

namespace {

// Reuses the one connection to the service.
const DWORD kRequestFlags = INTERNET_FLAG_EXISTING_CONNECT;
// Each of the kConnectRetries + 1 connect attempts may take the full kConnectTimeoutMs, so the
// send waits that long in total for the server to be reached.
const DWORD kConnectBoundMs =
    (CommentConnection::kConnectRetries + 1) * CommentConnection::kConnectTimeoutMs;

}  // namespace

DWORD ReconnectBackoff::PauseMs(int failures) {
    if (failures <= 0) return 0;
    // The pause doubles with each failure after the first, up to kLongestMs. One failure waits
    // kFirstMs; three wait 4 x kFirstMs unless capped.
    DWORD pause = kFirstMs;
    for (int i = 1; i < failures && pause < kLongestMs; ++i) pause *= 2;
    return pause < kLongestMs ? pause : kLongestMs;
}

void ReconnectBackoff::Failed(DWORD now) {
    ++failures_;
    retryAt_ = now + PauseMs(failures_);
}

DWORD ReconnectBackoff::WaitLeft(DWORD now) const {
    if (failures_ == 0) return 0;
    // Differences of tick counts stay right across the counter's wrap.
    DWORD left = retryAt_ - now;
    // Once now passes retryAt_, the unsigned difference wraps to more than the pause and reads as
    // 0. For example, with a 1000 ms pause ending at tick 5000, tick 4700 gives 300 and tick 5200
    // gives 0.
    return left <= PauseMs(failures_) ? left : 0;
}

// True once the pause before the latest failure had already reached kLongestMs, so further waits
// no longer grow.
bool ReconnectBackoff::Exhausted() const { return failures_ > 1 && PauseMs(failures_ - 1) >= kLongestMs; }

bool CommentConnection::Open(const std::wstring& serviceUrl) {
    UrlParts parts;
    if (!SplitUrl(serviceUrl, parts)) return false;
    {
        wingui::Lock lock(m_lock);
        m_host = parts.host;
        m_port = parts.port;
        // Clearing m_closed lets a closed connection be reopened; the backoff also starts afresh.
        m_prepared = true;
        m_closed = 0;
        m_link.reset();
        m_backoff = ReconnectBackoff();
    }
    FetchOutcome outcome;
    // Connects at once; only whether a link was made is reported.
    return Acquire(outcome) != nullptr;
}

std::shared_ptr<CommentConnection::Link> CommentConnection::Acquire(FetchOutcome& outcome) {
    wingui::Lock lock(m_lock);
    if (m_closed || !m_prepared) {
        outcome = FetchOutcome::Closed;
        return nullptr;
    }
    // Every caller shares the current link while it lives.
    if (m_link) return m_link;
    // Nothing is tried during the pause; Waiting tells the caller to come back later.
    if (m_backoff.WaitLeft(GetTickCount()) > 0) {
        outcome = FetchOutcome::Waiting;
        return nullptr;
    }
    // A fresh session too: the failed one's pooled sockets may be the broken ones.
    auto link = std::make_shared<Link>();
    link->session.Reset(InternetOpenW(AgentName().c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (link->session) {
        DWORD timeout = kConnectTimeoutMs, retries = kConnectRetries;
        InternetSetOptionW(link->session.Get(), INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
        InternetSetOptionW(link->session.Get(), INTERNET_OPTION_CONNECT_RETRIES, &retries, sizeof retries);
        WatchSession(link->session.Get());
        link->connection.Reset(InternetConnectW(link->session.Get(), m_host.c_str(), m_port, nullptr, nullptr,
                                                INTERNET_SERVICE_HTTP, 0, 0));
    }
    if (!link->connection) {
        // Failures() is read before Failed() counts this attempt, so only the first failure in a
        // row reports NetworkFailure.
        outcome = m_backoff.Failures() == 0 ? FetchOutcome::NetworkFailure : FetchOutcome::StillFailing;
        m_backoff.Failed(GetTickCount());
        return nullptr;
    }
    m_link = link;
    return link;
}

FetchOutcome CommentConnection::Failed(const std::shared_ptr<Link>& link) {
    wingui::Lock lock(m_lock);
    if (m_closed) return FetchOutcome::Closed;
    bool first = m_backoff.Failures() == 0;
    // Requests that shared the link fail together: the pause grows once.
    if (m_link == link) {
        // Only a request whose link is still current drops it and counts a failure. One whose link
        // was already dropped reports StillFailing.
        m_link.reset();
        m_backoff.Failed(GetTickCount());
    } else if (first) {
        first = false;
    }
    return first ? FetchOutcome::NetworkFailure : FetchOutcome::StillFailing;
}

// Called for any reply the server gave, including a refusal.
void CommentConnection::Succeeded() {
    wingui::Lock lock(m_lock);
    m_backoff.Succeeded();
}

FetchOutcome CommentConnection::Send(const std::shared_ptr<Link>& link, const std::wstring& object,
                                     ReplyClock& clock, std::unique_ptr<WatchedRequest>& request) {
    // The request goes into the caller's pointer, so its handle outlives Send for the status and
    // body reads.
    request = std::make_unique<WatchedRequest>();
    // The context ties the request to its shared state, which the status callback marks when the
    // server is reached.
    request->Adopt(HttpOpenRequestW(link->connection.Get(), L"GET", object.c_str(), nullptr, nullptr, nullptr,
                                    kRequestFlags, request->Context()));
    if (!*request) return Failed(link);
    // m_closed is the abort flag, so Close ends a send waiting in WatchedRequest::Send.
    switch (request->Send(kConnectBoundMs, clock, &m_closed)) {
    case SendOutcome::Sent:
        return FetchOutcome::Ok;
    case SendOutcome::Aborted:
        return FetchOutcome::Closed;
    default:
        return Failed(link);
    }
}

FetchOutcome CommentConnection::FetchText(const std::wstring& object, DWORD replyBoundMs, std::string& text) {
    text.clear();
    FetchOutcome outcome;
    std::shared_ptr<Link> link = Acquire(outcome);
    if (!link) return outcome;
    ReplyClock clock(replyBoundMs);
    std::unique_ptr<WatchedRequest> request;
    outcome = Send(link, object, clock, request);
    if (outcome != FetchOutcome::Ok) return outcome;
    // A non-200 reply still shows the server is reachable. The pause is cleared, the body is not
    // read, and Refused is returned.
    if (QueryStatusCode(request->Get()) != 200) {
        Succeeded();
        return FetchOutcome::Refused;
    }
    // The body is read to its end whatever length was announced; but one
    // that ends short of it was cut (a reset connection reads as an end).
    const int64_t announced = QueryContentLength(request->Get());
    int64_t received = 0;
    // The extra byte holds the terminator written after each chunk.
    std::vector<char> buffer(kReadBytes + 1);
    for (;;) {
        // Checked before each read, so Close stops a long body.
        if (m_closed) return FetchOutcome::Closed;
        long n = ReadSome(request->Get(), buffer.data(), kReadBytes, clock);
        if (n < 0) break;
        if (n == 0) {
            // With 500 bytes announced and 320 received, the end counts as a cut reply and goes to
            // Failed. With no Content-Length (-1), any end succeeds.
            if (announced >= 0 && received < announced) break;
            Succeeded();
            return FetchOutcome::Ok;
        }
        received += n;
        buffer[static_cast<size_t>(n)] = 0;
        // Only the bytes before the first zero byte of each chunk are kept.
        size_t kept = strlen(buffer.data());
        // The subtraction cannot overflow because text stays within kBodyLimit. An over-long body
        // is discarded and reported as Refused, not as a network failure.
        if (kept > kBodyLimit - text.size()) {
            text.clear();
            Succeeded();
            return FetchOutcome::Refused;
        }
        text.append(buffer.data(), kept);
    }
    // The reply was cut, stalled or outlasted its bound.
    text.clear();
    // The request handle is closed before Failed may drop the link; the local link reference still
    // holds the connection.
    request.reset();
    return Failed(link);
}

FetchOutcome CommentConnection::FetchStatus(const std::wstring& object, DWORD replyBoundMs, int& status) {
    status = 0;
    FetchOutcome outcome;
    std::shared_ptr<Link> link = Acquire(outcome);
    if (!link) return outcome;
    ReplyClock clock(replyBoundMs);
    std::unique_ptr<WatchedRequest> request;
    outcome = Send(link, object, clock, request);
    if (outcome != FetchOutcome::Ok) return outcome;
    // Reaching this point means the reply's headers are in, so the server answered; the body is
    // never read.
    Succeeded();
    status = QueryStatusCode(request->Get());
    return status == 200 ? FetchOutcome::Ok : FetchOutcome::Refused;
}

DWORD CommentConnection::WaitLeft() const {
    wingui::Lock lock(m_lock);
    // No wait is reported while a link exists.
    return m_link ? 0 : m_backoff.WaitLeft(GetTickCount());
}

bool CommentConnection::Exhausted() const {
    wingui::Lock lock(m_lock);
    return m_backoff.Exhausted();
}

void CommentConnection::Close() {
    wingui::Lock lock(m_lock);
    // Sends and reads see m_closed and stop. Requests hold their own link references, so dropping
    // m_link does not pull the connection from under them.
    m_closed = 1;
    m_link.reset();
}

}  // namespace sunvale
