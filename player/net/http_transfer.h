// Every HTTP exchange of the player, over WinInet: the long-lived connection to
// the comment service, and one-shot downloads of absolute URLs on a session of
// their own (update check, record download, commentary sound).
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace sunvale {

// What the reply said before its body.
struct ReplyHead {
    int statusCode = 0;
    int64_t contentLength = -1;  // -1: none announced
    std::wstring contentType;    // empty when none
};

// Where a download's body goes. Begin is called once the final reply's
// headers are in, Write for every chunk (at most 8192 bytes) in the order
// received, End once.
class DownloadSink {
public:
    virtual ~DownloadSink() = default;
    // Returning false ends the download at once (a caller that has no use for
    // this reply, or a body announced larger than it takes).
    virtual bool Begin(const ReplyHead& head) = 0;
    // Returning false ends the download as a failure (sink full, disk full).
    virtual bool Write(const char* data, size_t size) = 0;
    // complete: the body ended as announced (all of Content-Length, or the
    // server closed a length-less body) and nothing was aborted or refused.
    virtual void End(bool complete) = 0;
};

enum class DownloadFailure {
    None,
    Network,   // refused, reset, stalled, or no reply at all
    TimedOut,  // the reply took longer than the caller's bound
    Redirect,  // more than kMaxRedirects, or one to another scheme
};

// Redirects followed before a download is given up: a loop ends here.
constexpr int kMaxRedirects = 10;

struct DownloadResult {
    // A reply came (any status) and its body was read without a failure; an
    // abort or a sink that refused more still counts as ok.
    bool ok = false;
    DownloadFailure failure = DownloadFailure::None;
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
    // The message box shown when the download fails (owner: the main window);
    // nullptr downloads silently.
    const char* failureMessage = nullptr;
    HWND messageOwner = nullptr;
    // How long the exchange may take once the server was reached, headers and
    // body together (0: only silences are bounded). Someone waiting for the
    // reply needs this: a server may trickle a byte at a time for ever.
    DWORD replyBoundMs = 0;
};

// One-shot GET of an absolute http(s) URL on an internet session of its own.
// The connect time-out (2 x 30000 ms + 1000 ms back-off) is enforced here
// whatever the platform honours, a reply that stalls for 15 s is a network
// failure, and redirects are followed only within the same scheme, at most
// kMaxRedirects of them.
DownloadResult DownloadUrl(const std::wstring& url, DownloadSink& sink,
                           const DownloadOptions& options = DownloadOptions());

// The body in memory; refuses (ends as a failure) a body over `limit` bytes,
// whatever the server announced.
class MemorySink : public DownloadSink {
public:
    static constexpr size_t kDefaultLimit = 16u << 20;
    explicit MemorySink(size_t limit = kDefaultLimit) : limit_(limit) {}
    bool Begin(const ReplyHead& head) override;
    bool Write(const char* data, size_t size) override;
    void End(bool complete) override { complete_ = complete; }
    const std::string& Body() const { return body_; }
    bool Complete() const { return complete_; }
    const std::wstring& ContentType() const { return contentType_; }
private:
    size_t limit_;
    std::string body_;
    std::wstring contentType_;
    bool complete_ = false;
};

// The body into a file that others rely on: written to "<path>.part" and
// renamed over `path` only when the reply was a complete 200 of at most
// `limit` bytes that passes `check` (given the ".part" file and the reply's
// head); anything else leaves `path` as it was and no ".part" behind.
class FileSink : public DownloadSink {
public:
    using Check = std::function<bool(const std::wstring& partPath, const ReplyHead& head)>;
    explicit FileSink(std::wstring path, uint64_t limit = UINT64_MAX, Check check = nullptr)
        : path_(std::move(path)), limit_(limit), check_(std::move(check)) {}
    ~FileSink() override;
    bool Begin(const ReplyHead& head) override;
    bool Write(const char* data, size_t size) override;
    void End(bool complete) override;
    // True once `path` holds the whole body.
    bool Committed() const { return committed_; }
    // The body was announced or found larger than the limit.
    bool TooLarge() const { return tooLarge_; }
    // A complete 200 body that the check refused.
    bool Refused() const { return refused_; }
    // A 200 reply whose ".part" file could not be made or written.
    bool WriteFailed() const { return writeFailed_; }
private:
    std::wstring PartPath() const;
    std::wstring path_;
    uint64_t limit_;
    Check check_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    ReplyHead head_;
    uint64_t written_ = 0;
    bool committed_ = false;
    bool tooLarge_ = false;
    bool refused_ = false;
    bool writeFailed_ = false;
};

// A path the wide file calls take whatever its length: "\\?\" before an
// absolute path of MAX_PATH or more.
std::wstring LongPathForm(const std::wstring& path);

// Text helpers: between the ANSI code page (GBK) and UTF-8 through UTF-16, and
// the form encoding of URL parameters ("+" for a blank, "%XX" upper-case) of
// a text's UTF-8 bytes.
std::string AnsiToUtf8(const std::string& text);
std::string Utf8ToAnsi(const std::string& text);
std::string UrlEncodeUtf8(const std::wstring& text);

}  // namespace sunvale
