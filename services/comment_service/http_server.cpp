/*
 * Runs an HTTP/1.x server with one event thread and a worker pool. Run's epoll loop accepts
 * connections, reads and parses request heads, and queues each complete request; workers call the
 * handler and post the reply to done_, then poke an eventfd so the loop picks it up. Each
 * connection moves through Reading, Working, Writing and then either back to Reading or into
 * Draining, and a deadline set on every transition is enforced by Sweep every kSweepMs. Listen
 * must succeed before Run, since Run waits on the epoll and eventfd descriptors that Listen
 * creates.
 */
#include "services/comment_service/http_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>

namespace sunvale::service {

namespace {

// How long a refused connection is still read (and the bytes dropped) after
// its reply: closing a socket with unread input resets it, and the client
// would lose the reply that says why.
const int kLingerMs = 1000;
// Both the epoll_wait timeout and the sweep interval, so a deadline is noticed up to about this
// much after it passes, even when no socket is active.
const int kSweepMs = 100;

// Uses the steady clock, so changes to the wall clock neither fire nor postpone any timeout.
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Formats the peer as text for per-address counting and for HttpRequest::clientAddress; anything
// that is not AF_INET is read as IPv6.
std::string PeerAddress(const sockaddr_storage& peer) {
    char text[INET6_ADDRSTRLEN] = "";
    if (peer.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof text);
        return text;
    }
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, text, sizeof text);
    std::string address = text;
    // A dual-stack socket sees IPv4 clients as mapped addresses: one client,
    // one name, whichever way the service listens.
    const std::string mapped = "::ffff:";
    // The '.' test strips only mapped addresses printed in dotted IPv4 form; the prefix plus the
    // dotted quad becomes the bare quad.
    if (address.compare(0, mapped.size(), mapped) == 0 && address.find('.') != std::string::npos)
        address.erase(0, mapped.size());
    return address;
}

// Where the head ends (just past its empty line), or npos.
size_t HeadEnd(const std::string& buffer) {
    // The "\n\r\n" search finds the end of a CRLF blank line. Bare-LF heads are accepted too, and
    // the earlier terminator wins: in "A\n\nB\r\n\r\n", lf is 1 and end is 3, although a CRLF
    // terminator follows.
    size_t crlf = buffer.find("\n\r\n");
    size_t lf = buffer.find("\n\n");
    size_t end = std::string::npos;
    if (crlf != std::string::npos) end = crlf + 3;
    if (lf != std::string::npos && lf + 2 < end) end = lf + 2;
    return end;
}

}  // namespace

// deadline means something different in each state: the idle or header timeout while Reading, the
// write timeout while Writing and the linger while Draining; it is ignored while Working.
// registered and watched mirror the epoll registration so Watch can choose between add, modify and
// delete. in holds received bytes not yet parsed, including any pipelined request.
struct HttpServer::Connection {
    enum class State { Reading, Working, Writing, Draining };
    int fd = -1;
    std::string address;
    State state = State::Reading;
    long long deadline = 0;
    bool requestStarted = false;  // bytes of an unfinished head have come
    bool registered = false;
    unsigned watched = 0;
    std::string in;
    std::string out;  // the head, and the body unless it is shared or a file
    size_t outSent = 0;
    std::shared_ptr<const std::string> shared;
    size_t sharedSent = 0;
    std::shared_ptr<FileBody> file;
    long long fileSent = 0;
    bool closeAfter = false;
    bool peerDone = false;  // the client has shut its side: answer what came, then close
};

HttpServer::HttpServer(const HttpLimits& limits, Handler handle, Observer observe)
    : limits_(limits), handle_(std::move(handle)), observe_(std::move(observe)) {}

// Connection objects are freed with the map; only their raw descriptors need closing here, and a
// FileBody closes its own.
HttpServer::~HttpServer() {
    for (auto& entry : connections_) close(entry.first);
    for (int fd : {listener_, epoll_, wake_})
        if (fd >= 0) close(fd);
}

