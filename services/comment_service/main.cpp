// The comment service: stores viewers' comments per record, round and second,
// answers them per round, gives the player its settings document, and serves
// the record page, record, sound and update trees from its root folder.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "services/comment_service/comment_server.h"
#include "services/comment_service/comment_store.h"
#include "services/comment_service/service_options.h"
#include "services/common/process_lifetime.h"
#include "services/common/request_log.h"

using namespace sunvale::service;

namespace {

int Serve(const ServiceOptions& options) {
    try {
        CommentStore store(options.db);
        RequestLog log(options.requestLog);
        CommentServer server(options, store, log);
        int port = server.Bind();
        if (port < 0) {
            std::fprintf(stderr, "sunvale-comment-service: cannot listen on %s:%d\n",
                         options.bind.c_str(), options.port);
            return 1;
        }
        if (!options.portFile.empty() && !WritePortFile(options.portFile, port)) {
            std::fprintf(stderr, "sunvale-comment-service: cannot write %s\n",
                         options.portFile.c_str());
            return 1;
        }
        std::fprintf(stderr, "sunvale-comment-service: listening on http://%s:%d\n",
                     options.bind.c_str(), port);
        StopWatcher watcher(options.maxLifetimeSeconds, [&server] { server.Stop(); });
        return server.Run() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sunvale-comment-service: %s\n", e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    BlockStopSignals();
    std::string error;
    std::optional<ServiceOptions> options =
        ParseServiceOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "sunvale-comment-service: %s\n%s", error.c_str(), kServiceUsage);
        return 2;
    }
    int status = Serve(*options);
    // Removed only once the database is closed: a client waiting for the file
    // to go may then reopen the same database at once.
    if (!options->portFile.empty()) std::remove(options->portFile.c_str());
    return status;
}
