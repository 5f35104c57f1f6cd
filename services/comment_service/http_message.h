// HTTP/1.x messages as the service reads and writes them: a request head
// parsed strictly (anything odd is refused, never guessed at) and a reply
// whose body is either text in memory or a file sent from its descriptor.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sunvale::service {

struct HttpRequest {
    std::string method;
    std::string target;   // as sent, escapes and all
    std::string path;     // the target before "?", percent-decoded
    std::string version;  // "HTTP/1.0" or "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string clientAddress;
    bool keepAlive = true;

    // The first header of that (lower-case) name, empty when absent.
    std::string Header(const std::string& name) const;
};

// Closes the descriptor it holds.
class FileBody {
public:
    FileBody(int fd, long long size) : fd_(fd), size_(size) {}
    ~FileBody();
    FileBody(const FileBody&) = delete;
    FileBody& operator=(const FileBody&) = delete;
    int fd() const { return fd_; }
    long long size() const { return size_; }

private:
    int fd_;
    long long size_;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When set, the body: a reply kept for reuse, sent without a copy.
    std::shared_ptr<const std::string> sharedBody;
    std::shared_ptr<FileBody> file;  // when set, the body is the file's content
    bool headOnly = false;           // a reply to HEAD: the length announced, no body
};

HttpResponse TextResponse(int status, const std::string& text);

// How a request head (everything up to and including the empty line) parses.
struct HeadParse {
    bool ok = false;
    int status = 400;  // the refusal when not ok
    std::string reason;
};

HeadParse ParseRequestHead(const std::string& head, HttpRequest& request);

// The status line and headers; `keepAlive` false adds "Connection: close".
std::string ResponseHead(const HttpResponse& response, bool keepAlive);

const char* StatusText(int status);

}  // namespace sunvale::service
