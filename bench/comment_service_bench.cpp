// How many players one comment service feeds, with each store: getcomments on
// a round of 500 comments and posts, from 64 keep-alive connections over
// loopback, against the ceiling of the same service sending a static file of
// the reply's size, and getcomments while one request in a hundred posts;
// then the latency of a getcomments while 500 idle and 100
// slowly trickling connections are held. The service is the real program;
// PostgreSQL is a private cluster made for the run under build/host and
// removed afterwards. Prints figures; never fails on a slow machine.
//
//   comment_service_bench [--seconds N] [--connections N] [--only sqlite|postgres]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// kMd5 names the record whose round 1 is seeded and measured; kOtherMd5 takes the posts of the
// throughput phase, so those never change the size of the measured reply.
const char kMd5[] = "0123456789abcdef0123456789abcdef";
const char kOtherMd5[] = "fedcba9876543210fedcba9876543210";
// "你好 世界" and a counter, as the player encodes a comment.
const char kText[] = "%E4%BD%A0%E5%A5%BD+%E4%B8%96%E7%95%8C+";

using Clock = std::chrono::steady_clock;

// Seconds elapsed since `start`, as a fraction, on the steady clock.
double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Binds the given source address before connecting, so HostileLatency can spread its connections
// over several 127.0.0.x sources; TCP_NODELAY keeps small requests from waiting behind Nagle's
// delay. Returns -1 when bind or connect fails.
int Connect(int port, const std::string& source = "127.0.0.1") {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One keep-alive request and its whole reply; the status, 0 on failure.
int Exchange(int fd, const std::string& target, std::string* body = nullptr) {
    // Reads until the head is complete and Content-Length body bytes follow it; the status is read
    // at offset 9, just past "HTTP/1.1 ". A reply without a Content-Length header is read until
    // the peer closes, and then gives 0.
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return 0;
    std::string raw;
    char buffer[65536];
    for (;;) {
        size_t head = raw.find("\r\n\r\n");
        if (head != std::string::npos) {
            size_t length = raw.find("Content-Length: ");
            if (length != std::string::npos && length < head) {
                // 16 is the length of "Content-Length: ". The match is case-sensitive and must
                // fall inside the head.
                size_t size = std::strtoul(raw.c_str() + length + 16, nullptr, 10);
                if (raw.size() >= head + 4 + size) {
                    if (body) *body = raw.substr(head + 4, size);
                    return std::atoi(raw.c_str() + 9);
                }
            }
        }
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return 0;
        raw.append(buffer, static_cast<size_t>(got));
    }
}

// Counts per phase: requests are replies with status 200, failures are other statuses and
// connections that closed.
struct Load {
    long long requests = 0;
    long long failures = 0;
    double seconds = 0;
    std::vector<double> latenciesMs;

    double PerSecond() const { return requests / seconds; }
    // Sorts in place, so it is not const. The index is size*99/100, capped at the last element:
    // 1000 latencies give index 990, 50 give 49 and one gives 0.
    double P99Ms() {
        if (latenciesMs.empty()) return 0;
        std::sort(latenciesMs.begin(), latenciesMs.end());
        return latenciesMs[std::min(latenciesMs.size() - 1, latenciesMs.size() * 99 / 100)];
    }
};

// `connections` keep-alive connections driven by one thread (as wrk does),
// each sending its next request as soon as its reply is complete, for
// `seconds`. target(n) gives the n-th request's target.
Load Drive(int port, int connections, double seconds, const std::function<std::string(long long)>& target) {
    // Per-connection state; `need` stays 0 until the head of the current reply has arrived.
    struct Conn {
        int fd;
        std::string in;
        Clock::time_point sent;
        size_t need = 0;  // whole reply size once its head is in
    };
    std::vector<Conn> conns;
    int epoll = epoll_create1(0);
    long long next = 0;
    Load load;
    // `next` is shared by all connections, so target(n) numbers the requests across the whole
    // phase. The buffer, `need` and the send time are reset before each request.
    auto send = [&](Conn& c) {
        std::string request = "GET " + target(next++) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        c.sent = Clock::now();
        c.in.clear();
        c.need = 0;
        return ::send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    };
    conns.reserve(static_cast<size_t>(connections));
    for (int i = 0; i < connections; ++i) {
        int fd = Connect(port);
        if (fd < 0) continue;
        conns.push_back(Conn{fd, std::string(), Clock::now(), 0});
    }
    // The vector index is stored as the epoll data, so each event maps back to its Conn. The first
    // request on every connection goes out before `start`, so the phase clock starts with all of
    // them in flight.
    for (size_t i = 0; i < conns.size(); ++i) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = i;
        epoll_ctl(epoll, EPOLL_CTL_ADD, conns[i].fd, &event);
        send(conns[i]);
    }
    auto start = Clock::now();
    std::vector<epoll_event> events(256);
    char buffer[65536];
    while (Since(start) < seconds) {
        // The 100 ms timeout lets the loop see that time is up even when no reply arrives.
        int count = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 100);
        for (int e = 0; e < count; ++e) {
            Conn& c = conns[events[e].data.u64];
            ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
            // A closed or failed connection counts one failure and leaves the epoll set. It is
            // never reopened, so the phase goes on with fewer connections.
            if (got <= 0) {
                ++load.failures;
                epoll_ctl(epoll, EPOLL_CTL_DEL, c.fd, nullptr);
                continue;
            }
            c.in.append(buffer, static_cast<size_t>(got));
            if (!c.need) {
                size_t head = c.in.find("\r\n\r\n");
                if (head == std::string::npos) continue;
                size_t length = c.in.find("Content-Length: ");
                // Total reply size: for example, a head ending at 120 followed by Content-Length
                // 5000 gives 120 + 4 + 5000 = 5124 bytes.
                c.need = head + 4 + std::strtoul(c.in.c_str() + length + 16, nullptr, 10);
            }
            if (c.in.size() < c.need) continue;
            if (c.in.compare(9, 3, "200") == 0) {
                ++load.requests;
                load.latenciesMs.push_back(Since(c.sent) * 1000);
            } else {
                ++load.failures;
            }
            // Each connection has one request outstanding at a time, and the next one goes out
            // only once the previous reply is complete.
            send(c);
        }
    }
    load.seconds = Since(start);
    for (Conn& c : conns) close(c.fd);
    close(epoll);
    return load;
}

