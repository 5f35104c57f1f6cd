/*
 * Resolves a request path to a regular file inside the root folder. It joins the path's pieces
 * onto the root, resolves the result with realpath, and then checks that the real path still lies
 * inside the root. It also picks a Content-Type from a file name's extension.
 */
#include "services/comment_service/static_files.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>

namespace sunvale::service {

namespace {

// Returns an empty string when realpath fails, for example for a missing file or a broken link.
// The caller treats that as NotFound.
std::string RealPath(const std::string& path) {
    std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
    return real ? std::string(real.get()) : std::string();
}

}  // namespace

StaticLookup LookUpStaticFile(const std::string& root, const std::string& requestPath) {
    StaticLookup lookup;
    if (requestPath.empty() || requestPath[0] != '/' ||
        requestPath.find('\0') != std::string::npos ||
        requestPath.find('\\') != std::string::npos) {
        lookup.outcome = StaticLookup::Outcome::Refused;
        return lookup;
    }
    std::string joined = root;
    size_t start = 1;
    // The <= test gives a trailing "/" a final empty piece. Empty and "." pieces are skipped, so
    // "/a//./b" joins to root + "/a/b".
    while (start <= requestPath.size()) {
        size_t end = requestPath.find('/', start);
        if (end == std::string::npos) end = requestPath.size();
        std::string piece = requestPath.substr(start, end - start);
        if (piece == "..") {
            lookup.outcome = StaticLookup::Outcome::Refused;
            return lookup;
        }
        if (!piece.empty() && piece != ".") joined += "/" + piece;
        start = end + 1;
    }
    std::string real = RealPath(joined);
    if (real.empty()) return lookup;
    // The prefix compare includes the "/" after the root. For root "/srv/root", a real path of
    // "/srv/rootx/f" is therefore refused, while "/srv/root/f" is accepted.
    if (real != root && real.compare(0, root.size() + 1, root + "/") != 0) {
        lookup.outcome = StaticLookup::Outcome::Refused;
        return lookup;
    }
    struct stat info;
    // Directories and other non-regular files give NotFound.
    if (stat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return lookup;
    lookup.outcome = StaticLookup::Outcome::File;
    lookup.path = real;
    return lookup;
}

std::string ContentTypeFor(const std::string& path) {
    static const struct {
        const char* extension;
        const char* type;
    } kTypes[] = {
        {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
        {".txt", "text/plain"},               {".css", "text/css"},
        {".js", "text/javascript"},           {".json", "application/json"},
        {".png", "image/png"},                {".jpg", "image/jpeg"},
        {".gif", "image/gif"},                {".mp3", "audio/mpeg"},
    };
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    // Only a dot after the last "/" starts an extension, so "/a.b/file" gets
    // application/octet-stream. The extension is lowered first, so ".PNG" matches ".png".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string extension = path.substr(dot);
        for (char& c : extension)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        for (const auto& entry : kTypes)
            if (extension == entry.extension) return entry.type;
    }
    return "application/octet-stream";
}

}  // namespace sunvale::service