int HttpServer::Listen(const std::string& address, int port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string where = address + ":" + std::to_string(port);
    // AI_NUMERICHOST means a host name is refused here instead of being looked up; only the first
    // result is used.
    if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
        error = "cannot listen on " + where + ": not a numeric address";
        return -1;
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
    listener_ = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        error = "cannot listen on " + where + ": " + strerror(errno);
        return -1;
    }
    // Only SO_REUSEADDR (a restart may bind beside its old connections in
    // TIME_WAIT), never SO_REUSEPORT: a second service on the same port must
    // fail, not quietly take half of the clients to another database.
    int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(listener_, found->ai_addr, found->ai_addrlen) != 0 ||
        listen(listener_, limits_.backlog) != 0) {
        int code = errno;
        error = "cannot listen on " + where + ": " + strerror(code);
        if (code == EADDRINUSE) error += " (another program, or another instance of this service, listens there)";
        return -1;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
    // With port 0 the kernel picks the port, and getsockname reports which one.
    int boundPort = bound.ss_family == AF_INET
                        ? ntohs(reinterpret_cast<sockaddr_in&>(bound).sin_port)
                        : ntohs(reinterpret_cast<sockaddr_in6&>(bound).sin6_port);

    // Every connection needs a descriptor; refusing one beyond the process's
    // limit keeps the listener answering instead of failing every accept.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        // Keeps 64 descriptors back for the listener, epoll, eventfd and files opened for replies:
        // a limit of 1024 caps connections at 960, and a limit below 65 still allows 1.
        int room = static_cast<int>(files.rlim_cur) - 64;
        limits_.maxConnections = std::max(1, std::min(limits_.maxConnections, room));
    }

    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_ < 0 || wake_ < 0) {
        error = std::string("cannot wait for connections: ") + strerror(errno);
        return -1;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener_;
    // Level-triggered, like every registration here: a descriptor keeps reporting until it is
    // drained.
    epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &event);
    event.data.fd = wake_;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
    return boundPort;
}

void HttpServer::Stop() {
    // stopping_ is atomic, so it is read safely by the loop; the eventfd write wakes an epoll_wait
    // that would otherwise sleep for up to kSweepMs.
    stopping_ = true;
    if (wake_ >= 0) {
        uint64_t one = 1;
        ssize_t ignored = write(wake_, &one, sizeof one);
        (void)ignored;
    }
}

void HttpServer::Run() {
    // At least one worker is started even when limits_.workers is zero or negative.
    for (int i = 0; i < std::max(1, limits_.workers); ++i) workers_.emplace_back([this] { Work(); });
    std::vector<epoll_event> events(512);
    long long nextSweep = NowMs() + kSweepMs;
    while (!stopping_) {
        int count = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), kSweepMs);
        long long now = NowMs();
        for (int i = 0; i < count; ++i) {
            int fd = events[i].data.fd;
            if (fd == listener_) {
                Accept(now);
            } else if (fd == wake_) {
                uint64_t value;
                ssize_t ignored = read(wake_, &value, sizeof value);
                (void)ignored;
                TakeDone(now);
            } else {
                auto found = connections_.find(fd);
                if (found == connections_.end()) continue;
                Connection& connection = *found->second;
                if (connection.state == Connection::State::Writing) {
                    // An error or hang-up while a reply is being written means the rest cannot be
                    // delivered.
                    if (events[i].events & (EPOLLERR | EPOLLHUP)) Close(fd);
                    else WriteTo(connection, now);
                } else if (connection.state != Connection::State::Working) {
                    // Events for Working connections are skipped; they are unregistered anyway
                    // while a worker holds the request.
                    ReadFrom(connection, now);
                }
            }
        }
        if (now >= nextSweep) {
            Sweep(now);
            nextSweep = now + kSweepMs;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Setting the flag under the mutex ensures a worker cannot test its wait predicate and
        // then miss this notify. Work returns only once the queue is empty, so queued requests are
        // still handled before the join.
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    // The requests the workers finished last (the stop request's own reply
    // among them) get what a socket takes without waiting.
    TakeDone(NowMs());
}

