// The service's HTTP server. One thread waits on every connection (epoll)
// and reads request heads without blocking, so a client that sends slowly or
// not at all costs a descriptor and a few bytes, never a worker; complete
// requests go to a pool of workers, and replies (files too) are written by
// the waiting thread as the client takes them.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "services/comment_service/http_message.h"

namespace sunvale::service {

struct HttpLimits {
    size_t maxRequestLine = 8192;     // longer: 414
    size_t maxHeaderBytes = 16384;    // the whole head; longer: 431
    int maxConnections = 4096;        // beyond: 503 and closed
    int maxConnectionsPerAddress = 64;
    int headerTimeoutMs = 10000;      // from a request's first byte to its empty line
    int idleTimeoutMs = 15000;        // a kept-alive connection without a request
    int writeTimeoutMs = 30000;       // a reply that makes no progress
    int backlog = 4096;
    int workers = 16;
    // Peers the per-address cap does not apply to (load balancers, which
    // carry many clients' connections).
    std::vector<std::string> uncappedAddresses;
};

class HttpServer {
public:
    // `handle` runs on the workers, for any number of requests at once.
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    // Called on the waiting thread once a reply has been put together.
    using Observer = std::function<void(const HttpRequest&, const HttpResponse&)>;

    HttpServer(const HttpLimits& limits, Handler handle, Observer observe);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens (port 0: any free one); the port, or -1 with `error` set.
    int Listen(const std::string& address, int port, std::string& error);
    // Serves until Stop.
    void Run();
    // Safe from any thread, before or during Run.
    void Stop();

private:
    struct Connection;
    struct Done {
        int fd;
        HttpRequest request;
        HttpResponse response;
    };

    void Accept(long long now);
    void Refuse(int fd, int status, const std::string& reason);
    void ReadFrom(Connection& connection, long long now);
    void TryRequest(Connection& connection, long long now);
    void WriteTo(Connection& connection, long long now);
    void StartReply(Connection& connection, const HttpRequest& request, HttpResponse response,
                    long long now);
    void Watch(Connection& connection, unsigned events);
    void Close(int fd);
    void Sweep(long long now);
    void TakeDone(long long now);
    void Work();

    HttpLimits limits_;
    Handler handle_;
    Observer observe_;
    int listener_ = -1;
    int epoll_ = -1;
    int wake_ = -1;  // eventfd: a worker finished, or Stop was asked
    bool listening_ = true;
    std::atomic<bool> stopping_{false};
    std::unordered_map<int, std::unique_ptr<Connection>> connections_;
    std::unordered_map<std::string, int> perAddress_;

    std::mutex mutex_;
    std::condition_variable work_;
    std::deque<std::pair<int, HttpRequest>> queue_;
    std::vector<Done> done_;
    std::vector<std::thread> workers_;
};

}  // namespace sunvale::service
