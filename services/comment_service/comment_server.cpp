#include "services/comment_service/comment_server.h"

#include <stdlib.h>

#include <fstream>
#include <memory>
#include <stdexcept>

#include "services/comment_service/comment_request.h"
#include "services/comment_service/json_text.h"
#include "services/comment_service/static_files.h"

namespace sunvale::service {

namespace {

const size_t kWorkers = 64;

void Refuse(httplib::Response& response, int status, const std::string& reason) {
    response.status = status;
    response.set_content(reason + "\n", "text/plain; charset=utf-8");
}

// The raw query of the request target: the player's "&&" and escapes exactly
// as sent (the library's own parameter map has already decoded them).
std::string RawQuery(const httplib::Request& request) {
    size_t question = request.target.find('?');
    return question == std::string::npos ? std::string() : request.target.substr(question + 1);
}

// A Host header that can only name a host and port.
bool IsPlainHost(const std::string& host) {
    if (host.empty() || host.size() > 255) return false;
    for (char c : host) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

CommentServer::CommentServer(const ServiceOptions& options, CommentStore& store, RequestLog& log)
    : options_(options), store_(store), log_(log) {
    std::unique_ptr<char, decltype(&free)> real(realpath(options.root.c_str(), nullptr), &free);
    if (!real) throw std::runtime_error("no root folder " + options.root);
    root_ = real.get();

    // Replies go out in pieces (head, body): without this a keep-alive
    // client waits for a delayed acknowledgement on every request.
    server_.set_tcp_nodelay(true);
    // A player keeps its connection open between requests, and each open
    // connection holds a worker: room for several players and their downloads.
    server_.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        log_.Write(request.method + " " + request.target + " " + request.version);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_.Get("/recplayer/comment\\.php",
                [this](const httplib::Request& q, httplib::Response& r) { HandleComment(q, r); });
    server_.Get("/recplayer/settings\\.txt",
                [this](const httplib::Request& q, httplib::Response& r) { HandleSettings(q, r); });
    server_.Get("/__stop",
                [this](const httplib::Request& q, httplib::Response& r) { HandleStop(q, r); });
    server_.Get(".*",
                [this](const httplib::Request& q, httplib::Response& r) { HandleStatic(q, r); });
}

int CommentServer::Bind() {
    if (options_.port == 0) {
        port_ = server_.bind_to_any_port(options_.bind);
    } else {
        port_ = server_.bind_to_port(options_.bind, options_.port) ? options_.port : -1;
    }
    return port_;
}

bool CommentServer::Run() { return server_.listen_after_bind(); }

void CommentServer::Stop() { server_.stop(); }

void CommentServer::HandleComment(const httplib::Request& request, httplib::Response& response) {
    std::optional<std::map<std::string, std::string>> params = SplitQuery(RawQuery(request));
    if (!params) return Refuse(response, 400, "a parameter is given twice");
    auto action = params->find("action");
    if (action == params->end()) return Refuse(response, 400, "no action");
    std::string error;
    try {
        if (action->second == "postcomment") {
            std::optional<PostedComment> comment = ParsePostComment(*params, error);
            if (!comment) return Refuse(response, 400, error);
            store_.Add(*comment);
            response.set_content("ok\n", "text/plain; charset=utf-8");
        } else if (action->second == "getcomments") {
            std::optional<CommentQuery> query = ParseGetComments(*params, error);
            if (!query) return Refuse(response, 400, error);
            response.set_content(CommentsJson(store_.List(query->md5, query->round)),
                                 "application/json; charset=utf-8");
        } else {
            Refuse(response, 400, "unknown action");
        }
    } catch (const StoreError& e) {
        Refuse(response, 500, std::string("store: ") + e.what());
    }
}

std::string CommentServer::AbsoluteUrl(const httplib::Request& request,
                                       const std::string& url) const {
    if (url.empty() || url[0] != '/') return url;
    std::string host = request.get_header_value("Host");
    if (!IsPlainHost(host)) host = options_.bind + ":" + std::to_string(port_);
    return "http://" + host + url;
}

void CommentServer::HandleSettings(const httplib::Request& request, httplib::Response& response) {
    response.set_content(StringObjectJson({{"RecPageUrl", AbsoluteUrl(request, options_.recPageUrl)},
                                           {"SubmitUrl", AbsoluteUrl(request, options_.submitUrl)}}),
                         "text/plain; charset=utf-8");
}

void CommentServer::HandleStop(const httplib::Request& request, httplib::Response& response) {
    if (options_.controlToken.empty()) return HandleStatic(request, response);
    std::optional<std::map<std::string, std::string>> params = SplitQuery(RawQuery(request));
    if (!params || (*params)["token"] != options_.controlToken)
        return Refuse(response, 403, "wrong token");
    response.set_content("stopping\n", "text/plain");
    Stop();
}

void CommentServer::HandleStatic(const httplib::Request& request, httplib::Response& response) {
    StaticLookup lookup = LookUpStaticFile(root_, request.path);
    if (lookup.outcome == StaticLookup::Outcome::Refused)
        return Refuse(response, 403, "outside the root");
    if (lookup.outcome == StaticLookup::Outcome::NotFound)
        return Refuse(response, 404, "not found");
    auto file = std::make_shared<std::ifstream>(lookup.path, std::ios::binary);
    file->seekg(0, std::ios::end);
    std::streamoff size = file->tellg();
    file->seekg(0);
    if (!*file || size < 0) return Refuse(response, 404, "not found");
    // Streamed in pieces with the length announced, so a large record or
    // update file never sits in memory whole.
    response.set_content_provider(
        static_cast<size_t>(size), ContentTypeFor(lookup.path),
        [file](size_t offset, size_t length, httplib::DataSink& sink) {
            char buffer[65536];
            file->seekg(static_cast<std::streamoff>(offset));
            size_t want = length < sizeof buffer ? length : sizeof buffer;
            file->read(buffer, static_cast<std::streamsize>(want));
            std::streamsize got = file->gcount();
            if (got <= 0) return false;
            return sink.write(buffer, static_cast<size_t>(got));
        });
}

}  // namespace sunvale::service