void HttpServer::Accept(long long now) {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        // Loops until EAGAIN so one wake-up takes the whole backlog.
        int fd = accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors or memory: pause accepting until the next
                // sweep rather than spinning on a listener that stays readable.
                epoll_ctl(epoll_, EPOLL_CTL_DEL, listener_, nullptr);
                listening_ = false;
            }
            return;
        }
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::string address = PeerAddress(peer);
        // Refused connections never enter connections_ or perAddress_, so they consume no counts.
        if (static_cast<int>(connections_.size()) >= limits_.maxConnections) {
            Refuse(fd, 503, "too many connections");
            continue;
        }
        // Uncapped peers are still counted, and Close decrements every peer alike.
        int& fromAddress = perAddress_[address];
        bool capped = std::find(limits_.uncappedAddresses.begin(), limits_.uncappedAddresses.end(),
                                address) == limits_.uncappedAddresses.end();
        if (capped && fromAddress >= limits_.maxConnectionsPerAddress) {
            Refuse(fd, 503, "too many connections from your address");
            continue;
        }
        ++fromAddress;
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->address = address;
        connection->deadline = now + limits_.idleTimeoutMs;
        Connection& added = *connection;
        connections_[fd] = std::move(connection);
        Watch(added, EPOLLIN);
    }
}

void HttpServer::Refuse(int fd, int status, const std::string& reason) {
    // A best-effort single non-blocking send followed by an immediate close; there is no Draining
    // linger for these.
    std::string reply = ResponseHead(TextResponse(status, reason + "\n"), false) + reason + "\n";
    ssize_t ignored = send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
    close(fd);
}

void HttpServer::ReadFrom(Connection& connection, long long now) {
    char buffer[16384];
    for (;;) {
        ssize_t got = recv(connection.fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            // While Draining, input is read only to be discarded, until EOF or the linger
            // deadline.
            if (connection.state == Connection::State::Draining) continue;
            if (!connection.requestStarted) {
                connection.requestStarted = true;
                // The header timeout runs from the first byte of a request, not from when the
                // connection was accepted.
                connection.deadline = now + limits_.headerTimeoutMs;
            }
            connection.in.append(buffer, static_cast<size_t>(got));
            // Stops reading once the buffer exceeds both limits combined (24576 bytes by default),
            // so TryRequest refuses the request instead of buffering without bound.
            if (connection.in.size() > limits_.maxHeaderBytes + limits_.maxRequestLine) break;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // EOF while Draining means the client has read the reply and closed, so the connection
        // ends.
        if (got < 0 || connection.state == Connection::State::Draining) {
            Close(connection.fd);
            return;
        }
        // A client may send its request and shut its side at once.
        connection.peerDone = true;
        break;
    }
    // A reply may end (and free) the connection: only its descriptor is used after it.
    int fd = connection.fd;
    bool peerDone = connection.peerDone;
    if (connection.state == Connection::State::Reading) TryRequest(connection, now);
    auto found = connections_.find(fd);
    // Closes only when no request remains in progress. A Working connection stays open: its
    // keepAlive was cleared, so it closes after its reply.
    if (peerDone && found != connections_.end() && found->second->state == Connection::State::Reading) Close(fd);
}

void HttpServer::TryRequest(Connection& connection, long long now) {
    // Stray line ends between requests are not the start of one.
    size_t first = connection.in.find_first_not_of("\r\n");
    // Leading CR and LF bytes are dropped; a buffer made only of them empties and waits.
    connection.in.erase(0, first == std::string::npos ? connection.in.size() : first);
    if (connection.in.empty()) return;
    size_t lineEnd = connection.in.find('\n');
    size_t lineLength = lineEnd == std::string::npos ? connection.in.size() : lineEnd;
    HttpRequest request;
    request.clientAddress = connection.address;
    HttpResponse refusal;
    size_t end = HeadEnd(connection.in);
    // Line length is checked before head size, so an overlong first line yields 414 even when the
    // whole head is also too large.
    if (lineLength > limits_.maxRequestLine) {
        refusal = TextResponse(414, "request line too long\n");
    } else if ((end == std::string::npos && connection.in.size() > limits_.maxHeaderBytes) ||
               (end != std::string::npos && end > limits_.maxHeaderBytes)) {
        refusal = TextResponse(431, "request head too large\n");
    } else if (end == std::string::npos) {
        return;
    } else {
        std::string head = connection.in.substr(0, end);
        connection.in.erase(0, end);
        HeadParse parse = ParseRequestHead(head, request);
        if (parse.ok) {
            if (connection.peerDone) request.keepAlive = false;
            // Bytes after the head stay in `in` for the next request. Unwatching the socket keeps
            // level-triggered input from waking the loop while a worker has the request.
            connection.state = Connection::State::Working;
            connection.requestStarted = false;
            Watch(connection, 0);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                queue_.emplace_back(connection.fd, std::move(request));
            }
            work_.notify_one();
            return;
        }
        // A refused request is answered on this thread without a worker. The observer sees it only
        // if parsing filled in the method.
        refusal = TextResponse(parse.status, parse.reason + "\n");
    }
    request.keepAlive = false;
    StartReply(connection, request, std::move(refusal), now);
}

