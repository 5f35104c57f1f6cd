// A loopback HTTP server that misbehaves on purpose, for the player's network
// tests. One request per connection; every reply carries "Connection: close".
// Its faults are one table (kFaults below): a path prefix, its numbers, and
// what the server does.
//
// Paths (numbers are decimal; a body's byte at offset i is 'a' + i % 26, so a
// client can check what it received):
//   /bytes/N               200, N bytes, Content-Length N
//   /status/CODE           status CODE, body "status CODE\n" with its length
//   /cut/ANNOUNCED/SENT    200, Content-Length ANNOUNCED, SENT bytes, then close
//                          (a huge ANNOUNCED, e.g. 1099511627776, is an oversized reply)
//   /nolength/N            200, N bytes, no Content-Length, then close
//   /slow/N/RATE           200, Content-Length N, RATE bytes a second
//   /slow-nolength/N/RATE  the same without Content-Length, then close
//   /stall/N/K             200, Content-Length N, K bytes, then nothing until
//                          the client hangs up or the server stops (announce
//                          big and hold)
//   /trickle/N/MS          200, Content-Length N, one byte every MS ms
//   /reset/N/K             200, Content-Length N, K bytes, then a reset
//   /html/CODE             status CODE, an HTML error page labelled text/html
//   /redirect/K            K redirects (302) in a row, then what /bytes/100 sends
//   /redirect-loop/K       302 to /redirect-loop/K+1, for ever
//   /redirect-scheme/S     302 to /bytes/10 on this server under another
//                          scheme: S 0 https, 1 ftp, 2 file
//   /mp3/FRAMES            200, that many silent MPEG-1 layer III frames
//   /mp3-nolength/FRAMES   the same without Content-Length
//   /silent                the request is read and never answered
//   /__stop?token=T        stops the server (with --control-token T)
//   anything else          404
// A last segment holding a "." is a file name and is ignored
// ("/cut/10/5/a.dmhw" is "/cut/10/5"), so a client can be given an address
// that names the file it saves.
// A fault path may be followed by "/~" and whatever path the client appends to
// it: "/cut/100/50/~/sunvale/a.mp3" is "/cut/100/50", so a client whose server
// address may hold a path can be pointed at a fault.
//
// As a comment service (once --settings-fault or --comments-fault is given;
// without them these paths get 404 like any other): "/recplayer/settings.txt"
// gets --settings-fault (a fault path) or "{}"; "/recplayer/comment.php?action=getcomments..." gets
// --comments-fault for the first --fault-count of them (all when not given)
// and "[]" after; any other comment request gets 200 "ok".
//
// Options: --port N (0: any free port), --bind ADDRESS (127.0.0.1),
// --port-file F (the port, written once listening), --request-log F (request
// lines, else standard output), --control-token T, --max-lifetime SECONDS,
// --settings-fault PATH, --comments-fault PATH, --fault-count N.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/common/process_lifetime.h"
#include "services/common/request_log.h"

using namespace sunvale::service;

namespace {

struct Options {
    int port = 0;
    std::string bind = "127.0.0.1";
    std::string portFile;
    std::string requestLog;
    std::string controlToken;
    int maxLifetimeSeconds = 0;
    std::string settingsFault;
    std::string commentsFault;
    long faultCount = -1;  // -1: every getcomments
};

std::atomic<bool> g_stopping{false};
int g_port = 0;
std::atomic<long> g_faultsServed{0};

// Waits until the socket can be read (or the client hung up); false when the
// server stops first.
bool WaitReadable(int fd) {
    while (!g_stopping) {
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, 100);
        if (ready > 0) return true;
        if (ready < 0) return false;
    }
    return false;
}

bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

bool SendPattern(int fd, unsigned long long from, unsigned long long count) {
    char buffer[8192];
    while (count > 0) {
        size_t n = static_cast<size_t>(std::min<unsigned long long>(count, sizeof buffer));
        for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<char>('a' + (from + i) % 26);
        if (!SendAll(fd, buffer, n)) return false;
        from += n;
        count -= n;
    }
    return true;
}

