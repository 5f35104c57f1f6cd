// The service over HTTP: the comment requests, the settings document, the
// remote stop for tests, and the static trees under the root folder.
#pragma once
#include <httplib.h>

#include <string>

#include "services/comment_service/comment_store.h"
#include "services/comment_service/service_options.h"
#include "services/common/request_log.h"

namespace sunvale::service {

class CommentServer {
public:
    // `options.root` must exist; throws std::runtime_error otherwise.
    CommentServer(const ServiceOptions& options, CommentStore& store, RequestLog& log);

    // Binds to options.port (0: any free one) and listens; the port, or -1.
    int Bind();
    // Serves until Stop; false when it could not.
    bool Run();
    // Safe from any thread and from a request handler.
    void Stop();

private:
    void HandleComment(const httplib::Request& request, httplib::Response& response);
    void HandleSettings(const httplib::Request& request, httplib::Response& response);
    void HandleStop(const httplib::Request& request, httplib::Response& response);
    void HandleStatic(const httplib::Request& request, httplib::Response& response);
    std::string AbsoluteUrl(const httplib::Request& request, const std::string& url) const;

    ServiceOptions options_;
    std::string root_;  // the root's real path
    CommentStore& store_;
    RequestLog& log_;
    httplib::Server server_;
    int port_ = -1;
};

}  // namespace sunvale::service
