// The native loopback servers (the comment service, the fault server) run for
// one Windows test: a fresh folder in the Unix file system holding the
// database, the root the test fills with files, the request log and the port
// file; the server started on a free port through Wine's start of Unix
// programs, and stopped through its control token.
//
// Wine gives no waitable handle for a Unix process: the server's end is seen
// by its port file going, which it removes last, after closing its database.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

class HostServer {
public:
    enum class Kind { CommentService, FaultServer };

    // extraArgs follow the harness's own options (e.g. {"--submit-url", "…"}).
    explicit HostServer(Kind kind = Kind::CommentService, std::vector<std::string> extraArgs = {});
    // Stops the server if it runs and removes its folder.
    ~HostServer();
    HostServer(const HostServer&) = delete;
    HostServer& operator=(const HostServer&) = delete;

    // Starts it and waits until it listens; false when it did not.
    bool Start();
    // Stops it and waits until it has ended (killed when it would not); true
    // when it ended on being asked.
    bool Stop();
    // Stops it and starts it again on the same database, root and port.
    bool Restart();

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string BaseUrl() const;
    // The comment service's address as config.ini [Servers] Comment holds it.
    std::string CommentUrl() const { return BaseUrl() + "/recplayer/comment.php"; }

    // The root folder in its Windows form, with a trailing backslash.
    std::string RootDir() const;
    // Writes a file under the root ("sunvale/reelmax/update/version.txt"),
    // making its folders.
    bool PutFile(const std::string& relativePath, const std::string& bytes) const;

    // Every request line the server has received, in order ("GET /… HTTP/1.1").
    std::vector<std::string> RequestLines() const;
    // True once `line` has been received `count` times.
    bool WaitForRequestLine(const std::string& line, int timeoutMs, size_t count = 1) const;

private:
    std::string UnixFile(const char* name) const { return dir_ + "/" + name; }
    bool Running() const;

    Kind kind_;
    std::vector<std::string> extraArgs_;
    std::string dir_;    // Unix path of the server's folder
    std::string token_;  // its control token
    int port_ = 0;
};

// A GET through WinInet, as a Windows program makes it; false when no reply
// came (refused, cut before the head). `body` is what was read.
bool HttpGet(const std::string& url, DWORD& status, std::string& body);

}  // namespace testsupport