// RATE bytes a second in tenths of a second, stopping early when the server stops.
bool SendPaced(int fd, unsigned long long count, unsigned long long rate) {
    unsigned long long sent = 0;
    auto start = std::chrono::steady_clock::now();
    while (sent < count && !g_stopping) {
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        unsigned long long due = std::min<unsigned long long>(
            count, static_cast<unsigned long long>(elapsed * static_cast<double>(rate)) + 1);
        if (due > sent) {
            if (!SendPattern(fd, sent, due - sent)) return false;
            sent = due;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return sent == count;
}

// Holds the connection until the client hangs up or the server stops.
void HoldOpen(int fd) {
    char sink[4096];
    while (WaitReadable(fd))
        if (recv(fd, sink, sizeof sink, 0) <= 0) return;
}

std::string Head(int status, const char* reason, long long length,
                 const char* type = "application/octet-stream", const std::string& extra = std::string()) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    if (length >= 0) head += "Content-Length: " + std::to_string(length) + "\r\n";
    head += std::string("Content-Type: ") + type + "\r\n" + extra + "Connection: close\r\n\r\n";
    return head;
}

// The decimal numbers of a path after its prefix ("/cut/10/5" -> 10, 5).
bool Numbers(const std::string& path, const std::string& prefix, size_t count,
             std::vector<unsigned long long>& out) {
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    std::string rest = path.substr(prefix.size());
    out.clear();
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string::npos) end = rest.size();
        std::string piece = rest.substr(start, end - start);
        if (piece.empty() || piece.size() > 15 ||
            piece.find_first_not_of("0123456789") != std::string::npos)
            return false;
        out.push_back(std::strtoull(piece.c_str(), nullptr, 10));
        start = end + 1;
    }
    return out.size() == count;
}