void HttpServer::StartReply(Connection& connection, const HttpRequest& request,
                            HttpResponse response, long long now) {
    if (observe_ && !request.method.empty()) observe_(request, response);
    // Once stopping, every reply closes its connection.
    bool keepAlive = request.keepAlive && !stopping_;
    // An HTTP/1.0 client keeps its connection only when told it may.
    if (keepAlive && request.version == "HTTP/1.0") response.headers.emplace_back("Connection", "keep-alive");
    connection.out = ResponseHead(response, keepAlive);
    // A HEAD reply announces the length through ResponseHead but carries no body of any kind.
    if (!response.headOnly && !response.file && !response.sharedBody) connection.out += response.body;
    connection.outSent = 0;
    connection.shared = response.headOnly ? nullptr : response.sharedBody;
    connection.sharedSent = 0;
    connection.file = response.headOnly ? nullptr : response.file;
    connection.fileSent = 0;
    connection.closeAfter = !keepAlive;
    connection.state = Connection::State::Writing;
    // The write timeout restarts on every successful send, so it limits stalls, not the total
    // transfer time.
    connection.deadline = now + limits_.writeTimeoutMs;
    WriteTo(connection, now);
}

void HttpServer::WriteTo(Connection& connection, long long now) {
    size_t sharedSize = connection.shared ? connection.shared->size() : 0;
    while (connection.outSent < connection.out.size() || connection.sharedSent < sharedSize) {
        // Head and shared body in one call: one segment on the wire for a small reply.
        iovec pieces[2];
        int count = 0;
        if (connection.outSent < connection.out.size())
            pieces[count++] = iovec{&connection.out[connection.outSent], connection.out.size() - connection.outSent};
        if (connection.sharedSent < sharedSize)
            pieces[count++] = iovec{const_cast<char*>(connection.shared->data()) + connection.sharedSent,
                                    sharedSize - connection.sharedSent};
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = static_cast<size_t>(count);
        ssize_t sent = sendmsg(connection.fd, &message, MSG_NOSIGNAL);
        if (sent > 0) {
            size_t taken = static_cast<size_t>(sent);
            size_t fromOut = std::min(taken, connection.out.size() - connection.outSent);
            connection.outSent += fromOut;
            connection.sharedSent += taken - fromOut;
            connection.deadline = now + limits_.writeTimeoutMs;
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Watch(connection, EPOLLOUT);
        return Close(connection.fd);
    }
    while (connection.file && connection.fileSent < connection.file->size()) {
        off_t offset = connection.fileSent;
        // A private offset is passed so the file's own position is untouched; each call sends at
        // most 1 MiB.
        size_t want = static_cast<size_t>(std::min<long long>(connection.file->size() - connection.fileSent, 1 << 20));
        ssize_t sent = sendfile(connection.fd, connection.file->fd(), &offset, want);
        if (sent > 0) {
            connection.fileSent += sent;
            connection.deadline = now + limits_.writeTimeoutMs;
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Watch(connection, EPOLLOUT);
        // The file shrank under us or the client is gone: the announced
        // length cannot be kept, so the connection must end.
        return Close(connection.fd);
    }
    connection.out.clear();
    connection.outSent = 0;
    connection.shared.reset();
    connection.file.reset();
    if (connection.closeAfter) {
        // Half-closes so the client sees the end of the reply, then drains its input until EOF or
        // kLingerMs.
        shutdown(connection.fd, SHUT_WR);
        connection.state = Connection::State::Draining;
        connection.in.clear();
        connection.deadline = now + kLingerMs;
        return Watch(connection, EPOLLIN);
    }
    connection.state = Connection::State::Reading;
    connection.requestStarted = false;
    connection.deadline = now + limits_.idleTimeoutMs;
    Watch(connection, EPOLLIN);
    // Pipelined bytes already buffered will never trigger a new epoll event, so they are parsed
    // here; TryRequest may then start and write the next reply before this call returns.
    if (connection.in.find_first_not_of("\r\n") != std::string::npos) {
        connection.requestStarted = true;
        connection.deadline = now + limits_.headerTimeoutMs;
        TryRequest(connection, now);
    }
}

void HttpServer::Watch(Connection& connection, unsigned events) {
    // Skips the system call when nothing changes; an events value of 0 removes the descriptor from
    // epoll entirely.
    if (connection.registered && connection.watched == events) return;
    if (events == 0) {
        if (connection.registered) epoll_ctl(epoll_, EPOLL_CTL_DEL, connection.fd, nullptr);
        connection.registered = false;
        connection.watched = 0;
        return;
    }
    epoll_event event{};
    event.events = events;
    event.data.fd = connection.fd;
    epoll_ctl(epoll_, connection.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, connection.fd, &event);
    connection.registered = true;
    connection.watched = events;
}

void HttpServer::Close(int fd) {
    auto found = connections_.find(fd);
    if (found == connections_.end()) return;
    auto count = perAddress_.find(found->second->address);
    // An address is erased from the map when its count reaches zero, so the map holds only peers
    // with open connections.
    if (count != perAddress_.end() && --count->second <= 0) perAddress_.erase(count);
    // Erasing frees the Connection, so callers must not touch their reference afterwards; ReadFrom
    // saves the descriptor for this reason.
    connections_.erase(found);
    close(fd);
}

void HttpServer::Sweep(long long now) {
    // Resumes accepting after Accept paused on an error such as running out of descriptors.
    if (!listening_) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = listener_;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &event);
        listening_ = true;
    }
    // Late descriptors are collected first because StartReply and Close change connections_ while
    // it would be iterated.
    std::vector<int> late;
    for (auto& entry : connections_)
        if (entry.second->state != Connection::State::Working && now > entry.second->deadline)
            late.push_back(entry.first);
    for (int fd : late) {
        Connection& connection = *connections_[fd];
        // Only a partly received head gets a 408, which then lingers like any closing reply. An
        // idle keep-alive connection, a stalled write or a finished linger is simply closed.
        if (connection.state == Connection::State::Reading && connection.requestStarted) {
            HttpRequest request;
            request.keepAlive = false;
            StartReply(connection, request, TextResponse(408, "request head not received in time\n"), now);
        } else {
            Close(fd);
        }
    }
}

void HttpServer::TakeDone(long long now) {
    std::vector<Done> done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping keeps the lock brief: replies are written without holding the mutex workers
        // need.
        done.swap(done_);
    }
    for (Done& item : done) {
        auto found = connections_.find(item.fd);
        // The connection may already be gone, such as after Run's final TakeDone finds none, so
        // its result is dropped.
        if (found == connections_.end()) continue;
        StartReply(*found->second, item.request, std::move(item.response), now);
    }
}

void HttpServer::Work() {
    for (;;) {
        std::pair<int, HttpRequest> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Exits only when stopping and the queue is empty.
            work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        HttpResponse response;
        try {
            response = handle_(task.second);
        } catch (const std::exception& e) {
            // Only std::exception is caught and turned into a 500.
            response = TextResponse(500, std::string("internal error: ") + e.what() + "\n");
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.push_back(Done{task.first, std::move(task.second), std::move(response)});
        }
        uint64_t one = 1;
        // Wakes the event loop, which moves the result from done_ into a reply with TakeDone.
        ssize_t ignored = write(wake_, &one, sizeof one);
        (void)ignored;
    }
}

}  // namespace sunvale::service
