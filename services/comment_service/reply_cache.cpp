#include "services/comment_service/reply_cache.h"

namespace sunvale::service {

std::shared_ptr<const std::string> ReplyCache::Find(const std::string& key, const std::string& version) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end() || found->second.version != version) return nullptr;
    return found->second.reply;
}

void ReplyCache::Put(const std::string& key, const std::string& version,
                     std::shared_ptr<const std::string> reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Bounded by forgetting everything at once: rounds being watched come
    // back at their next request, and no bookkeeping is paid per hit.
    Entry& entry = entries_[key];
    if (entry.reply) bytes_ -= entry.reply->size();
    if (bytes_ + reply->size() > maxBytes_) {
        entries_.clear();
        bytes_ = 0;
    }
    bytes_ += reply->size();
    entries_[key] = Entry{version, std::move(reply)};
}

}  // namespace sunvale::service
