// The comment service: stores viewers' comments per record, round and second,
// answers them per round, gives the player its settings document, lets
// moderators take comments down and ban posters, and serves the record page,
// record, sound and update trees from its root folder.
#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "services/comment_service/comment_server.h"
#include "services/comment_service/comment_store.h"
#include "services/comment_service/json_text.h"
#include "services/comment_service/service_options.h"
#include "services/common/process_lifetime.h"
#include "services/common/request_log.h"

using namespace sunvale::service;

namespace {

LogFormat gFormat = LogFormat::Text;

// The service's own messages on standard error, in the request log's format.
void Say(const char* level, const std::string& message) {
    if (gFormat == LogFormat::Text) {
        std::fprintf(stderr, "sunvale-comment-service: %s\n", message.c_str());
        return;
    }
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char time[32];
    std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%SZ", &parts);
    std::fprintf(stderr, "{\"time\":\"%s\",\"level\":\"%s\",\"message\":%s}\n", time, level,
                 JsonString(message).c_str());
}

// Each connection is a descriptor: take all the process may have.
void RaiseDescriptorLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

int Serve(const ServiceOptions& options) {
    try {
        std::unique_ptr<CommentStore> store = OpenCommentStore(
            options.db, options.storeConnections > 0 ? options.storeConnections : options.limits.workers);
        RequestLog log(options.requestLog);
        CommentServer server(options, *store, log);
        std::string error;
        int port = server.Bind(error);
        if (port < 0) {
            Say("error", error);
            return 1;
        }
        if (!options.portFile.empty() && !WritePortFile(options.portFile, port)) {
            Say("error", "cannot write " + options.portFile);
            return 1;
        }
        Say("info", "listening on http://" + options.bind + ":" + std::to_string(port) + " with " +
                        (IsPostgresUri(options.db) ? std::string("PostgreSQL") : "SQLite " + options.db));
        StopWatcher watcher(options.maxLifetimeSeconds, [&server] { server.Stop(); });
        server.Run();
        return 0;
    } catch (const std::exception& e) {
        Say("error", e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    BlockStopSignals();
    RaiseDescriptorLimit();
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(kServiceUsage, stdout);
        return 0;
    }
    std::string error;
    std::optional<ServiceOptions> options =
        ParseServiceOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "sunvale-comment-service: %s\n%s", error.c_str(), kServiceUsage);
        return 2;
    }
    gFormat = options->logFormat;
    int status = Serve(*options);
    // Removed only once the database is closed: a client waiting for the file
    // to go may then reopen the same database at once.
    if (!options->portFile.empty()) std::remove(options->portFile.c_str());
    return status;
}
