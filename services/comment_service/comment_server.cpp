/*
 * Answers the service's HTTP requests. HttpServer calls Handle with each request, and Handle
 * routes by path to the comment, settings, health, stop, admin and static-file handlers;
 * HttpServer then calls Record to log the request. Comment posts and moderator actions go to the
 * CommentStore. Comment reads come from ReplyCache, which reuses a built JSON reply while the
 * store's round version stays the same. The constructor resolves the root folder, loads the admin
 * token and checks the trusted proxies and settings addresses; Bind can still fill in the public
 * address once the port is known.
 */
#include "services/comment_service/comment_server.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "services/comment_service/comment_request.h"
#include "services/comment_service/json_text.h"
#include "services/comment_service/moderation.h"
#include "services/comment_service/static_files.h"

namespace sunvale::service {

namespace {

const char kJson[] = "application/json; charset=utf-8";
// Room for the replies of a few hundred busy rounds.
const size_t kReplyCacheBytes = 64 << 20;

// Takes TextResponse and switches only the content type to JSON; status and body are kept.
HttpResponse Json(int status, const std::string& json) {
    HttpResponse response = TextResponse(status, json);
    response.contentType = kJson;
    return response;
}

// The raw query of the request target: the player's "&&" and escapes exactly as sent.
std::string RawQuery(const HttpRequest& request) {
    size_t question = request.target.find('?');
    // Empty when the target has no "?", and SplitQuery then yields no parameters.
    return question == std::string::npos ? std::string() : request.target.substr(question + 1);
}

// The empty string and the IPv4 and IPv6 any-addresses all count as listening everywhere.
bool IsWildcard(const std::string& bind) { return bind.empty() || bind == "0.0.0.0" || bind == "::"; }

std::string ReadToken(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read the admin token file " + path);
    std::stringstream content;
    content << file.rdbuf();
    std::string token = content.str();
    // Only trailing newlines, carriage returns and blanks are trimmed, so a file holding "abc\n"
    // gives the token "abc". Leading blanks and tabs stay part of the token.
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r' || token.back() == ' '))
        token.pop_back();
    if (token.empty()) throw std::runtime_error("the admin token file " + path + " is empty");
    return token;
}

std::string UtcTime(long long seconds) {
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    // The formatted time is 20 characters, well inside the 32-byte buffer.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// JSON carries UTF-8 only: a target with other bytes is logged with them escaped.
std::string LoggableText(const std::string& bytes) {
    // Valid UTF-8 is logged unchanged. Otherwise ASCII bytes pass as they are and every byte of
    // 0x80 or above becomes %XX in upper-case hex, so 0xE9 is written "%E9".
    if (IsValidUtf8(bytes)) return bytes;
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

}  // namespace

CommentServer::CommentServer(const ServiceOptions& options, CommentStore& store, RequestLog& log)
    : options_(options),
      store_(store),
      log_(log),
      replies_(kReplyCacheBytes),
      server_(
          [&options] {
              // The lambda reads the constructor's options argument rather than the member; the
              // copy it adjusts leaves options_.limits as given.
              HttpLimits limits = options.limits;
              limits.uncappedAddresses = options.trustedProxies;
              return limits;
          }(),
          [this](const HttpRequest& request) { return Handle(request); },
          [this](const HttpRequest& request, const HttpResponse& response) { Record(request, response); }) {
    // realpath with a null buffer allocates the result with malloc; the unique_ptr frees it on
    // every exit, the throw below included.
    std::unique_ptr<char, decltype(&free)> real(realpath(options.root.c_str(), nullptr), &free);
    if (!real) throw std::runtime_error("no root folder " + options.root);
    root_ = real.get();
    if (!options.adminTokenFile.empty()) adminToken_ = ReadToken(options.adminTokenFile);
    for (const std::string& proxy : options.trustedProxies) {
        std::string error;
        std::optional<Ban> normal = MakeBan(BanKind::Address, proxy, error);
        // A proxy must already be in exactly the form MakeBan gives back, because ClientAddress
        // compares it byte for byte with the connection's address.
        if (!normal || normal->value != proxy) throw std::runtime_error("--trusted-proxy: " + proxy + " is not a numeric address in its usual form");
    }
    publicUrl_ = options.publicUrl;
    while (!publicUrl_.empty() && publicUrl_.back() == '/') publicUrl_.pop_back();
    // Only settings addresses starting with "/" need the public address; absolute ones are sent as
    // given.
    bool relative = (!options.recPageUrl.empty() && options.recPageUrl[0] == '/') ||
                    (!options.submitUrl.empty() && options.submitUrl[0] == '/');
    // A client's Host header is never used to build them: anybody could make
    // the document point players elsewhere.
    if (relative && publicUrl_.empty() && IsWildcard(options.bind))
        throw std::runtime_error("listening on every address: give --public-url, the address players reach the service at");
}

int CommentServer::Bind(std::string& error) {
    int port = server_.Listen(options_.bind, options_.port, error);
    if (port >= 0 && options_.publicUrl.empty()) {
        std::string host = options_.bind.find(':') == std::string::npos ? options_.bind : "[" + options_.bind + "]";
        publicUrl_ = "http://" + host + ":" + std::to_string(port);
    }
    return port;
}

void CommentServer::Run() { server_.Run(); }

void CommentServer::Stop() { server_.Stop(); }

HttpResponse CommentServer::Handle(const HttpRequest& request) {
    const std::string& path = request.path;
    HttpResponse response;
    // Admin paths do their own method checks and skip the GET/HEAD rule below.
    if (path == "/admin" || path.compare(0, 7, "/admin/") == 0) return HandleAdmin(request);
    // A post arrives as a GET (the player's form); HEAD must change nothing,
    // so the comment requests take GET only.
    bool comments = path == "/recplayer/comment.php";
    // On the comment path only GET passes. Elsewhere GET and HEAD pass, and HEAD gets the GET
    // response with headOnly set.
    if (request.method != "GET" && (request.method != "HEAD" || comments)) {
        response = TextResponse(405, comments ? "only GET is answered here\n" : "only GET and HEAD are answered here\n");
        response.headers.emplace_back("Allow", comments ? "GET" : "GET, HEAD");
        return response;
    }
    if (comments) response = HandleComment(request);
    else if (path == "/recplayer/settings.txt") response = HandleSettings();
    else if (path == "/healthz") response = HandleHealth();
    else if (path == "/__stop") response = HandleStop(request);
    else response = HandleStatic(request);
    response.headOnly = request.method == "HEAD";
    return response;
}

HttpResponse CommentServer::HandleComment(const HttpRequest& request) {
    std::optional<std::map<std::string, std::string>> params = SplitQuery(RawQuery(request));
    // SplitQuery fails only on a repeated name, hence this message.
    if (!params) return TextResponse(400, "a parameter is given twice\n");
    auto action = params->find("action");
    if (action == params->end()) return TextResponse(400, "no action\n");
    std::string error;
    try {
        if (action->second == "postcomment") {
            std::optional<PostedComment> comment = ParsePostComment(*params, error);
            if (!comment) return TextResponse(400, error + "\n");
            // The address charged is the one ClientAddress picks, so behind a trusted proxy the
            // limit counts each forwarded client separately.
            switch (store_.Add(*comment, ClientAddress(request), options_.postsPerMinute)) {
                case PostOutcome::Stored:
                    return TextResponse(200, "ok\n");
                case PostOutcome::Banned:
                    return TextResponse(403, "comments from this address or with this text are refused\n");
                case PostOutcome::TooMany: {
                    HttpResponse response = TextResponse(
                        429, "more than " + std::to_string(options_.postsPerMinute) +
                                 " comments a minute from this address; try again later\n");
                    // A Retry-After of 60 seconds matches the one-minute window of the per-address
                    // count.
                    response.headers.emplace_back("Retry-After", "60");
                    return response;
                }
            }
        }
        if (action->second == "getcomments") {
            std::optional<CommentQuery> query = ParseGetComments(*params, error);
            if (!query) return TextResponse(400, error + "\n");
            // The key joins md5 and round, as md5 + "/12" for round 12, so two rounds of one
            // record never share an entry.
            std::string key = query->md5 + "/" + std::to_string(query->round);
            // The version is read before Newest, as the store requires, so a comment added between
            // the two reads changes the version and the reply built here is not reused after it.
            std::string version = store_.RoundVersion(query->md5, query->round);
            std::shared_ptr<const std::string> reply = replies_.Find(key, version);
            if (!reply) {
                reply = std::make_shared<const std::string>(
                    CommentsJson(store_.Newest(query->md5, query->round, options_.maxCommentsPerRound)));
                replies_.Put(key, version, reply);
            }
            HttpResponse response;
            response.contentType = kJson;
            // The reply string is shared through the pointer between the cache and every response
            // built from it.
            response.sharedBody = reply;
            return response;
        }
        return TextResponse(400, "unknown action\n");
    } catch (const StoreError& e) {
        // A store failure during either action becomes a 500 carrying the store's message.
        return TextResponse(500, std::string("store: ") + e.what() + "\n");
    }
}

std::string CommentServer::AbsoluteUrl(const std::string& url) const {
    // Empty and absolute addresses pass unchanged; only a leading "/" gets publicUrl_ in front.
    if (url.empty() || url[0] != '/') return url;
    return publicUrl_ + url;
}

HttpResponse CommentServer::HandleSettings() {
    return TextResponse(200, StringObjectJson({{"RecPageUrl", AbsoluteUrl(options_.recPageUrl)},
                                               {"SubmitUrl", AbsoluteUrl(options_.submitUrl)}}));
}

HttpResponse CommentServer::HandleStop(const HttpRequest& request) {
    // Without a control token the path goes to the ordinary static lookup and behaves like any
    // other path.
    if (options_.controlToken.empty()) return HandleStatic(request);
    std::optional<std::map<std::string, std::string>> params = SplitQuery(RawQuery(request));
    // operator[] inserts an empty token when none was given, and that empty token is compared with
    // the control token like any other value.
    if (!params || !SameToken((*params)["token"], options_.controlToken))
        return TextResponse(403, "wrong token\n");
    // Stop runs from inside a request handler, which the header allows, and the "stopping" reply
    // is still returned.
    Stop();
    return TextResponse(200, "stopping\n");
}

HttpResponse CommentServer::HandleHealth() {
    try {
        // Check throws StoreError when the database cannot be reached, which turns into 503 here.
        store_.Check();
        return TextResponse(200, "ok\n");
    } catch (const StoreError& e) {
        return TextResponse(503, std::string("store: ") + e.what() + "\n");
    }
}

HttpResponse CommentServer::HandleAdmin(const HttpRequest& request) {
    // Without a token the paths do not exist at all, so a scan learns nothing.
    if (adminToken_.empty()) return TextResponse(404, "not found\n");
    const std::string bearer = "Bearer ";
    // Header names are stored in lower case, so "authorization" matches however the client spelled
    // it. The "Bearer " prefix itself must match exactly.
    std::string authorization = request.Header("authorization");
    if (authorization.compare(0, bearer.size(), bearer) != 0 ||
        !SameToken(authorization.substr(bearer.size()), adminToken_)) {
        HttpResponse response = TextResponse(401, "a moderator's token is needed\n");
        response.headers.emplace_back("WWW-Authenticate", "Bearer");
        return response;
    }
    std::optional<std::map<std::string, std::string>> params = SplitQuery(RawQuery(request));
    if (!params) return TextResponse(400, "a parameter is given twice\n");
    const std::string& path = request.path;
    const std::string commentPrefix = "/admin/comments/";
    std::string error;
    try {
        if (path == "/admin/comments" && request.method == "GET") {
            std::optional<CommentQuery> query = ParseGetComments(*params, error);
            if (!query) return TextResponse(400, error + "\n");
            std::string json = "[";
            for (const ModeratedComment& comment : store_.Moderated(query->md5, query->round)) {
                if (json.size() > 1) json += ",";
                json += StringObjectJson({{"id", std::to_string(comment.id)},
                                          {"text", comment.text},
                                          {"second", std::to_string(comment.second)},
                                          {"round", std::to_string(comment.round)},
                                          {"posted_at", UtcTime(comment.postedAt)},
                                          {"address", comment.address}});
            }
            return Json(200, json + "]");
        }
        if (path.compare(0, commentPrefix.size(), commentPrefix) == 0 && request.method == "DELETE") {
            std::string id = path.substr(commentPrefix.size());
            // At most 18 digits keeps the id below 10^18, inside long long, so stoll cannot
            // overflow. An empty id or one like "12a" is refused.
            if (id.empty() || id.size() > 18 || id.find_first_not_of("0123456789") != std::string::npos)
                return TextResponse(400, "a comment id is a number\n");
            if (!store_.Remove(std::stoll(id))) return TextResponse(404, "no comment " + id + "\n");
            return Json(200, StringObjectJson({{"deleted", id}}));
        }
        if (path == "/admin/bans" && request.method == "GET") {
            std::string json = "[";
            for (const Ban& ban : store_.Bans()) {
                if (json.size() > 1) json += ",";
                json += StringObjectJson({{"kind", BanKindName(ban.kind)}, {"value", ban.value}});
            }
            return Json(200, json + "]");
        }
        if (path == "/admin/bans" && (request.method == "POST" || request.method == "DELETE")) {
            // A ban request carries exactly one parameter: its name gives the kind and its decoded
            // value gives the address or pattern.
            if (params->size() != 1) return TextResponse(400, "give one address=… or pattern=…\n");
            std::optional<BanKind> kind = BanKindFromName(params->begin()->first);
            // The value is form-decoded here because SplitQuery leaves it encoded; the name is
            // used as sent.
            std::optional<std::string> value = FormDecode(params->begin()->second);
            if (!kind || !value) return TextResponse(400, "give one address=… or pattern=…\n");
            // MakeBan refuses a bad value and leaves its own message in error.
            std::optional<Ban> ban = MakeBan(*kind, *value, error);
            if (!ban) return TextResponse(400, error + "\n");
            if (request.method == "POST") {
                bool added = store_.AddBan(*ban);
                return TextResponse(200, added ? "banned\n" : "already banned\n");
            }
            if (!store_.RemoveBan(*ban)) return TextResponse(404, "no such ban\n");
            return TextResponse(200, "ban lifted\n");
        }
    } catch (const StoreError& e) {
        return TextResponse(500, std::string("store: ") + e.what() + "\n");
    }
    // Any admin path or method not matched above answers 404, and so does a known path with the
    // wrong method.
    return TextResponse(404, "not found\n");
}

HttpResponse CommentServer::HandleStatic(const HttpRequest& request) {
    StaticLookup lookup = LookUpStaticFile(root_, request.path);
    if (lookup.outcome == StaticLookup::Outcome::Refused) return TextResponse(403, "outside the root\n");
    if (lookup.outcome == StaticLookup::Outcome::NotFound) return TextResponse(404, "not found\n");
    // O_CLOEXEC keeps the descriptor from passing into any program started later through exec.
    int fd = open(lookup.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return TextResponse(404, "not found\n");
    struct stat info;
    // The type is checked on the opened descriptor, so it describes the file actually served; a
    // directory or a device gives 404.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return TextResponse(404, "not found\n");
    }
    HttpResponse response;
    response.contentType = ContentTypeFor(lookup.path);
    // Sent from the descriptor as the client takes it, so a large record or
    // update file never sits in memory whole.
    response.file = std::make_shared<FileBody>(fd, static_cast<long long>(info.st_size));
    return response;
}

std::string CommentServer::ClientAddress(const HttpRequest& request) const {
    for (const std::string& proxy : options_.trustedProxies) {
        // The X-Forwarded-For header is consulted only for a connection coming straight from a
        // listed proxy.
        if (proxy != request.clientAddress) continue;
        // The proxy appends the address it took the connection from: the
        // last entry is the one it vouches for, earlier ones the client wrote.
        std::string forwarded = request.Header("x-forwarded-for");
        size_t comma = forwarded.rfind(',');
        std::string last = comma == std::string::npos ? forwarded : forwarded.substr(comma + 1);
        size_t first = last.find_first_not_of(" \t");
        last = first == std::string::npos ? std::string() : last.substr(first);
        std::string error;
        std::optional<Ban> client = MakeBan(BanKind::Address, last, error);
        // A missing header, or an entry MakeBan refuses, falls through to the connecting address.
        if (client) return client->value;
    }
    return request.clientAddress;
}

void CommentServer::Record(const HttpRequest& request, const HttpResponse& response) {
    // The text format logs only the request line, without status, size or address.
    if (options_.logFormat == LogFormat::Text) {
        log_.Write(request.method + " " + request.target + " " + request.version);
        return;
    }
    // The byte count follows the same order as ResponseHead: the file first, then the shared body,
    // then the plain body.
    long long length = response.file         ? response.file->size()
                       : response.sharedBody ? static_cast<long long>(response.sharedBody->size())
                                             : static_cast<long long>(response.body.size());
    // The logged address is the one ClientAddress picks, the same one a post from this request is
    // charged to.
    log_.Write("{\"time\":" + JsonString(UtcTime(std::time(nullptr))) +
               ",\"address\":" + JsonString(ClientAddress(request)) +
               ",\"method\":" + JsonString(request.method) +
               ",\"target\":" + JsonString(LoggableText(request.target)) +
               ",\"status\":" + std::to_string(response.status) +
               ",\"bytes\":" + std::to_string(length) + "}");
}

}  // namespace sunvale::service
