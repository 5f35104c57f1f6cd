/*
 * Downloads a URL over HTTP with WinINet and hands the reply to a sink. DownloadUrl opens a
 * session, follows redirects that keep the first address's scheme, then gives the final headers to
 * the sink's Begin, streams the body through Write in chunks and always ends with End, which is
 * told whether the body came whole. MemorySink keeps the body in memory up to its limit. FileSink
 * writes a ".part" file beside the target and moves it into place only after a complete 200 reply
 * that stayed within its limit and passed its check. GBK and UTF-8 conversion and URL encoding
 * helpers follow.
 */
#include "player/net/http_transfer.h"

#include <wininet.h>

#include <memory>
#include <vector>

#include "player/net/bounded_request.h"
#include "wingui/dialog.h"
#include "wingui/text.h"

namespace sunvale {

namespace {

// With one retry, the connect bound below works out to 2 x 30000 + 1000 = 61000 ms.
const DWORD kDownloadConnectTimeoutMs = 30000;
const DWORD kDownloadConnectBackoffMs = 1000;
const DWORD kDownloadConnectRetries = 1;
// Every attempt may use its whole time-out, with the back-off between them.
const DWORD kDownloadConnectBoundMs =
    (kDownloadConnectRetries + 1) * kDownloadConnectTimeoutMs + kDownloadConnectBackoffMs;
// Always from the server, never cached, binary; redirects are ours to judge.
const DWORD kDownloadFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_DONT_CACHE |
                             INTERNET_FLAG_TRANSFER_BINARY | INTERNET_FLAG_NO_AUTO_REDIRECT;
// Also the size of DownloadUrl's stack buffer, so no single read asks for more than this.
const DWORD kChunkBytes = 8192;
// While the caller's playback is paused, how often a held download looks again.
const DWORD kPausePollMs = 50;

// The value is passed by address with its size, as InternetSetOptionW takes it.
void SetSessionOption(HINTERNET session, DWORD option, DWORD value) {
    InternetSetOptionW(session, option, &value, sizeof value);
}

// Only these codes are followed; any other status, 304 included, ends the redirect loop as the
// reply itself.
bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// `reference` (a Location header) resolved against the address it came from.
std::wstring Resolve(const std::wstring& base, const std::wstring& reference) {
    // The first try leaves 64 spare characters. On ERROR_INSUFFICIENT_BUFFER `size` holds the
    // length needed, so the retry allocates that plus one; any other failure yields an empty
    // string, which the caller treats as a bad redirect.
    std::vector<wchar_t> out(base.size() + reference.size() + 64, L'\0');
    DWORD size = static_cast<DWORD>(out.size());
    if (!InternetCombineUrlW(base.c_str(), reference.c_str(), out.data(), &size, ICU_NO_ENCODE)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::wstring();
        out.assign(size + 1, L'\0');
        size = static_cast<DWORD>(out.size());
        if (!InternetCombineUrlW(base.c_str(), reference.c_str(), out.data(), &size, ICU_NO_ENCODE))
            return std::wstring();
    }
    return std::wstring(out.data());
}

// Goes through UTF-16: each step first asks for the length, then converts. Empty input comes back
// as is, and a step that yields no characters gives an empty string.
std::string Convert(const std::string& text, UINT from, UINT to) {
    if (text.empty()) return text;
    int wide = MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (wide <= 0) return std::string();
    std::wstring w(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), &w[0], wide);
    int bytes = WideCharToMultiByte(to, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(to, 0, w.data(), wide, &out[0], bytes, nullptr, nullptr);
    return out;
}

}  // namespace

// The fail lambda records why, shows the caller's message when one is given, and returns the
// result; an abort returns without a message.
DownloadResult DownloadUrl(const std::wstring& url, DownloadSink& sink, const DownloadOptions& options) {
    DownloadResult result;
    auto fail = [&](DownloadFailure why) {
        result.ok = false;
        result.failure = why;
        if (options.failureMessage) wingui::ShowMessage(options.messageOwner, options.failureMessage);
        return result;
    };

    UrlParts parts;
    if (!SplitUrl(url, parts)) return fail(DownloadFailure::Network);
    const bool secure = parts.secure;
    // The address of the current hop, which a relative Location header is resolved against.
    std::wstring address = url;
    ReplyClock clock(options.replyBoundMs);
    InternetHandle session(
        InternetOpenW(AgentName().c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session) return fail(DownloadFailure::Network);
    SetSessionOption(session.Get(), INTERNET_OPTION_CONNECT_TIMEOUT, kDownloadConnectTimeoutMs);
    SetSessionOption(session.Get(), INTERNET_OPTION_CONNECT_BACKOFF, kDownloadConnectBackoffMs);
    SetSessionOption(session.Get(), INTERNET_OPTION_CONNECT_RETRIES, kDownloadConnectRetries);
    WatchSession(session.Get());

    InternetHandle connection;
    std::unique_ptr<WatchedRequest> request;
    // Each hop opens a new connection because the host or port may change, and the old request is
    // dropped before the connection it was opened on is replaced.
    for (int redirects = 0;; ++redirects) {
        request.reset();
        connection.Reset(InternetConnectW(session.Get(), parts.host.c_str(), parts.port, nullptr, nullptr,
                                          INTERNET_SERVICE_HTTP, 0, 0));
        if (!connection) return fail(DownloadFailure::Network);
        request = std::make_unique<WatchedRequest>();
        request->Adopt(HttpOpenRequestW(connection.Get(), L"GET", parts.object.c_str(), nullptr, nullptr,
                                       nullptr, kDownloadFlags | (parts.secure ? INTERNET_FLAG_SECURE : 0),
                                       request->Context()));
        if (!*request) return fail(DownloadFailure::Network);
        switch (request->Send(kDownloadConnectBoundMs, clock, options.abortFlag)) {
        case SendOutcome::Sent:
            break;
        case SendOutcome::Aborted:
            result.aborted = true;
            return result;
        default:
            // A failed send counts as TimedOut when the reply clock has run out, and as Network
            // otherwise.
            return fail(clock.Expired(GetTickCount()) ? DownloadFailure::TimedOut : DownloadFailure::Network);
        }
        result.statusCode = QueryStatusCode(request->Get());
        if (!IsRedirect(result.statusCode)) break;
        std::wstring location = QueryHeader(request->Get(), HTTP_QUERY_LOCATION);
        if (location.empty()) break;
        // A loop must end, and a link followed for a record must stay what
        // it claimed to be: no hop to another scheme (file:, ftp:, or a
        // downgrade from https).
        std::wstring next = Resolve(address, location);
        // With redirects counted from 0, at most kMaxRedirects hops are followed. The scheme is
        // compared with the first address, so an http link may not switch to https either.
        if (redirects >= kMaxRedirects || next.empty() || !SplitUrl(next, parts) || parts.secure != secure)
            return fail(DownloadFailure::Redirect);
        address = next;
    }

    ReplyHead head;
    head.statusCode = result.statusCode;
    head.contentLength = result.contentLength = QueryContentLength(request->Get());
    head.contentType = QueryHeader(request->Get(), HTTP_QUERY_CONTENT_TYPE);
    // A sink that declines the headers still gets End(false), and ok is true: the transfer worked,
    // and the sink records why it took nothing.
    if (!sink.Begin(head)) {
        sink.End(false);
        result.ok = true;
        return result;
    }
    // Streamed in chunks whatever the server announced: a length is a claim,
    // not a size to allocate.
    char buffer[kChunkBytes];
    bool failed = false;
    for (;;) {
        if (options.abortFlag && *options.abortFlag) {
            result.aborted = true;
            break;
        }
        // Only a body of unknown length is held while the caller's playback is paused. The reply
        // clock keeps running, so a pause outlasting it fails the download.
        if (result.contentLength < 0 && options.playingFlag && !*options.playingFlag) {
            if (clock.Expired(GetTickCount())) {
                failed = true;
                break;
            }
            Sleep(kPausePollMs);
            continue;
        }
        DWORD want = kChunkBytes;
        // With a known length only the remainder is asked for: 20000 bytes read as 8192, 8192 and
        // 3616, then remaining 0 marks the body complete without another read.
        if (result.contentLength >= 0) {
            int64_t remaining = result.contentLength - result.received;
            if (remaining <= 0) {
                result.complete = true;
                break;
            }
            if (remaining < want) want = static_cast<DWORD>(remaining);
        }
        long n = ReadSome(request->Get(), buffer, want, clock);
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) {
            // The server ended the body: whole unless it had promised more.
            result.complete = result.contentLength < 0;
            break;
        }
        // A sink refusing a chunk stops the read without setting failed, so the result is ok but
        // not complete.
        if (!sink.Write(buffer, static_cast<size_t>(n))) break;
        result.received += n;
    }
    // Reached on every way out of the loop, an abort included, so a FileSink always discards or
    // commits its part file.
    sink.End(result.complete);
    if (failed) return fail(clock.Expired(GetTickCount()) ? DownloadFailure::TimedOut : DownloadFailure::Network);
    result.ok = true;
    return result;
}

// Any status is taken; only an announced length beyond the limit is refused, and an unknown length
// is checked chunk by chunk in Write.
bool MemorySink::Begin(const ReplyHead& head) {
    body_.clear();
    complete_ = false;
    contentType_ = head.contentType;
    return head.contentLength < 0 || static_cast<uint64_t>(head.contentLength) <= limit_;
}

bool MemorySink::Write(const char* data, size_t size) {
    // Written as a subtraction so the sum cannot overflow; after Begin's clear, the body never
    // grows past limit_.
    if (size > limit_ - body_.size()) return false;
    body_.append(data, size);
    return true;
}

std::wstring LongPathForm(const std::wstring& path) {
    bool absolute = path.size() > 2 && path[1] == L':' && path[2] == L'\\';
    if (path.size() < MAX_PATH || !absolute) return path;
    return L"\\\\?\\" + path;
}

std::wstring FileSink::PartPath() const { return LongPathForm(path_ + L".part"); }

// A handle still open means End never ran, so the partial file is removed.
FileSink::~FileSink() {
    if (file_ != INVALID_HANDLE_VALUE) {
        CloseHandle(file_);
        DeleteFileW(PartPath().c_str());
    }
}

bool FileSink::Begin(const ReplyHead& head) {
    head_ = head;
    // Every flag is reset so that one sink can take another download.
    committed_ = tooLarge_ = refused_ = writeFailed_ = false;
    written_ = 0;
    // Only a 200 can become the file; nothing else is worth writing.
    if (head.statusCode != 200) return false;
    if (head.contentLength >= 0 && static_cast<uint64_t>(head.contentLength) > limit_) {
        tooLarge_ = true;
        return false;
    }
    file_ = CreateFileW(PartPath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
    writeFailed_ = file_ == INVALID_HANDLE_VALUE;
    return !writeFailed_;
}

bool FileSink::Write(const char* data, size_t size) {
    if (file_ == INVALID_HANDLE_VALUE) return false;
    // The same overflow-safe bound as MemorySink; tooLarge_ makes End discard the file.
    if (size > limit_ - written_) {
        tooLarge_ = true;
        return false;
    }
    DWORD written = 0;
    if (!WriteFile(file_, data, static_cast<DWORD>(size), &written, nullptr) || written != size) {
        writeFailed_ = true;
        return false;
    }
    written_ += size;
    return true;
}

// Flushing before the close means a failed flush also discards the file. Commit needs a complete
// 200 body within the limit, written without error, and passing check_ when one is set; the move
// then replaces any existing target, and otherwise the part file is deleted and the target stays
// as it was.
void FileSink::End(bool complete) {
    if (file_ == INVALID_HANDLE_VALUE) return;
    bool flushed = FlushFileBuffers(file_) != 0;
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    std::wstring part = PartPath();
    if (complete && flushed && !tooLarge_ && !writeFailed_ && head_.statusCode == 200) {
        refused_ = check_ && !check_(part, head_);
        if (!refused_ && MoveFileExW(part.c_str(), LongPathForm(path_).c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            committed_ = true;
            return;
        }
    }
    DeleteFileW(part.c_str());
}

// The texts these serve are GBK wherever they come from, whatever code page
// the user's system has.
std::string AnsiToUtf8(const std::string& text) { return Convert(text, wingui::kGbkCodePage, CP_UTF8); }

std::string Utf8ToAnsi(const std::string& text) { return Convert(text, CP_UTF8, wingui::kGbkCodePage); }

// Only ASCII letters and digits pass through; a space becomes '+', and every other byte of the
// UTF-8 form becomes %XX in upper case, so "a b-" becomes "a+b%2D". The reserve covers the worst
// case of three bytes out per byte in.
std::string UrlEncodeUtf8(const std::wstring& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string utf8 = wingui::WideToUtf8(text), out;
    out.reserve(utf8.size() * 3);
    for (unsigned char c : utf8) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace sunvale
