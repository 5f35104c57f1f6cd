/*
 * Runs a server binary as a child process for one test and tracks it through pid_ and exitStatus_.
 * Start spawns it on port 0 and polls the port file the server writes once it is listening,
 * reaping the child if it exits first. Stop asks it to end by sending the control token over HTTP,
 * waits, and falls back to Kill. pid_ is -1 whenever no child is known to be running, and
 * WaitForExit, Stop and the destructor check it before touching the process.
 */
#include "tests/service/service_process.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/service/http_exchange.h"

// Passed to posix_spawn so the child inherits the test program's environment.
extern char** environ;

namespace servicetest {

namespace {

// Given as --control-token on every start and sent back by Stop in the /__stop query.
const char kToken[] = "test-stop-token";

}  // namespace

TempDir::TempDir() {
    // TMPDIR is used when set. mkdtemp replaces the trailing six X characters in place, so it
    // needs the writable, NUL-terminated copy built below.
    std::string pattern = (getenv("TMPDIR") ? std::string(getenv("TMPDIR")) : std::string("/tmp")) +
                          "/sunvale-service-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // When mkdtemp fails, path_ stays empty and the destructor removes nothing.
    if (mkdtemp(buffer.data())) path_ = buffer.data();
}

TempDir::~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
}

ServiceProcess::ServiceProcess(const std::string& binary, const std::string& dir,
                               std::vector<std::string> extraArgs, bool commentService)
    : binary_(binary), dir_(dir), extraArgs_(std::move(extraArgs)), commentService_(commentService) {
    // The root folder is made before any start; the result is ignored, so an existing folder is
    // fine.
    mkdir(Root().c_str(), 0755);
}

ServiceProcess::~ServiceProcess() {
    if (pid_ > 0) Kill();
}

bool ServiceProcess::Start() {
    // A port file left by an earlier start in the same folder is removed first, so the wait below
    // reads only the port this child writes.
    unlink(PortFile().c_str());
    std::vector<std::string> args = {binary_, "--port", "0", "--port-file", PortFile(),
                                     "--request-log", dir_ + "/requests.log",
                                     "--control-token", kToken, "--max-lifetime", "300"};
    if (commentService_) {
        // Pushes two option pairs with empty values, then fills in the values: with n entries
        // after the push, entry n-3 is the --db value and entry n-1 the --root value.
        for (const char* a : {"--db", "", "--root", ""}) args.push_back(a);
        args[args.size() - 3] = Db();
        args[args.size() - 1] = Root();
    }
    args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());
    std::vector<char*> argv;
    // argv points into the strings held by args, so args must stay alive and unchanged until
    // posix_spawn returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    exitStatus_ = -1;
    if (posix_spawn(&pid_, binary_.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
        return false;
    }
    bool exited = false;
    // The wait ends either on a positive port read from the file or on the child having exited.
    // exited tells the two apart afterwards, and a child that exited is reaped here so its status
    // lands in exitStatus_.
    bool listening = WaitFor([&] {
        std::ifstream file(PortFile());
        if (file >> port_ && port_ > 0) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited = true;
            pid_ = -1;
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return exited;
    }, 20000);
    // False when the child exited early or neither event happened within 20 s.
    return listening && !exited;
}

int ServiceProcess::WaitForExit(int timeoutMs) {
    if (pid_ <= 0) return exitStatus_;
    int status = -1;
    // Polling with WNOHANG keeps the wait within timeoutMs. On a timeout pid_ stays set, so the
    // child is still owned and can be killed later.
    bool ended = WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeoutMs);
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ServiceProcess::Stop() {
    if (pid_ <= 0) return -1;
    // The reply is ignored; success shows only in whether the process ends within the 30 s below.
    Get(port_, std::string("/__stop?token=") + kToken);
    int status = WaitForExit(30000);
    // A child still alive after the wait is killed, and the -1 from WaitForExit is returned.
    if (pid_ > 0) Kill();
    return status;
}

void ServiceProcess::Kill() {
    kill(pid_, SIGKILL);
    // The blocking waitpid reaps the killed child, so no zombie remains.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::vector<std::string> ServiceProcess::RequestLines() const {
    // The server writes this file through --request-log. A missing file gives an empty vector.
    std::ifstream file(dir_ + "/requests.log");
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(file, line)) lines.push_back(line);
    return lines;
}

}  // namespace servicetest
