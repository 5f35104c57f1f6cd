#include "tests/service/http_exchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

namespace servicetest {

int Connect(int port, const std::string& source) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    timeval limit{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

HttpReply ReadReply(int fd) {
    HttpReply reply;
    std::string raw;
    char buffer[65536];
    ssize_t got;
    while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0) raw.append(buffer, static_cast<size_t>(got));
    size_t headEnd = raw.find("\r\n\r\n");
    if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || headEnd == std::string::npos) return reply;
    reply.status = std::atoi(raw.c_str() + 9);
    size_t line = raw.find("\r\n") + 2;
    while (line < headEnd) {
        size_t end = raw.find("\r\n", line);
        std::string header = raw.substr(line, end - line);
        size_t colon = header.find(':');
        std::string name = header.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t value = header.find_first_not_of(' ', colon + 1);
        reply.headers[name] = value == std::string::npos ? "" : header.substr(value);
        line = end + 2;
    }
    reply.body = raw.substr(headEnd + 4);
    return reply;
}

HttpReply Request(int port, const std::string& method, const std::string& target,
                  const std::vector<std::string>& headerLines, const std::string& source) {
    std::string request = method + " " + target + " HTTP/1.1\r\n";
    bool host = false;
    for (const std::string& line : headerLines) {
        request += line + "\r\n";
        host = host || line.compare(0, 5, "Host:") == 0;
    }
    if (!host) request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    request += "Connection: close\r\n\r\n";
    int fd = Connect(port, source);
    if (fd < 0) return HttpReply();
    HttpReply reply;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()))
        reply = ReadReply(fd);
    close(fd);
    return reply;
}

HttpReply Get(int port, const std::string& target) { return Request(port, "GET", target); }

namespace {

class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}

    bool Array(std::vector<std::map<std::string, std::string>>& out) {
        if (!Take('[')) return false;
        if (Take(']')) return AtEnd();
        do {
            std::map<std::string, std::string> object;
            if (!Object(object)) return false;
            out.push_back(object);
        } while (Take(','));
        return Take(']') && AtEnd();
    }

private:
    bool Object(std::map<std::string, std::string>& out) {
        if (!Take('{')) return false;
        if (Take('}')) return true;
        do {
            std::string name, value;
            if (!String(name) || !Take(':') || !String(value)) return false;
            out[name] = value;
        } while (Take(','));
        return Take('}');
    }

    bool String(std::string& out) {
        if (!Take('"')) return false;
        while (pos_ < text_.size() && text_[pos_] != '"') {
            char c = text_[pos_++];
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) return false;
            char e = text_[pos_++];
            if (e == '"' || e == '\\' || e == '/') out += e;
            else if (e == 'n') out += '\n';
            else if (e == 't') out += '\t';
            else if (e == 'r') out += '\r';
            else if (e == 'b') out += '\b';
            else if (e == 'f') out += '\f';
            else if (e == 'u' && pos_ + 4 <= text_.size()) {
                unsigned long code = std::strtoul(text_.substr(pos_, 4).c_str(), nullptr, 16);
                if (code >= 0x80) return false;  // the service escapes control bytes only
                out += static_cast<char>(code);
                pos_ += 4;
            } else {
                return false;
            }
        }
        return Take('"');
    }

    bool Take(char c) {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    bool AtEnd() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        return pos_ == text_.size();
    }

    const std::string& text_;
    size_t pos_ = 0;
};

}  // namespace

bool ParseStringObjects(const std::string& json,
                        std::vector<std::map<std::string, std::string>>& out) {
    out.clear();
    return Reader(json).Array(out);
}

}  // namespace servicetest
