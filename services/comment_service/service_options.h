// The service's command line.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace sunvale::service {

struct ServiceOptions {
    int port = 18080;                 // 0: any free port
    std::string bind = "127.0.0.1";
    std::string db = "comments.db";
    std::string root = ".";
    std::string portFile;             // written once listening, holding the port
    std::string requestLog;           // empty: request lines go to stdout
    std::string controlToken;         // empty: no remote stop
    int maxLifetimeSeconds = 0;       // 0: runs until stopped
    // The settings document's addresses; one that begins with "/" is taken
    // relative to the address the client reached the service at.
    std::string recPageUrl = "/recplayer/index.html";
    std::string submitUrl = "/recplayer/submit.html";
};

extern const char kServiceUsage[];

// nullopt with `error` set for an unknown option, a missing value or a bad number.
std::optional<ServiceOptions> ParseServiceOptions(const std::vector<std::string>& args,
                                                  std::string& error);

}  // namespace sunvale::service
