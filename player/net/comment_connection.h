// The long-lived connection to the comment service's server, shared by the
// posting worker, the comment fetches and the settings fetch. A network
// failure closes it; the next request after a growing pause opens a new one,
// so one bad moment of the network does not end comments for the run.
#pragma once
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "player/net/bounded_request.h"
#include "wingui/handles.h"

namespace sunvale {

enum class FetchOutcome {
    Ok,
    Refused,         // a status other than 200, or a body over the limit: silent
    NetworkFailure,  // the first failure since the service last answered
    StillFailing,    // a failure while the service is known to be unreachable
    Waiting,         // nothing sent: the pause after a failure is not over
    Closed,          // closed for good: nothing was sent
};

// The pauses between attempts after failures: 2, 4, 8 ... seconds, at most 60.
// Pure logic over tick counts, so it can be driven without a network.
class ReconnectBackoff {
public:
    static constexpr DWORD kFirstMs = 2000;
    static constexpr DWORD kLongestMs = 60000;
    // The pause after `failures` failures in a row (0 after none).
    static DWORD PauseMs(int failures);

    void Failed(DWORD now);
    void Succeeded() { failures_ = 0; }
    // How long a request must still wait; 0 when one may go now.
    DWORD WaitLeft(DWORD now) const;
    int Failures() const { return failures_; }
    // The longest pause has been waited out and the service failed again:
    // whoever has been waiting through all of it gives up now.
    bool Exhausted() const;

private:
    int failures_ = 0;
    DWORD retryAt_ = 0;
};

class CommentConnection {
public:
    // Comment requests give up connecting after 2 x 2000 ms.
    static constexpr DWORD kConnectTimeoutMs = 2000;
    static constexpr DWORD kConnectRetries = 1;
    // Most bytes asked for by one read of a reply.
    static constexpr DWORD kReadBytes = 10240;
    // A reply body held in memory is refused beyond this.
    static constexpr size_t kBodyLimit = 16u << 20;

    CommentConnection() = default;
    ~CommentConnection() { Close(); }
    CommentConnection(const CommentConnection&) = delete;
    CommentConnection& operator=(const CommentConnection&) = delete;

    // Takes the server and port of `serviceUrl` and prepares a session for
    // them; nothing goes on the network until the first request.
    bool Open(const std::wstring& serviceUrl);

    // GET of `object` (path and query), bounded as a whole by replyBoundMs
    // once the server is reached: on Ok, `text` holds the body as received
    // (a zero byte ends its chunk).
    FetchOutcome FetchText(const std::wstring& object, DWORD replyBoundMs, std::string& text);
    // GET of `object` without reading the body; on Ok or Refused, `status`
    // holds the status code.
    FetchOutcome FetchStatus(const std::wstring& object, DWORD replyBoundMs, int& status);

    // How long the next request must wait after failures; 0 when it may go.
    DWORD WaitLeft() const;
    bool Exhausted() const;
    bool IsClosed() const { return m_closed != 0; }

    // For good: requests in flight end at their next read, none is waited for.
    void Close();

private:
    struct Link;
    // The link to send on, opening a new one after a failure once its pause
    // is over; null while waiting or closed (outcome says which).
    std::shared_ptr<Link> Acquire(FetchOutcome& outcome);
    // Sends on a link; Ok when the reply's headers came.
    FetchOutcome Send(const std::shared_ptr<Link>& link, const std::wstring& object, ReplyClock& clock,
                      std::unique_ptr<WatchedRequest>& request);
    FetchOutcome Failed(const std::shared_ptr<Link>& link);
    void Succeeded();

    mutable wingui::CriticalSection m_lock;
    std::wstring m_host;
    INTERNET_PORT m_port = 0;
    bool m_prepared = false;
    std::shared_ptr<Link> m_link;
    ReconnectBackoff m_backoff;
    // Raised by Close; requests in flight read it between reads.
    std::atomic<int> m_closed{0};
};

}  // namespace sunvale
