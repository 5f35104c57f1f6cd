// The viewer's own comments waiting to be posted. Each entry is a copy, so a
// comment dropped from the timeline (round change, overlay closed) can still be
// posted; the user-interface thread appends and the posting thread takes.
#pragma once
#include <deque>
#include <string>

#include "wingui/handles.h"

namespace sunvale {

struct QueuedComment {
    std::string text;
    int timeKey = 0;
};

class PostQueue {
public:
    void Push(QueuedComment comment) {
        wingui::Lock lock(lock_);
        items_.push_back(std::move(comment));
    }
    bool Pop(QueuedComment& out) {
        wingui::Lock lock(lock_);
        if (items_.empty()) return false;
        out = std::move(items_.front());
        items_.pop_front();
        return true;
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
