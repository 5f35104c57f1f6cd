// getcomments replies kept for reuse, each under the round's version as the
// store gave it before the reply was built. A reply is only ever reused for
// the very version it was built at, so a process answers exactly what the
// database holds, as every other process on it does; the cache only spares
// reading and writing out the same comments again while nothing changed.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace sunvale::service {

class ReplyCache {
public:
    explicit ReplyCache(size_t maxBytes) : maxBytes_(maxBytes) {}

    // The reply kept for `key` at `version`, or null.
    std::shared_ptr<const std::string> Find(const std::string& key, const std::string& version);
    void Put(const std::string& key, const std::string& version, std::shared_ptr<const std::string> reply);

private:
    struct Entry {
        std::string version;
        std::shared_ptr<const std::string> reply;
    };
    size_t maxBytes_;
    size_t bytes_ = 0;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace sunvale::service
