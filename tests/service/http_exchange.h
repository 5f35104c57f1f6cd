// One raw HTTP/1.1 GET over loopback, the target sent byte for byte as given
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

// The minimal JSON the service writes: an array of objects of string members.
// False when `json` is not exactly that (so it also checks a reply is JSON).
bool ParseStringObjects(const std::string& json,
                        std::vector<std::map<std::string, std::string>>& out);

}  // namespace servicetest
