/*
 * Defines the usage text and the command-line parser. The parser walks arguments in name-value
 * pairs: free-text options are copied as given, --trusted-proxy accumulates, --log-format is
 * checked against its two words, and numeric options go through a table of ranges. Timeouts and
 * sizes are parsed into local ints and written into HttpLimits only after every argument is
 * accepted. Repeating an option other than --trusted-proxy keeps the last value.
 */
#include "services/comment_service/service_options.h"

namespace sunvale::service {

// Printed by main for --help and after a parse error. The parenthesised values are the defaults
// the text states.
const char kServiceUsage[] =
    "usage: sunvale-comment-service [OPTION VALUE]...\n"
    "  --port N                      port to listen on, 0 for any free one (18080)\n"
    "  --bind ADDRESS                numeric address to listen on (127.0.0.1)\n"
    "  --db FILE|URI                 SQLite file (comments.db) or postgresql://user@host/dbname\n"
    "  --root DIR                    static trees served under / (.)\n"
    "  --public-url URL              where clients reach the service, for the settings\n"
    "                                document's relative addresses (http://BIND:PORT)\n"
    "  --rec-page-url URL            settings: RecPageUrl (/recplayer/index.html)\n"
    "  --submit-url URL              settings: SubmitUrl (/recplayer/submit.html)\n"
    "  --admin-token FILE            enables /admin/ for requests bearing the file's token\n"
    "  --trusted-proxy ADDRESS       a load balancer whose X-Forwarded-For names the client\n"
    "                                (repeatable)\n"
    "  --max-comments-per-round N    newest comments per getcomments reply (2000)\n"
    "  --posts-per-minute N          comments per client address per minute, 0: no limit (30)\n"
    "  --max-request-line BYTES      (8192)\n"
    "  --max-header-bytes BYTES      the whole request head (16384)\n"
    "  --max-connections N           (4096)\n"
    "  --max-connections-per-address N (64)\n"
    "  --header-timeout SECONDS      to receive a whole request head (10)\n"
    "  --idle-timeout SECONDS        a kept-alive connection without a request (15)\n"
    "  --backlog N                   connections waiting to be accepted (4096)\n"
    "  --workers N                   threads answering requests (16)\n"
    "  --store-connections N         PostgreSQL connections, 0: one per worker (0)\n"
    "  --log-format text|json        request log lines (text)\n"
    "  --request-log FILE            request log, standard output when not given\n"
    "  --port-file FILE              written with the port once listening\n"
    "  --control-token TOKEN         enables /__stop?token=TOKEN\n"
    "  --max-lifetime SECONDS        ends by itself after that long, 0: never (0)\n";

namespace {

// Accepts plain decimal digits only, with no sign or spaces, and leading zeros are allowed. Nine
// digits at most keeps value * 10 within int, since the largest possible value is 999,999,999. For
// example, "65536" for --port parses and is then rejected as above 65535.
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

// Every name must be followed by a value. A lone "--port" at the end fails with "missing value for
// --port". Defaults come from the ServiceOptions and HttpLimits initializers.
std::optional<ServiceOptions> ParseServiceOptions(const std::vector<std::string>& args,
                                                  std::string& error) {
    ServiceOptions options;
    HttpLimits& limits = options.limits;
    // Held here in seconds, as given on the command line. The default milliseconds are divided by
    // 1000 and multiplied back at the end.
    int headerSeconds = limits.headerTimeoutMs / 1000, idleSeconds = limits.idleTimeoutMs / 1000;
    int requestLine = static_cast<int>(limits.maxRequestLine);
    int headerBytes = static_cast<int>(limits.maxHeaderBytes);
    // Each entry points to where its parsed value is written, with the inclusive range it must
    // fall in.
    const struct {
        const char* name;
        int* value;
        int low, high;
    } numbers[] = {
        {"--port", &options.port, 0, 65535},
        {"--max-lifetime", &options.maxLifetimeSeconds, 0, 100000000},
        {"--max-comments-per-round", &options.maxCommentsPerRound, 1, 1000000},
        {"--posts-per-minute", &options.postsPerMinute, 0, 1000000},
        {"--store-connections", &options.storeConnections, 0, 1000},
        {"--max-request-line", &requestLine, 256, 1 << 20},
        {"--max-header-bytes", &headerBytes, 1024, 1 << 20},
        {"--max-connections", &limits.maxConnections, 1, 1000000},
        {"--max-connections-per-address", &limits.maxConnectionsPerAddress, 1, 1000000},
        {"--header-timeout", &headerSeconds, 1, 3600},
        {"--idle-timeout", &idleSeconds, 1, 3600},
        {"--backlog", &limits.backlog, 1, 65535},
        {"--workers", &limits.workers, 1, 1024},
    };
    // Each pass consumes two arguments, the name and its value.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (i + 1 >= args.size()) {
            error = "missing value for " + name;
            return std::nullopt;
        }
        const std::string& value = args[++i];
        std::string* text = nullptr;
        // Free-text options are taken as given. An empty string is accepted here too.
        if (name == "--bind") text = &options.bind;
        else if (name == "--db") text = &options.db;
        else if (name == "--root") text = &options.root;
        else if (name == "--port-file") text = &options.portFile;
        else if (name == "--request-log") text = &options.requestLog;
        else if (name == "--control-token") text = &options.controlToken;
        else if (name == "--admin-token") text = &options.adminTokenFile;
        else if (name == "--rec-page-url") text = &options.recPageUrl;
        else if (name == "--submit-url") text = &options.submitUrl;
        else if (name == "--public-url") text = &options.publicUrl;
        if (text) {
            *text = value;
            continue;
        }
        // Repeatable, so each occurrence adds one proxy.
        if (name == "--trusted-proxy") {
            options.trustedProxies.push_back(value);
            continue;
        }
        if (name == "--log-format") {
            if (value != "text" && value != "json") {
                error = "--log-format is text or json, not " + value;
                return std::nullopt;
            }
            options.logFormat = value == "json" ? LogFormat::Json : LogFormat::Text;
            continue;
        }
        bool known = false;
        // Names in the table are distinct, so at most one entry matches. A parse failure stops
        // everything at once.
        for (const auto& number : numbers) {
            if (name != number.name) continue;
            known = true;
            std::optional<int> parsed = ParseInt(value, number.low, number.high);
            if (!parsed) {
                error = "bad number for " + name + ": " + value + " (" + std::to_string(number.low) +
                        " to " + std::to_string(number.high) + ")";
                return std::nullopt;
            }
            *number.value = *parsed;
        }
        // Reached only for names that no branch above recognised.
        if (!known) {
            error = "unknown option " + name;
            return std::nullopt;
        }
    }
    // The largest timeout, 3600 seconds, becomes 3,600,000 ms, well within int.
    limits.headerTimeoutMs = headerSeconds * 1000;
    limits.idleTimeoutMs = idleSeconds * 1000;
    // The ranges are positive, so converting to size_t keeps the values unchanged.
    limits.maxRequestLine = static_cast<size_t>(requestLine);
    limits.maxHeaderBytes = static_cast<size_t>(headerBytes);
    return options;
}

}  // namespace sunvale::service
