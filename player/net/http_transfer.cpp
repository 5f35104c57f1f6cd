#include "player/net/http_transfer.h"

#include <wininet.h>

#include "player/net/bounded_request.h"
#include "wingui/dialog.h"

namespace sunvale {

namespace {

const DWORD kDownloadConnectTimeoutMs = 30000;
const DWORD kDownloadConnectBackoffMs = 1000;
const DWORD kDownloadConnectRetries = 1;
// Every attempt may use its whole time-out, with the back-off between them.
const DWORD kDownloadConnectBoundMs =
    (kDownloadConnectRetries + 1) * kDownloadConnectTimeoutMs + kDownloadConnectBackoffMs;
// Always from the server, never cached, binary.
const DWORD kDownloadFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_DONT_CACHE |
                             INTERNET_FLAG_TRANSFER_BINARY;
const DWORD kChunkBytes = 8192;
// While the caller's playback is paused, how often a held download looks again.
const DWORD kPausePollMs = 50;

void SetSessionOption(HINTERNET session, DWORD option, DWORD value) {
    InternetSetOptionA(session, option, &value, sizeof value);
}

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

DownloadResult DownloadUrl(const std::string& url, DownloadSink& sink, const DownloadOptions& options) {
    DownloadResult result;
    auto networkFailure = [&]() {
        if (options.failureMessage) wingui::ShowMessage(options.messageOwner, options.failureMessage);
        return result;
    };

    UrlParts parts;
    if (!SplitUrl(url, parts)) return networkFailure();
    InternetHandle session(
        InternetOpenA(AgentName().c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session) return networkFailure();
    SetSessionOption(session.Get(), INTERNET_OPTION_CONNECT_TIMEOUT, kDownloadConnectTimeoutMs);
    SetSessionOption(session.Get(), INTERNET_OPTION_CONNECT_BACKOFF, kDownloadConnectBackoffMs);
    SetSessionOption(session.Get(), INTERNET_OPTION_CONNECT_RETRIES, kDownloadConnectRetries);
    WatchSession(session.Get());
    InternetHandle connection(InternetConnectA(session.Get(), parts.host.c_str(), parts.port, nullptr,
                                               nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) return networkFailure();

    WatchedRequest request;
    request.Adopt(HttpOpenRequestA(connection.Get(), "GET", parts.object.c_str(), nullptr, nullptr,
                                   nullptr, kDownloadFlags | (parts.secure ? INTERNET_FLAG_SECURE : 0),
                                   request.Context()));
    if (!request) return networkFailure();
    switch (request.Send(kDownloadConnectBoundMs, options.abortFlag)) {
    case SendOutcome::Sent:
        break;
    case SendOutcome::Aborted:
        result.aborted = true;
        return result;
    default:
        return networkFailure();
    }

    result.statusCode = QueryStatusCode(request.Get());
    result.contentLength = QueryContentLength(request.Get());
    if (!sink.Begin(result.statusCode, result.contentLength)) {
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
        if (result.contentLength < 0 && options.playingFlag && !*options.playingFlag) {
            Sleep(kPausePollMs);
            continue;
        }
        DWORD want = kChunkBytes;
        if (result.contentLength >= 0) {
            int64_t remaining = result.contentLength - result.received;
            if (remaining <= 0) {
                result.complete = true;
                break;
            }
            if (remaining < want) want = static_cast<DWORD>(remaining);
        }
        long n = ReadSome(request.Get(), buffer, want);
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) {
            // The server ended the body: whole unless it had promised more.
            result.complete = result.contentLength < 0;
            break;
        }
        if (!sink.Write(buffer, static_cast<size_t>(n))) break;
        result.received += n;
    }
    sink.End(result.complete);
    if (failed) return networkFailure();
    result.ok = true;
    return result;
}

bool MemorySink::Begin(int, int64_t contentLength) {
    body_.clear();
    complete_ = false;
    return contentLength < 0 || static_cast<uint64_t>(contentLength) <= limit_;
}

bool MemorySink::Write(const char* data, size_t size) {
    if (size > limit_ - body_.size()) return false;
    body_.append(data, size);
    return true;
}

FileSink::~FileSink() {
    if (file_ != INVALID_HANDLE_VALUE) {
        CloseHandle(file_);
        DeleteFileA((path_ + ".part").c_str());
    }
}

bool FileSink::Begin(int statusCode, int64_t) {
    status_ = statusCode;
    committed_ = false;
    // Only a 200 can become the file; nothing else is worth writing.
    if (statusCode != 200) return false;
    file_ = CreateFileA((path_ + ".part").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    return file_ != INVALID_HANDLE_VALUE;
}

bool FileSink::Write(const char* data, size_t size) {
    if (file_ == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    return WriteFile(file_, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

void FileSink::End(bool complete) {
    if (file_ == INVALID_HANDLE_VALUE) return;
    bool flushed = FlushFileBuffers(file_) != 0;
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    std::string part = path_ + ".part";
    if (complete && flushed && status_ == 200 &&
        MoveFileExA(part.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        committed_ = true;
        return;
    }
    DeleteFileA(part.c_str());
}

std::string AnsiToUtf8(const std::string& text) { return Convert(text, CP_ACP, CP_UTF8); }

std::string Utf8ToAnsi(const std::string& text) { return Convert(text, CP_UTF8, CP_ACP); }

std::string UrlEncodeUtf8(const std::string& ansiText) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string utf8 = AnsiToUtf8(ansiText), out;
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