const char* Reason(unsigned long long status) {
    switch (status) {
        case 200: return "OK";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

using Numbers_ = std::vector<unsigned long long>;

bool SendText(int fd, int status, const char* reason, const std::string& body,
              const char* type = "text/plain") {
    std::string reply = Head(status, reason, static_cast<long long>(body.size()), type) + body;
    return SendAll(fd, reply.data(), reply.size());
}

bool SendHeadAndPattern(int fd, long long announced, unsigned long long count) {
    std::string head = Head(200, "OK", announced);
    return SendAll(fd, head.data(), head.size()) && SendPattern(fd, 0, count);
}

// A silent MPEG-1 layer III frame: 128 kbit/s, 44.1 kHz, stereo, 417 bytes,
// side information and main data all zero.
std::string SilentMp3(unsigned long long frames) {
    std::string frame(417, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xFB';
    frame[2] = '\x90';
    frame[3] = '\x44';
    std::string body;
    for (unsigned long long i = 0; i < frames; ++i) body += frame;
    return body;
}

void Redirect(int fd, const std::string& location) {
    std::string head = Head(302, "Found", 0, "text/plain", "Location: " + location + "\r\n");
    SendAll(fd, head.data(), head.size());
}

struct Fault {
    const char* prefix;
    size_t numbers;
    void (*serve)(int fd, const Numbers_& n);
};

const Fault kFaults[] = {
    {"/bytes/", 1, [](int fd, const Numbers_& n) { SendHeadAndPattern(fd, static_cast<long long>(n[0]), n[0]); }},
    {"/status/", 1,
     [](int fd, const Numbers_& n) {
         unsigned long long code = n[0] >= 100 && n[0] <= 999 ? n[0] : 500;
         SendText(fd, static_cast<int>(code), Reason(code), "status " + std::to_string(code) + "\n",
                  "application/octet-stream");
     }},
    {"/cut/", 2,
     [](int fd, const Numbers_& n) { SendHeadAndPattern(fd, static_cast<long long>(n[0]), std::min(n[0], n[1])); }},
    {"/nolength/", 1, [](int fd, const Numbers_& n) { SendHeadAndPattern(fd, -1, n[0]); }},
    {"/slow/", 2,
     [](int fd, const Numbers_& n) {
         std::string head = Head(200, "OK", static_cast<long long>(n[0]));
         SendAll(fd, head.data(), head.size()) && n[1] > 0 && SendPaced(fd, n[0], n[1]);
     }},
    {"/slow-nolength/", 2,
     [](int fd, const Numbers_& n) {
         std::string head = Head(200, "OK", -1);
         SendAll(fd, head.data(), head.size()) && n[1] > 0 && SendPaced(fd, n[0], n[1]);
     }},
    {"/stall/", 2,
     [](int fd, const Numbers_& n) {
         if (SendHeadAndPattern(fd, static_cast<long long>(n[0]), std::min(n[0], n[1]))) HoldOpen(fd);
     }},
    {"/trickle/", 2,
     [](int fd, const Numbers_& n) {
         std::string head = Head(200, "OK", static_cast<long long>(n[0]));
         if (!SendAll(fd, head.data(), head.size())) return;
         for (unsigned long long i = 0; i < n[0] && !g_stopping; ++i) {
             if (!SendPattern(fd, i, 1)) return;
             // In small steps, so a stopping server does not wait out a long pause.
             for (unsigned long long waited = 0; waited < n[1] && !g_stopping; waited += 50)
                 std::this_thread::sleep_for(std::chrono::milliseconds(50));
         }
     }},
    {"/reset/", 2,
     [](int fd, const Numbers_& n) {
         SendHeadAndPattern(fd, static_cast<long long>(n[0]), std::min(n[0], n[1]));
         linger hard{1, 0};
         setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
     }},
    {"/html/", 1,
     [](int fd, const Numbers_& n) {
         unsigned long long code = n[0] >= 100 && n[0] <= 999 ? n[0] : 500;
         SendText(fd, static_cast<int>(code), Reason(code),
                  "\xEF\xBB\xBF\r\n  <!DOCTYPE html><html><body><h1>Service busy</h1></body></html>\n",
                  "text/html; charset=utf-8");
     }},
    {"/redirect/", 1,
     [](int fd, const Numbers_& n) {
         if (n[0] == 0)
             SendHeadAndPattern(fd, 100, 100);
         else
             Redirect(fd, "/redirect/" + std::to_string(n[0] - 1));
     }},
    {"/redirect-loop/", 1,
     [](int fd, const Numbers_& n) { Redirect(fd, "/redirect-loop/" + std::to_string(n[0] + 1)); }},
    {"/redirect-scheme/", 1,
     [](int fd, const Numbers_& n) {
         static const char* const kSchemes[] = {"https", "ftp", "file"};
         Redirect(fd, std::string(kSchemes[n[0] % 3]) + "://127.0.0.1:" + std::to_string(g_port) + "/bytes/10");
     }},
    {"/mp3/", 1,
     [](int fd, const Numbers_& n) {
         std::string body = SilentMp3(std::min(n[0], 100000ull));
         std::string reply = Head(200, "OK", static_cast<long long>(body.size()), "audio/mpeg") + body;
         SendAll(fd, reply.data(), reply.size());
     }},
    {"/mp3-nolength/", 1,
     [](int fd, const Numbers_& n) {
         std::string reply = Head(200, "OK", -1, "audio/mpeg") + SilentMp3(std::min(n[0], 100000ull));
         SendAll(fd, reply.data(), reply.size());
     }},
};

// Serves a fault path; false when no fault has that path.
bool ServeFault(int fd, const std::string& path) {
    Numbers_ n;
    for (const Fault& fault : kFaults) {
        if (Numbers(path, fault.prefix, fault.numbers, n)) {
            fault.serve(fd, n);
            return true;
        }
    }
    if (path == "/silent") {
        HoldOpen(fd);
        return true;
    }
    return false;
}

// The comment service's paths, when the server stands in for it.
bool ServeCommentService(int fd, const std::string& target, const Options& options) {
    // Without a fault of the service's own, its paths are unknown here (404).
    if (options.settingsFault.empty() && options.commentsFault.empty()) return false;
    if (target == "/recplayer/settings.txt") {
        if (options.settingsFault.empty() || !ServeFault(fd, options.settingsFault))
            SendText(fd, 200, "OK", "{}", "application/json");
        return true;
    }
    if (target.compare(0, 23, "/recplayer/comment.php?") != 0) return false;
    if (target.find("action=getcomments") != std::string::npos && !options.commentsFault.empty() &&
        (options.faultCount < 0 || g_faultsServed++ < options.faultCount) && ServeFault(fd, options.commentsFault))
        return true;
    if (target.find("action=getcomments") != std::string::npos)
        SendText(fd, 200, "OK", "[]", "application/json");
    else
        SendText(fd, 200, "OK", "ok");
    return true;
}

void Serve(int fd, const Options& options, RequestLog& log, const std::function<void()>& stop) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        if (!WaitReadable(fd)) return;
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        request.append(buffer, static_cast<size_t>(got));
    }
    std::string line = request.substr(0, request.find("\r\n"));
    log.Write(line);
    size_t first = line.find(' ');
    size_t last = line.rfind(' ');
    std::string target = first == std::string::npos || last <= first
                             ? std::string()
                             : line.substr(first + 1, last - first - 1);
    if (ServeCommentService(fd, target, options)) return;
    std::string path = target.substr(0, target.find('?'));
    size_t lastSlash = path.rfind('/');
    if (lastSlash != std::string::npos && lastSlash > 0 && path.find('.', lastSlash) != std::string::npos)
        path.resize(lastSlash);
    path = path.substr(0, path.find("/~/"));
    if (ServeFault(fd, path)) return;
    if (path == "/__stop" && !options.controlToken.empty() && target == "/__stop?token=" + options.controlToken) {
        SendText(fd, 200, "OK", "stopping\n", "application/octet-stream");
        stop();
        return;
    }
    SendText(fd, 404, "Not Found", "not found\n", "application/octet-stream");
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc) return false;
        std::string name = argv[i], value = argv[i + 1];
        if (name == "--port") options.port = std::atoi(value.c_str());
        else if (name == "--bind") options.bind = value;
        else if (name == "--port-file") options.portFile = value;
        else if (name == "--request-log") options.requestLog = value;
        else if (name == "--control-token") options.controlToken = value;
        else if (name == "--max-lifetime") options.maxLifetimeSeconds = std::atoi(value.c_str());
        else if (name == "--settings-fault") options.settingsFault = value;
        else if (name == "--comments-fault") options.commentsFault = value;
        else if (name == "--fault-count") options.faultCount = std::atol(value.c_str());
        else return false;
    }
    return options.port >= 0 && options.port <= 65535 && options.maxLifetimeSeconds >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    BlockStopSignals();
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: sunvale-fault-server [--port N] [--bind ADDRESS] [--port-file F]\n"
                     "         [--request-log F] [--control-token T] [--max-lifetime SECONDS]\n"
                     "         [--settings-fault PATH] [--comments-fault PATH] [--fault-count N]\n");
        return 2;
    }
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(options.port));
    socklen_t length = sizeof address;
    if (listener < 0 || inet_pton(AF_INET, options.bind.c_str(), &address.sin_addr) != 1 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 64) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "sunvale-fault-server: cannot listen on %s:%d\n",
                     options.bind.c_str(), options.port);
        return 1;
    }
    {
        std::unique_ptr<RequestLog> log;
        try {
            log = std::make_unique<RequestLog>(options.requestLog);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "sunvale-fault-server: %s\n", e.what());
            close(listener);
            return 1;
        }
        int port = ntohs(address.sin_port);
        g_port = port;
        if (!options.portFile.empty() && !WritePortFile(options.portFile, port)) {
            std::fprintf(stderr, "sunvale-fault-server: cannot write %s\n", options.portFile.c_str());
            close(listener);
            return 1;
        }
        std::fprintf(stderr, "sunvale-fault-server: listening on http://%s:%d\n",
                     options.bind.c_str(), port);
        std::function<void()> stop = [] { g_stopping = true; };
        std::vector<std::thread> connections;
        {
            StopWatcher watcher(options.maxLifetimeSeconds, stop);
            while (WaitReadable(listener)) {
                int fd = accept(listener, nullptr, nullptr);
                if (fd < 0) continue;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                connections.emplace_back([fd, &options, &log, &stop] {
                    Serve(fd, options, *log, stop);
                    close(fd);
                });
            }
            for (std::thread& connection : connections) connection.join();
        }
        close(listener);
    }
    if (!options.portFile.empty()) std::remove(options.portFile.c_str());
    return 0;
}
