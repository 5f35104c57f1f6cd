// The viewer comments of the open record, keyed by the moment they belong to,
// and the lanes in which they scroll across the overlay from right to left.
// Pure logic: drawing is handed to a callback, so the overlay does the GDI+.
#pragma once
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "wingui/handles.h"

namespace sunvale {

// Lane of a comment that has not been launched yet.
constexpr int kUnlaunchedLane = -10;

struct CommentItem {
    std::wstring text;
    int lane = kUnlaunchedLane;
    int offset = 0;    // pixels moved in from the overlay's right edge
    int timeKey = 0;   // round * 3600 + second within the round
    int own = 0;       // 1 when the viewer sent it while this record was open
    int len = 0;       // UTF-16 code units of text; widths are estimated from it
};

// round * 3600 + second.
int TimeKey(int round, int second);

// Scroll step for a speed step: 4 x the replay's speed factor, truncated.
// Steps outside 1..10 scroll at the normal speed.
int PixelsPerFrame(int speedStep);

// Lanes for an overlay created with this height in pixels.
int LaneCountForHeight(int height);

struct OwnFrame {
    int x, y, width, height;
};

// One comment line to draw this frame.
struct CommentLine {
    std::wstring text;
    int x, y;       // top-left corner of the text
    bool own;       // draw `frame` as a yellow outline around the text
    OwnFrame frame;
};

struct FrameStepParams {
    int round = 0;
    int frame = 0;           // frame counter before this frame's increment
    int speedStep = 3;
    int overlayWidth = 0;
    bool showComments = true;
    bool fallbackFont = false;  // the fallback family sits 4 pixels lower
};

// All public operations take one lock, so the comment fetch may add from its
// worker thread while the user-interface thread steps frames.
class CommentTimeline {
public:
    explicit CommentTimeline(int creationHeight);
    CommentTimeline(const CommentTimeline&) = delete;
    CommentTimeline& operator=(const CommentTimeline&) = delete;

    void AddFetchedComment(const std::wstring& text, int round, int second);

    // Files the viewer's comment under the current moment and launches it at
    // once unless the current second still has comments waiting or has just
    // begun. The item stays owned by the timeline: it is freed by NewRound
    // for its round and by Clear, so keep copies of what must outlive those.
    CommentItem* AddOwnComment(const std::wstring& text, int round, int frame);

    // Discards the comments of `round` (taking them off the screen first)
    // so that a fresh fetch can refill it, and frees every lane. Of the other
    // rounds only the next one is kept, and seconds with lines still on screen.
    void NewRound(int round);

    // Launches the comments whose moment has come and moves every line one
    // step. `draw` is called after the lock is released, so it may call back.
    void FrameStep(const FrameStepParams& params,
                   const std::function<void(const CommentLine&)>& draw);

    void Clear();

    int LaneCount() const;
    bool LaneBusy(int lane) const;
    std::size_t ActiveCount() const;
    std::size_t CommentCount() const;
    std::size_t CommentsAt(int timeKey) const;

private:
    using ItemList = std::list<std::unique_ptr<CommentItem>>;

    CommentItem* Append(const std::wstring& text, int timeKey, int own);
    bool PendingFor(int timeKey) const;
    void Launch(CommentItem* item);

    mutable wingui::CriticalSection m_lock;
    std::unordered_map<int, ItemList> m_mapComments;
    std::list<CommentItem*> m_listActive;
    // The next comment to launch in the second `m_pendingKey`. A position
    // left over from an earlier second is never used.
    bool m_hasPending = false;
    int m_pendingKey = 0;
    ItemList::iterator m_posPending;
    std::vector<int> m_laneBusy;
    // The list of the second the frames are in, looked up once per second
    // rather than every frame: a large map costs a cache miss per lookup.
    // Forgotten whenever keys come or go.
    bool m_hasCurrent = false;
    int m_currentKey = 0;
    ItemList* m_currentList = nullptr;
};

}  // namespace sunvale
