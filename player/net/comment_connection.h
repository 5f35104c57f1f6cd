// The long-lived connection to the comment service's server, shared by the
// posting worker, the comment fetches and the settings fetch. The first
// network failure of a fetch closes it for the rest of the run.
#pragma once
#include <windows.h>

#include <string>

#include "player/net/bounded_request.h"
#include "wingui/handles.h"

namespace sunvale {

enum class FetchOutcome {
    Ok,
    Refused,         // a status other than 200, or the request not sent: silent
    NetworkFailure,  // this call's failure closed the connection
    Closed,          // closed earlier: nothing was sent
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

    // Prepares the session and the connection to the server and port of
    // `serviceUrl`; nothing goes on the network until the first request.
    bool Open(const std::string& serviceUrl);
    bool IsOpen() const;

    // GET of `object` (path and query): on Ok, `text` holds the body as
    // received (a zero byte ends its chunk). A network failure closes the
    // connection for good; only the call that closed it hears NetworkFailure.
    FetchOutcome FetchText(const std::string& object, std::string& text);
    // GET of `object` without reading the body: the status code; 0 when the
    // connection is closed (nothing sent), -1 when the request failed, which
    // leaves the connection open.
    int FetchStatus(const std::string& object);

    // Waits for requests in flight to end, then closes the connection.
    void Close();

private:
    struct Use;
    // Requests share the connection under the shared lock; closing takes it
    // exclusively, so no request ever uses a connection being closed.
    mutable SRWLOCK m_lock = SRWLOCK_INIT;
    InternetHandle m_session;
    InternetHandle m_connection;
};

}  // namespace sunvale