// Starts the real service with port 0, then polls its port file up to 200 times at 50 ms (about 10
// s). port() stays at 0 if the file never appears. The destructor sends SIGTERM and reaps the
// process.
class Service {
public:
    Service(const std::string& dir, const std::string& db) : dir_(dir) {
        std::vector<std::string> args = {SUNVALE_COMMENT_SERVICE_BINARY, "--port", "0", "--port-file", dir + "/port",
                                         "--db", db, "--root", dir, "--request-log", "/dev/null",
                                         "--posts-per-minute", "0", "--max-lifetime", "600",
                                         // All the load comes from one address.
                                         "--max-connections-per-address", "100000"};
        std::vector<char*> argv;
        // `args` outlives the spawn, so the pointers from data() stay valid for posix_spawn.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The old port file is removed first, so a port left over from an earlier service in the
        // same folder is never read.
        unlink((dir + "/port").c_str());
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
        for (int i = 0; i < 200 && pid_ > 0 && port_ <= 0; ++i) {
            // A missing or empty file leaves port_ at 0, and polling continues.
            std::ifstream(dir + "/port") >> port_;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~Service() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    int port() const { return port_; }

private:
    std::string dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Every post has distinct text ending in n, and its second is n % 3600; for example, n = 7205
// gives second 5.
std::string Post(long long n, const char* md5, int round) {
    return std::string("/recplayer/comment.php?action=postcomment&&md5=") + md5 + "&&round=" + std::to_string(round) +
           "&&second=" + std::to_string(n % 3600) + "&&text=" + kText + std::to_string(n);
}

std::string Fetch() { return std::string("/recplayer/comment.php?action=getcomments&&md5=") + kMd5 + "&&round=1"; }

// Latency of single getcomments on fresh connections while 500 idle and
// 100 trickling connections (from other loopback addresses) are held.
void HostileLatency(int port, double& medianMs, double& worstMs) {
    std::vector<int> held;
    for (int i = 0; i < 500; ++i) held.push_back(Connect(port, "127.0.0." + std::to_string(2 + i / 50)));
    std::vector<int> trickling;
    for (int i = 0; i < 100; ++i) {
        int fd = Connect(port, "127.0.0." + std::to_string(20 + i / 50));
        ::send(fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
        trickling.push_back(fd);
    }
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
        // Each round adds one more header line to every trickling request and never ends the head.
        // MSG_DONTWAIT stops a full send buffer from blocking the probe loop.
        for (int fd : trickling) ::send(fd, "X-A: b\r\n", 8, MSG_NOSIGNAL | MSG_DONTWAIT);
        auto start = Clock::now();
        int fd = Connect(port);
        bool ok = Exchange(fd, Fetch()) == 200;
        close(fd);
        times.push_back(ok ? Since(start) * 1000 : 1e9);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (int fd : held) close(fd);
    for (int fd : trickling) close(fd);
    std::sort(times.begin(), times.end());
    medianMs = times[times.size() / 2];
    worstMs = times.back();
}

struct Row {
    std::string store;
    double staticRps = 0, getRps = 0, getP99 = 0, staticP99 = 0, postRps = 0, hostileMedian = 0, hostileWorst = 0;
    double mixedRps = 0;
    long long failures = 0;
    double goal = 0;
};

// The order matters. Posts run first for half the time, then round 1 of kMd5 is seeded with 500
// comments. Its reply is written under the service root as round.json, so the static file matches
// the reply's size. Only after that do the static, getcomments, mixed and hostile phases run. The
// service stops when Measure returns.
bool Measure(const std::string& store, const std::string& dir, const std::string& db, int connections,
             double seconds, double goal, Row& row) {
    Service service(dir, db);
    if (service.port() <= 0) {
        std::fprintf(stderr, "%s: the service did not start\n", store.c_str());
        return false;
    }
    int port = service.port();
    row.store = store;
    row.goal = goal;
    // Posts go to another record, so the measured round keeps its 500.
    Load posts = Drive(port, connections, seconds / 2, [](long long n) { return Post(n, kOtherMd5, static_cast<int>(n % 50)); });
    row.postRps = posts.PerSecond();
    int fd = Connect(port);
    // The seeding posts go one after another on one connection, and their statuses are not
    // checked.
    for (int i = 0; i < 500; ++i) Exchange(fd, Post(i, kMd5, 1));
    std::string reply;
    Exchange(fd, Fetch(), &reply);
    close(fd);
    std::ofstream(dir + "/round.json", std::ios::binary) << reply;
    Load statics = Drive(port, connections, seconds, [](long long) { return std::string("/round.json"); });
    Load gets = Drive(port, connections, seconds, [](long long) { return Fetch(); });
    row.staticRps = statics.PerSecond();
    row.staticP99 = statics.P99Ms();
    row.getRps = gets.PerSecond();
    row.getP99 = gets.P99Ms();
    // Viewers while others write: one request in a hundred posts to another
    // round of the same record.
    Load mixed = Drive(port, connections, seconds, [](long long n) {
        // Every hundredth request (n = 0, 100, 200 and so on) posts to round 2, so the fetched
        // round 1 keeps its 500 comments.
        return n % 100 == 0 ? Post(n, kMd5, 2) : Fetch();
    });
    row.mixedRps = mixed.PerSecond();
    row.failures = posts.failures + statics.failures + gets.failures + mixed.failures;
    HostileLatency(port, row.hostileMedian, row.hostileWorst);
    std::printf("%s: reply of 500 comments %zu bytes\n", store.c_str(), reply.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    int connections = 64;
    std::string only;
    // Options are read as name/value pairs. Unknown names are ignored, and so is a last name with
    // no value.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (name == "--seconds") seconds = std::atof(argv[i + 1]);
        else if (name == "--connections") connections = std::atoi(argv[i + 1]);
        else if (name == "--only") only = argv[i + 1];
    }
    // Writing to a connection the service has closed then fails with an error instead of ending
    // the program.
    signal(SIGPIPE, SIG_IGN);
    // mkdtemp replaces the XXXXXX. Both stores use this one folder as service root and for
    // round.json; SQLite also keeps its database file there.
    char dir[] = "/tmp/sunvale-bench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::vector<Row> rows;
    // One Row is reused for both stores. A successful Measure sets every field, so nothing carries
    // over from the SQLite run.
    Row row;
    if (only.empty() || only == "sqlite") {
        // The goal is the share of the static-file rate that getcomments must reach to be marked
        // met: 0.5 for SQLite and 0.3 for PostgreSQL.
        if (Measure("SQLite", dir, std::string(dir) + "/comments.db", connections, seconds, 0.5, row)) rows.push_back(row);
    }
    if (only.empty() || only == "postgres") {
        const std::string cluster = SUNVALE_BENCH_POSTGRES_DIR;
        const std::string lib = std::string(SUNVALE_REPO_DIR) + "/scripts/lib/private_postgres.sh";
        // The start command stops and deletes any cluster left in that folder before starting a
        // fresh one. The URI read from its "uri" file is passed as --db.
        std::string start = "bash -c '. \"" + lib + "\" && private_pg_stop \"" + cluster + "\"; rm -rf \"" + cluster +
                            "\" && private_pg_start \"" + cluster + "\"'";
        std::string stop = "bash -c '. \"" + lib + "\" && private_pg_stop \"" + cluster + "\"; rm -rf \"" + cluster + "\"'";
        if (std::system(start.c_str()) == 0) {
            std::string uri;
            std::ifstream(cluster + "/uri") >> uri;
            if (Measure("PostgreSQL", dir, uri, connections, seconds, 0.3, row)) rows.push_back(row);
        } else {
            std::fprintf(stderr, "PostgreSQL: the private cluster did not start\n");
        }
        // Runs whether or not the cluster started, so the folder is always removed.
        if (std::system(stop.c_str()) != 0) std::fprintf(stderr, "PostgreSQL: stopping the cluster failed\n");
    }
    std::system((std::string("rm -rf '") + dir + "'").c_str());

    std::printf("\ncomment service, %d keep-alive connections over loopback, %.0f s per figure\n\n", connections, seconds);
    std::printf("| store      | static file req/s | p99     | getcomments req/s | p99     | ratio | goal | met | getcomments, 1 %% posts, req/s | posts/s | beside 600 held: med / max |\n");
    std::printf("|------------|-------------------|---------|-------------------|---------|-------|------|-----|-------------------------------|---------|---------------------------|\n");
    for (const Row& r : rows) {
        // For example, 12000 getcomments/s against 30000 static/s gives 0.40, which meets a goal
        // of 0.3 but not one of 0.5.
        double ratio = r.getRps / r.staticRps;
        std::printf("| %-10s | %17.0f | %4.1f ms | %17.0f | %4.1f ms | %5.2f | %4.1f | %-3s | %29.0f | %7.0f | %7.1f ms / %6.1f ms |\n",
                    r.store.c_str(), r.staticRps, r.staticP99, r.getRps, r.getP99, ratio, r.goal,
                    ratio >= r.goal ? "yes" : "no", r.mixedRps, r.postRps, r.hostileMedian, r.hostileWorst);
        if (r.failures) std::printf("  (%s: %lld requests failed)\n", r.store.c_str(), r.failures);
    }
    return 0;
}
