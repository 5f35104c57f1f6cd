// The viewer's own comments waiting to be posted. Each entry is a copy, so a
// comment dropped from the timeline (round change, overlay closed) can still be
// posted; the user-interface thread appends and the posting thread takes.
#pragma once
#include <deque>
#include <memory>
#include <string>

#include "wingui/handles.h"

namespace sunvale {

class PlaybackSession;

struct QueuedComment {
    std::string text;
    int timeKey = 0;
    // The record it was written on: its MD5 and its round at posting time.
    std::shared_ptr<const PlaybackSession> session;
};

class PostQueue {
public:
    void Push(QueuedComment comment) {
        wingui::Lock lock(lock_);
        items_.push_back(std::move(comment));
    }
    // A copy of the head, left in the queue until PopFront.
    bool Front(QueuedComment& out) const {
        wingui::Lock lock(lock_);
        if (items_.empty()) return false;
        out = items_.front();
        return true;
    }
    void PopFront() {
        wingui::Lock lock(lock_);
        if (!items_.empty()) items_.pop_front();
    }
    size_t Size() const {
        wingui::Lock lock(lock_);
        return items_.size();
    }
private:
    mutable wingui::CriticalSection lock_;
    std::deque<QueuedComment> items_;
};

}  // namespace sunvale
