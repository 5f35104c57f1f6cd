#include "tests/support/service_harness.h"

#include <wininet.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/files.h"
#include "tests/support/player_harness.h"
#include "wingui/handles.h"

namespace testsupport {

namespace {

// A safety net: a server whose test crashed ends by itself after this.
const char kMaxLifetimeSeconds[] = "900";

// One argument of a Windows command line, quoted so that the argument
// vector built from it gives it back unchanged.
std::string WindowsArgument(const std::string& text) {
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : text) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            out.append(backslashes + 1, '\\');
            backslashes = 0;
        } else {
            backslashes = 0;
        }
        out += c;
    }
    out.append(backslashes, '\\');
    return out + "\"";
}

// Runs a shell script as a Unix process (Wine starts Unix programs given by
// their Z: path). The returned handle cannot be waited on.
bool RunShell(const std::string& script) {
    std::string app = "Z:\\bin\\sh";
    std::string line = "/bin/sh -c " + WindowsArgument(script);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(app.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return false;
    // For a Unix program Wine hands back no usable handles: the structure
    // holds leftovers of its stack, once the value of the test's own standard
    // output, and closing them would silence the test.
    return true;
}

// A word of the shell script, taken literally.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int ReadPort(const std::string& file) {
    std::string text = ReadFileBytes(UnixToDos(file));
    return std::atoi(text.c_str());
}

class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
    ~InternetHandle() {
        if (handle_) InternetCloseHandle(handle_);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HINTERNET handle_;
};

}  // namespace

HostServer::HostServer(Kind kind, std::vector<std::string> extraArgs)
    : kind_(kind), extraArgs_(std::move(extraArgs)) {
    static int counter = 0;
    char name[96];
    snprintf(name, sizeof name, "/tmp/sunvale-server-%lu-%d-%lu",
             static_cast<unsigned long>(GetCurrentProcessId()), ++counter,
             static_cast<unsigned long>(GetTickCount()));
    dir_ = name;
    snprintf(name, sizeof name, "stop-%lu-%d-%lu", static_cast<unsigned long>(GetCurrentProcessId()),
             counter, static_cast<unsigned long>(GetTickCount() * 2654435761u));
    token_ = name;
    CreateDirectoryA(UnixToDos(dir_).c_str(), nullptr);
    CreateDirectoryA(UnixToDos(dir_ + "/root").c_str(), nullptr);
}

HostServer::~HostServer() {
    if (Running()) Stop();
    RemoveTree(UnixToDos(dir_) + "\\");
}

bool HostServer::Running() const { return FileExists(UnixToDos(UnixFile("port"))); }

bool HostServer::Start() {
    std::string binary = kind_ == Kind::CommentService ? SUNVALE_COMMENT_SERVICE_BINARY
                                                       : SUNVALE_FAULT_SERVER_BINARY;
    std::string command = "echo $$ > " + Quoted(UnixFile("pid")) + "; exec " + Quoted(binary) +
                          " --port " + std::to_string(port_) + " --port-file " +
                          Quoted(UnixFile("port")) + " --request-log " +
                          Quoted(UnixFile("requests.log")) + " --control-token " + token_ +
                          " --max-lifetime " + kMaxLifetimeSeconds;
    if (kind_ == Kind::CommentService)
        command += " --db " + Quoted(UnixFile("comments.db")) + " --root " + Quoted(UnixFile("root"));
    for (const std::string& arg : extraArgs_) command += " " + Quoted(arg);
    // No standard handle of the test's own stays open in the server: ctest
    // waits for its pipes to close.
    command += " < /dev/null >> " + Quoted(UnixFile("server.out")) + " 2>&1";
    DeleteFileA(UnixToDos(UnixFile("port")).c_str());
    if (!RunShell(command)) return false;
    if (!WaitFor([this] { return ReadPort(UnixFile("port")) > 0; }, 20000)) return false;
    port_ = ReadPort(UnixFile("port"));
    return true;
}

bool HostServer::Stop() {
    DWORD status = 0;
    std::string body;
    HttpGet(BaseUrl() + "/__stop?token=" + token_, status, body);
    // The server waits for its open keep-alive connections to idle out first.
    if (WaitFor([this] { return !Running(); }, 30000)) return status == 200;
    std::string pid = ReadFileBytes(UnixToDos(UnixFile("pid")));
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r')) pid.pop_back();
    if (!pid.empty()) RunShell("kill -9 " + pid + "; rm -f " + Quoted(UnixFile("port")));
    WaitFor([this] { return !Running(); }, 10000);
    return false;
}

bool HostServer::Restart() { return Stop() && Start(); }

std::string HostServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string HostServer::RootDir() const { return UnixToDos(dir_ + "/root") + "\\"; }

bool HostServer::PutFile(const std::string& relativePath, const std::string& bytes) const {
    std::string path = RootDir();
    size_t start = 0;
    size_t slash;
    while ((slash = relativePath.find('/', start)) != std::string::npos) {
        path += relativePath.substr(start, slash - start);
        CreateDirectoryA(path.c_str(), nullptr);
        path += "\\";
        start = slash + 1;
    }
    return WriteFileBytes(path + relativePath.substr(start), bytes);
}

std::vector<std::string> HostServer::RequestLines() const {
    std::string log = ReadFileBytes(UnixToDos(UnixFile("requests.log")));
    std::vector<std::string> lines;
    size_t start = 0, end;
    // A line is whole once its newline is there.
    while ((end = log.find('\n', start)) != std::string::npos) {
        lines.push_back(log.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool HostServer::WaitForRequestLine(const std::string& line, int timeoutMs, size_t count) const {
    return WaitFor([&] {
        size_t seen = 0;
        for (const std::string& l : RequestLines())
            if (l == line) ++seen;
        return seen >= count;
    }, timeoutMs);
}

bool HttpGet(const std::string& url, DWORD& status, std::string& body) {
    status = 0;
    body.clear();
    InternetHandle session(InternetOpenA("SunvaleTests", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    if (!session) return false;
    DWORD timeout = 30000;
    InternetSetOptionA(session.Get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
    InternetHandle request(InternetOpenUrlA(session.Get(), url.c_str(), nullptr, 0,
                                            INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                                INTERNET_FLAG_KEEP_CONNECTION,
                                            0));
    if (!request) return false;
    DWORD size = sizeof status;
    if (!HttpQueryInfoA(request.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                        &size, nullptr))
        return false;
    char buffer[8192];
    DWORD read = 0;
    while (InternetReadFile(request.Get(), buffer, sizeof buffer, &read) && read > 0)
        body.append(buffer, read);
    return true;
}

}  // namespace testsupport
