// The service over HTTP: the comment requests, the settings document, the
// moderators' paths, the health check, the remote stop for tests, and the
// static trees under the root folder.
#pragma once
#include <string>

#include "services/comment_service/comment_store.h"
#include "services/comment_service/http_server.h"
#include "services/comment_service/reply_cache.h"
#include "services/comment_service/service_options.h"
#include "services/common/request_log.h"

namespace sunvale::service {

class CommentServer {
public:
    // Throws std::runtime_error when `options.root` does not exist, the admin
    // token file cannot be read or is empty, a trusted proxy is not a numeric
    // address, or relative settings addresses have no public address to
    // complete them.
    CommentServer(const ServiceOptions& options, CommentStore& store, RequestLog& log);

    // Binds and listens; the port, or -1 with `error` set.
    int Bind(std::string& error);
    // Serves until Stop.
    void Run();
    // Safe from any thread and from a request handler.
    void Stop();

    // Answers one request; what the workers run.
    HttpResponse Handle(const HttpRequest& request);

private:
    HttpResponse HandleComment(const HttpRequest& request);
    HttpResponse HandleSettings();
    HttpResponse HandleStop(const HttpRequest& request);
    HttpResponse HandleHealth();
    HttpResponse HandleAdmin(const HttpRequest& request);
    HttpResponse HandleStatic(const HttpRequest& request);
    void Record(const HttpRequest& request, const HttpResponse& response);
    std::string ClientAddress(const HttpRequest& request) const;
    std::string AbsoluteUrl(const std::string& url) const;

    ServiceOptions options_;
    std::string root_;  // the root's real path
    std::string adminToken_;
    std::string publicUrl_;  // without a trailing "/"
    CommentStore& store_;
    RequestLog& log_;
    ReplyCache replies_;
    HttpServer server_;
};

}  // namespace sunvale::service
