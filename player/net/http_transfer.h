// Every HTTP exchange of the player, over WinInet: the long-lived connection to
// the comment service, and one-shot downloads of absolute URLs on a session of
// their own (update check, record download, commentary sound).
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace sunvale {

// Where a download's body goes. Begin is called once the reply headers are in,
// Write for every chunk (at most 8192 bytes) in the order received, End once.
class DownloadSink {
public:
    virtual ~DownloadSink() = default;
    // contentLength: -1 when the server sent none. Returning false ends the
    // download at once (a caller that has no use for this status).
    virtual bool Begin(int statusCode, int64_t contentLength) = 0;
    // Returning false ends the download as a failure (sink full, disk full).
    virtual bool Write(const char* data, size_t size) = 0;
    // complete: the body ended as announced (all of Content-Length, or the
    // server closed a length-less body) and nothing was aborted or refused.
    virtual void End(bool complete) = 0;
};

struct DownloadResult {
    // A reply came (any status) and its body was read without a network
    // failure; an abort or a sink that refused more still counts as ok.
    bool ok = false;
    int statusCode = 0;         // 0 when no reply came
    int64_t contentLength = -1; // -1: none announced
    int64_t received = 0;       // body bytes handed to the sink
    bool complete = false;      // as End(complete)
    bool aborted = false;       // the abort flag ended it
};

struct DownloadOptions {
    // Read between chunks; set by another thread to stop the download.
    const std::atomic<int>* abortFlag = nullptr;
    // When given, a body of unknown length is not read while this reads 0:
    // a download that follows the replay holds still while it is paused.
    const std::atomic<int>* playingFlag = nullptr;
    // The message box shown on a network failure (owner: the main window);
    // nullptr downloads silently.
    const char* failureMessage = nullptr;
    HWND messageOwner = nullptr;
};

// One-shot GET of an absolute URL on an internet session of its own. The
// connect time-out (2 x 30000 ms + 1000 ms back-off) is enforced here whatever
// the platform honours, and a reply that stalls for 15 s is a network failure.
DownloadResult DownloadUrl(const std::string& url, DownloadSink& sink,
                           const DownloadOptions& options = DownloadOptions());

// The body in memory; refuses (ends as a failure) a body over `limit` bytes,
// whatever the server announced.
class MemorySink : public DownloadSink {
public:
    static constexpr size_t kDefaultLimit = 16u << 20;
    explicit MemorySink(size_t limit = kDefaultLimit) : limit_(limit) {}
    bool Begin(int statusCode, int64_t contentLength) override;
    bool Write(const char* data, size_t size) override;
    void End(bool complete) override { complete_ = complete; }
    const std::string& Body() const { return body_; }
    bool Complete() const { return complete_; }
private:
    size_t limit_;
    std::string body_;
    bool complete_ = false;
};

// The body into a file that others rely on: written to "<path>.part" and
// renamed over `path` only when the reply was a complete 200; anything else
// leaves `path` as it was and no ".part" behind.
class FileSink : public DownloadSink {
public:
    explicit FileSink(std::string path) : path_(std::move(path)) {}
    ~FileSink() override;
    bool Begin(int statusCode, int64_t contentLength) override;
    bool Write(const char* data, size_t size) override;
    void End(bool complete) override;
    // True once `path` holds the whole body.
    bool Committed() const { return committed_; }
private:
    std::string path_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    int status_ = 0;
    bool committed_ = false;
};

// Text helpers: between the ANSI code page (GBK) and UTF-8 through UTF-16, and
// the form encoding of URL parameters ("+" for a blank, "%XX" upper-case).
std::string AnsiToUtf8(const std::string& text);
std::string Utf8ToAnsi(const std::string& text);
std::string UrlEncodeUtf8(const std::string& ansiText);

}  // namespace sunvale
