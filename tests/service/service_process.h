// A host server (the comment service or the fault server) run as a child
// process for one test: a fresh folder with its database, root and request
// log, port 0 and a port file, stopped through its control token.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace servicetest {

// Polls `condition` every 10 ms; false when it is still false after the time.
template <typename F>
bool WaitFor(F condition, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class ServiceProcess {
public:
    // `binary` is started with --port 0 --port-file --request-log
    // --control-token and, for the comment service, --db and --root in `dir`,
    // followed by `extraArgs`.
    ServiceProcess(const std::string& binary, const std::string& dir,
                   std::vector<std::string> extraArgs = {}, bool commentService = true);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Starts it and waits for its port; false when it did not come up.
    bool Start();
    // Asks it to stop and waits until it has ended; its exit status, -1 when
    // it had to be killed.
    int Stop();
    // Ends it at once with SIGKILL (a crash), and reaps it.
    void Kill();
    // Waits (generously) for the process to end by itself; its exit status, or
    // -1 when it was killed or is still running.
    int WaitForExit(int timeoutMs);

    int port() const { return port_; }
    std::string Root() const { return dir_ + "/root"; }
    std::string Db() const { return dir_ + "/comments.db"; }
    std::string PortFile() const { return dir_ + "/port"; }
    std::vector<std::string> RequestLines() const;

private:
    std::string binary_;
    std::string dir_;
    std::vector<std::string> extraArgs_;
    bool commentService_;
    pid_t pid_ = -1;
    int exitStatus_ = -1;  // of the process that ended last
    int port_ = 0;
};

}  // namespace servicetest
