// The service's command line.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "services/comment_service/http_server.h"

namespace sunvale::service {

enum class LogFormat { Text, Json };

struct ServiceOptions {
    int port = 18080;                 // 0: any free port
    std::string bind = "127.0.0.1";
    std::string db = "comments.db";   // a SQLite file, or a PostgreSQL connection URI
    std::string root = ".";
    std::string portFile;             // written once listening, holding the port
    std::string requestLog;           // empty: request lines go to stdout
    LogFormat logFormat = LogFormat::Text;
    std::string controlToken;         // empty: no remote stop
    std::string adminTokenFile;       // empty: no moderation, every admin path is 404
    int maxLifetimeSeconds = 0;       // 0: runs until stopped
    // The settings document's addresses; one that begins with "/" is taken
    // relative to publicUrl, the address clients reach the service at
    // (default: http://bind:port, which needs a bind address of one host).
    std::string recPageUrl = "/recplayer/index.html";
    std::string submitUrl = "/recplayer/submit.html";
    std::string publicUrl;
    // Load balancers whose X-Forwarded-For names the client; they are also
    // exempt from the cap on connections per address.
    std::vector<std::string> trustedProxies;
    int maxCommentsPerRound = 2000;   // the newest this many, per getcomments
    int postsPerMinute = 30;          // per client address; 0: no limit
    int storeConnections = 0;         // PostgreSQL connections; 0: one per worker
    HttpLimits limits;
};

extern const char kServiceUsage[];

// nullopt with `error` set for an unknown option, a missing value or a bad number.
std::optional<ServiceOptions> ParseServiceOptions(const std::vector<std::string>& args,
                                                  std::string& error);

}  // namespace sunvale::service
