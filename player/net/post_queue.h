// The viewer's own comments waiting to be posted. Each entry is a copy, so a
// comment dropped from the timeline (round change, overlay closed) can still be
// posted; the user-interface thread appends and the posting thread takes.
#pragma once
#include <windows.h>

#include <deque>
#include <memory>
#include <string>

#include "wingui/handles.h"

namespace sunvale {

class PlaybackSession;

struct QueuedComment {
    std::wstring text;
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
    // Empties the queue: the comments that will never be sent, for the one
    // message that says so.
    size_t DropAll() {
        wingui::Lock lock(lock_);
        size_t dropped = items_.size();
        items_.clear();
        return dropped;
    }

    // The posting worker has ended (close waits for it, within a bound).
    void MarkWorkerDone() { SetEvent(workerDone_.Get()); }
    bool WaitWorkerDone(DWORD ms) const { return WaitForSingleObject(workerDone_.Get(), ms) == WAIT_OBJECT_0; }

private:
    mutable wingui::CriticalSection lock_;
    std::deque<QueuedComment> items_;
    wingui::UniqueHandle workerDone_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

}  // namespace sunvale
