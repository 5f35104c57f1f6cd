// One line per request as the client sent it ("GET /path?query HTTP/1.1"),
// appended and flushed at once, so a test in another process can wait for it.
#pragma once
#include <cstdio>
#include <mutex>
#include <string>

namespace sunvale::service {

class RequestLog {
public:
    // path empty: standard output. Throws std::runtime_error when the file
    // cannot be opened.
    explicit RequestLog(const std::string& path);
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    void Write(const std::string& line);

private:
    std::mutex mutex_;
    FILE* file_;
    bool owned_;
};

}  // namespace sunvale::service
