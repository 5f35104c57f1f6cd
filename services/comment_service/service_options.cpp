#include "services/comment_service/service_options.h"

namespace sunvale::service {

const char kServiceUsage[] =
    "usage: sunvale-comment-service [--port N] [--bind ADDRESS] [--db FILE] [--root DIR]\n"
    "         [--port-file FILE] [--request-log FILE] [--control-token TOKEN]\n"
    "         [--max-lifetime SECONDS] [--rec-page-url URL] [--submit-url URL]\n";

namespace {

std::optional<int> ParseInt(const std::string& text, int low, int high) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

}  // namespace

std::optional<ServiceOptions> ParseServiceOptions(const std::vector<std::string>& args,
                                                  std::string& error) {
    ServiceOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (i + 1 >= args.size()) {
            error = "missing value for " + name;
            return std::nullopt;
        }
        const std::string& value = args[++i];
        std::string* text = nullptr;
        if (name == "--bind") text = &options.bind;
        else if (name == "--db") text = &options.db;
        else if (name == "--root") text = &options.root;
        else if (name == "--port-file") text = &options.portFile;
        else if (name == "--request-log") text = &options.requestLog;
        else if (name == "--control-token") text = &options.controlToken;
        else if (name == "--rec-page-url") text = &options.recPageUrl;
        else if (name == "--submit-url") text = &options.submitUrl;
        if (text) {
            *text = value;
            continue;
        }
        std::optional<int> number;
        if (name == "--port") {
            number = ParseInt(value, 0, 65535);
            if (number) options.port = *number;
        } else if (name == "--max-lifetime") {
            number = ParseInt(value, 0, 100000000);
            if (number) options.maxLifetimeSeconds = *number;
        } else {
            error = "unknown option " + name;
            return std::nullopt;
        }
        if (!number) {
            error = "bad number for " + name + ": " + value;
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace sunvale::service
