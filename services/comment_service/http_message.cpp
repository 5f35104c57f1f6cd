/*
 * Parses an HTTP/1.x request head into an HttpRequest and writes response heads. ParseRequestHead
 * splits the head into lines and checks the request line and each header. It then refuses any
 * request that announces a body, percent-decodes the path and decides keep-alive, and returns a
 * HeadParse carrying either ok or a status with its reason. ResponseHead writes the status line,
 * Content-Type, Content-Length and the extra headers of an HttpResponse.
 */
#include "services/comment_service/http_message.h"

#include <unistd.h>

#include <cctype>

namespace sunvale::service {

namespace {

// HTTP's token characters are letters, digits and these fifteen symbols; the parser checks methods
// and header names against them.
bool IsTokenChar(unsigned char c) {
    if (std::isalnum(c)) return true;
    for (const char* p = "!#$%&'*+-.^_`|~"; *p; ++p)
        if (c == static_cast<unsigned char>(*p)) return true;
    return false;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Unlike FormDecode, "+" stays "+". A "%" without two hexadecimal digits after it fails, as in
// "/a%2" or "/a%zz".
bool PercentDecode(const std::string& encoded, std::string& out) {
    out.clear();
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            out += encoded[i];
            continue;
        }
        if (i + 2 >= encoded.size()) return false;
        int high = HexValue(encoded[i + 1]);
        int low = HexValue(encoded[i + 2]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

HeadParse Refusal(int status, const std::string& reason) {
    HeadParse parse;
    parse.status = status;
    parse.reason = reason;
    return parse;
}

// Splits the head into lines; a line may end in CRLF or a bare LF.
std::vector<std::string> HeadLines(const std::string& head) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < head.size()) {
        size_t end = head.find('\n', start);
        if (end == std::string::npos) end = head.size();
        // The CR is stripped only when it comes right before the LF, so "Host: x\r\n" gives "Host:
        // x" and a CR elsewhere stays in the line.
        size_t stop = end > start && head[end - 1] == '\r' ? end - 1 : end;
        lines.push_back(head.substr(start, stop - start));
        start = end + 1;
    }
    return lines;
}

// Matches a whole comma-separated element, case-insensitively, after trimming blanks and tabs:
// "Keep-Alive , Upgrade" contains "keep-alive" and "keep-alive2" does not. The token must be given
// in lower case.
bool HasToken(const std::string& list, const std::string& token) {
    std::string lower = Lower(list);
    size_t start = 0;
    while (start <= lower.size()) {
        size_t end = lower.find(',', start);
        if (end == std::string::npos) end = lower.size();
        size_t first = lower.find_first_not_of(" \t", start);
        size_t last = lower.find_last_not_of(" \t", end == 0 ? 0 : end - 1);
        if (first != std::string::npos && first < end && last != std::string::npos && last >= first &&
            lower.compare(first, last - first + 1, token) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string HttpRequest::Header(const std::string& name) const {
    for (const auto& header : headers)
        if (header.first == name) return header.second;
    return std::string();
}

FileBody::~FileBody() {
    // A negative descriptor means none is held, and nothing is closed.
    if (fd_ >= 0) close(fd_);
}

HttpResponse TextResponse(int status, const std::string& text) {
    HttpResponse response;
    response.status = status;
    response.body = text;
    return response;
}

HeadParse ParseRequestHead(const std::string& head, HttpRequest& request) {
    std::vector<std::string> lines = HeadLines(head);
    // Blank lines before the request line are allowed (a client's stray CRLF
    // after a previous body); the head itself ends at the first empty line.
    size_t index = 0;
    while (index < lines.size() && lines[index].empty()) ++index;
    if (index >= lines.size()) return Refusal(400, "no request line");
    const std::string& line = lines[index++];
    size_t firstSpace = line.find(' ');
    size_t lastSpace = line.rfind(' ');
    // The method ends at the first space and the version starts after the last. A target
    // containing a space is then caught by the byte check below.
    if (firstSpace == std::string::npos || firstSpace == lastSpace)
        return Refusal(400, "malformed request line");
    request.method = line.substr(0, firstSpace);
    request.target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    request.version = line.substr(lastSpace + 1);
    if (request.method.empty()) return Refusal(400, "malformed request line");
    for (char c : request.method)
        if (!IsTokenChar(static_cast<unsigned char>(c))) return Refusal(400, "malformed method");
    if (request.target.empty() || request.target[0] != '/') return Refusal(400, "malformed target");
    for (char c : request.target) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) return Refusal(400, "malformed target");
    }
    if (request.version.compare(0, 5, "HTTP/") != 0) return Refusal(400, "malformed version");
    // A version not starting with "HTTP/" is malformed (400); a well-formed other version such as
    // HTTP/2.0 gets 505.
    if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0")
        return Refusal(505, "only HTTP/1.0 and HTTP/1.1 are spoken here");

    std::string connection;
    for (; index < lines.size(); ++index) {
        const std::string& header = lines[index];
        // The first empty line ends the headers, and any line after it is not read.
        if (header.empty()) break;
        // A folded continuation line is obsolete and a known way to smuggle
        // a header past a proxy: refused.
        if (header[0] == ' ' || header[0] == '\t') return Refusal(400, "folded header line");
        size_t colon = header.find(':');
        if (colon == std::string::npos || colon == 0) return Refusal(400, "malformed header line");
        for (size_t i = 0; i < colon; ++i)
            if (!IsTokenChar(static_cast<unsigned char>(header[i])))
                return Refusal(400, "malformed header name");
        size_t valueStart = header.find_first_not_of(" \t", colon + 1);
        size_t valueEnd = header.find_last_not_of(" \t");
        // Blanks and tabs around the value are trimmed; a value made only of blanks becomes empty.
        std::string value = valueStart == std::string::npos || valueEnd < valueStart
                                ? std::string()
                                : header.substr(valueStart, valueEnd - valueStart + 1);
        for (char c : value) {
            unsigned char byte = static_cast<unsigned char>(c);
            if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
                return Refusal(400, "control character in a header");
        }
        std::string name = Lower(header.substr(0, colon));
        // Several Connection headers are joined with commas, so their tokens are read as one list.
        if (name == "connection") connection += (connection.empty() ? "" : ",") + value;
        request.headers.emplace_back(std::move(name), std::move(value));
    }

    // No request of this service carries a body; one that announces a body
    // would leave bytes that could be read as a smuggled next request.
    for (const auto& header : request.headers) {
        if (header.first == "transfer-encoding")
            return Refusal(501, "request bodies are not accepted");
        // A Content-Length made only of zeros, such as "0" or "00", passes because it announces no
        // body.
        if (header.first == "content-length" && header.second.find_first_not_of('0') != std::string::npos)
            return Refusal(413, "request bodies are not accepted");
    }

    size_t question = request.target.find('?');
    // Only the part before "?" is decoded into path; the query stays raw in target for the
    // handlers.
    if (!PercentDecode(request.target.substr(0, question), request.path))
        return Refusal(400, "bad escape in the path");
    // HTTP/1.1 keeps the connection unless it says close; HTTP/1.0 closes it unless it asks for
    // keep-alive.
    request.keepAlive = request.version == "HTTP/1.1" ? !HasToken(connection, "close")
                                                      : HasToken(connection, "keep-alive");
    HeadParse parse;
    parse.ok = true;
    parse.status = 0;
    return parse;
}

// Gives the reason phrase for the status line; any code not listed gets "Unknown".
const char* StatusText(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Content Too Large";
        case 414: return "URI Too Long";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        case 505: return "HTTP Version Not Supported";
        default: return "Unknown";
    }
}

std::string ResponseHead(const HttpResponse& response, bool keepAlive) {
    long long length = response.file         ? response.file->size()
                       : response.sharedBody ? static_cast<long long>(response.sharedBody->size())
                                             : static_cast<long long>(response.body.size());
    // The status line always says HTTP/1.1, also in reply to an HTTP/1.0 request.
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + StatusText(response.status) +
                       "\r\nContent-Type: " + response.contentType +
                       "\r\nContent-Length: " + std::to_string(length) + "\r\n";
    for (const auto& header : response.headers) head += header.first + ": " + header.second + "\r\n";
    // Connection: close tells the client that the connection ends with this response.
    if (!keepAlive) head += "Connection: close\r\n";
    head += "\r\n";
    return head;
}

}  // namespace sunvale::service
