// One raw HTTP/1.1 request over loopback, the target sent byte for byte as given
// (no client library normalises "&&", "%2e" or ".." away).
#pragma once
#include <map>
#include <string>
#include <vector>

namespace servicetest {

struct HttpReply {
    int status = 0;  // 0: no reply could be read
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

HttpReply Get(int port, const std::string& target);

// A request with extra header lines ("Name: value"), sent from `source` (any
// 127.x.y.z address is this machine: each stands for another client).
HttpReply Request(int port, const std::string& method, const std::string& target,
                  const std::vector<std::string>& headerLines = {},
                  const std::string& source = "127.0.0.1");

// A socket connected from `source` to the port, or -1.
int Connect(int port, const std::string& source = "127.0.0.1");

// Reads until the server closes the connection (or 30 s pass) and parses
// what came as one reply.
HttpReply ReadReply(int fd);

// The minimal JSON the service writes: an array of objects of string members.
// False when `json` is not exactly that (so it also checks a reply is JSON).
bool ParseStringObjects(const std::string& json,
                        std::vector<std::map<std::string, std::string>>& out);

}  // namespace servicetest
