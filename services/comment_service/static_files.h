// The static trees under the service's root folder (record page, records,
// sound files, update files). A request path never leads outside the root:
// ".." pieces are refused, and so is a path whose real place (symbolic links
// followed) is not inside the root's real place.
#pragma once
#include <string>

namespace sunvale::service {

struct StaticLookup {
    enum class Outcome { File, Refused, NotFound } outcome = Outcome::NotFound;
    std::string path;  // the real path of the file when outcome is File
};

// `root` is the root folder's real path (no trailing "/"); `requestPath` is the
// decoded request path (it begins with "/").
StaticLookup LookUpStaticFile(const std::string& root, const std::string& requestPath);

// The Content-Type for a file name, by its extension.
std::string ContentTypeFor(const std::string& path);

}  // namespace sunvale::service
