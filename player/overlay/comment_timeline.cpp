/*
 * Files comments under keys of round * 3600 + second, and frame by frame launches those of the
 * current second into free lanes and scrolls them leftward. Append files a comment. FrameStep
 * caches the current second's list, arms a pending position at the second's first frame, and
 * launches one comment every fifth frame while that second lasts. NewRound and Clear drop filed
 * comments together with the pending position, cached list and lane flags that could point into
 * them. Lane flags are rewritten each frame from the lines in flight, and every member is touched
 * only under m_lock.
 */
#include "player/overlay/comment_timeline.h"

#include "wingui/text.h"

#include <windows.h>

#include <algorithm>
#include <unordered_set>

namespace sunvale {
namespace {

constexpr int kSecondsPerRound = 3600;
constexpr int kFramesPerSecond = 50;
// One launch every 5 frames (100 ms) caps a second at 10 comments.
constexpr int kFramesPerLaunch = 5;
constexpr int kPixelsPerChar = 20;
constexpr int kLanePitch = 24;
constexpr int kTextTop = 30;
constexpr int kFallbackTextTop = 34;
constexpr int kFrameTop = 32;
constexpr int kFramePadding = 7;
constexpr int kFrameHeight = 25;

}  // namespace

int TimeKey(int round, int second) { return round * kSecondsPerRound + second; }

int PixelsPerFrame(int speedStep) {
    static const int kTable[10] = {4, 2, 4, 5, 6, 8, 9, 4, 4, 4};
    // Steps out of range scroll by 4 pixels, the same as steps 1, 3 and 8 to 10.
    if (speedStep < 1 || speedStep > 10) return 4;
    return kTable[speedStep - 1];
}

// Example: a 300-pixel overlay gets 300 / 20 + 1 = 16 lanes.
int LaneCountForHeight(int height) { return height / 20 + 1; }

CommentTimeline::CommentTimeline(int creationHeight)
    : m_laneBusy(static_cast<std::size_t>(std::max(LaneCountForHeight(creationHeight), 0)), 0) {}

CommentItem* CommentTimeline::Append(const std::wstring& text, int timeKey, int own) {
    auto item = std::make_unique<CommentItem>();
    item->text = text;
    item->timeKey = timeKey;
    item->own = own;
    item->len = static_cast<int>(text.size());
    CommentItem* raw = item.get();
    auto slot = m_mapComments.try_emplace(timeKey);
    // A new key may be the very second whose absent list is cached as nullptr, so the cache is
    // dropped and looked up again.
    if (slot.second) m_hasCurrent = false;
    // Appending to a std::list leaves m_posPending valid, so a comment filed under a second still
    // being launched is reached in turn.
    slot.first->second.push_back(std::move(item));
    return raw;
}

bool CommentTimeline::PendingFor(int timeKey) const {
    return m_hasPending && m_pendingKey == timeKey;
}

void CommentTimeline::Launch(CommentItem* item) {
    // With every lane busy the comment is not shown; it stays filed and nothing retries it.
    auto freeLane = std::find(m_laneBusy.begin(), m_laneBusy.end(), 0);
    if (freeLane == m_laneBusy.end()) return;
    *freeLane = 1;
    item->lane = static_cast<int>(freeLane - m_laneBusy.begin());
    item->offset = 0;
    m_listActive.push_back(item);
}

void CommentTimeline::AddFetchedComment(const std::wstring& text, int round, int second) {
    wingui::Lock lock(m_lock);
    Append(text, TimeKey(round, second), 0);
}

CommentItem* CommentTimeline::AddOwnComment(const std::wstring& text, int round, int frame) {
    wingui::Lock lock(m_lock);
    // Example: frame 130 is second 2, giving key round * 3600 + 2; 130 % 50 is 30, so it launches
    // now unless second 2 still has comments pending.
    const int key = TimeKey(round, frame / kFramesPerSecond);
    CommentItem* item = Append(text, key, 1);
    // On a second's first frame the comment is left to FrameStep, whose pending position then
    // starts at the list head and reaches it.
    if (!PendingFor(key) && frame % kFramesPerSecond != 0) Launch(item);
    return item;
}

void CommentTimeline::NewRound(int round) {
    wingui::Lock lock(m_lock);
    const int first = TimeKey(round, 0);
    const int last = TimeKey(round, kSecondsPerRound - 1);
    auto inRound = [first, last](int key) { return key >= first && key <= last; };

    // m_listActive holds raw pointers into the lists erased below, so this round's lines leave it
    // first.
    m_listActive.remove_if([&](CommentItem* item) { return inRound(item->timeKey); });
    // The cached list pointer may name a list erased below.
    m_hasCurrent = false;
    // Only the new round and the next are kept, or a long replay would hold
    // every comment it ever fetched; a round begun again is fetched again. A
    // second whose lines are still crossing the screen stays until the next
    // round change.
    std::unordered_set<const CommentItem*> onScreen(m_listActive.begin(), m_listActive.end());
    const int nextFirst = TimeKey(round + 1, 0);
    const int nextLast = TimeKey(round + 1, kSecondsPerRound - 1);
    for (auto it = m_mapComments.begin(); it != m_mapComments.end();) {
        bool keep = !inRound(it->first);
        // Keys outside this round and the next survive only while one of their items is still in
        // m_listActive.
        if (keep && (it->first < nextFirst || it->first > nextLast)) {
            keep = false;
            for (const auto& item : it->second) keep = keep || onScreen.count(item.get()) != 0;
        }
        if (keep) {
            ++it;
            continue;
        }
        // m_posPending points into this list, so the pending state must not outlive it.
        if (m_hasPending && m_pendingKey == it->first) m_hasPending = false;
        it = m_mapComments.erase(it);
    }
    // Lines still scrolling set their lane's flag again on the next frame.
    std::fill(m_laneBusy.begin(), m_laneBusy.end(), 0);
}

void CommentTimeline::FrameStep(const FrameStepParams& params,
                                const std::function<void(const CommentLine&)>& draw) {
    std::vector<CommentLine> lines;
    {
        wingui::Lock lock(m_lock);
        const int n = params.frame;
        const int key = TimeKey(params.round, n / kFramesPerSecond);
        // The map is searched only when the second changes or the cache was dropped.
        if (!m_hasCurrent || m_currentKey != key) {
            auto found = m_mapComments.find(key);
            m_currentList = found == m_mapComments.end() ? nullptr : &found->second;
            m_currentKey = key;
            m_hasCurrent = true;
        }
        if (m_currentList) {
            ItemList& list = *m_currentList;
            if (n % kFramesPerSecond == 0) {
                m_hasPending = true;
                m_pendingKey = key;
                m_posPending = list.begin();
            }
            // Frames 0, 5, ..., 45 of a second launch up to ten comments; once the key moves on
            // PendingFor fails, so any beyond ten are never launched.
            if (PendingFor(key) && n % kFramesPerLaunch == 0) {
                CommentItem* item = m_posPending->get();
                // Reaching the end disarms it, so the iterator is never dereferenced at end().
                if (++m_posPending == list.end()) m_hasPending = false;
                Launch(item);
            }
        }

        const int step = PixelsPerFrame(params.speedStep);
        const int textTop = params.fallbackFont ? kFallbackTextTop : kTextTop;
        for (auto it = m_listActive.begin(); it != m_listActive.end();) {
            CommentItem* item = *it;
            const int x = params.overlayWidth - item->offset;
            // tail is how far the text's estimated right end has come in from the right edge.
            // Example: 5 units are 100 pixels; at offset 104 tail is 4 and the lane is free again;
            // with width 800 the line is dropped once offset passes 900.
            const int tail = item->offset - item->len * kPixelsPerChar;
            if (params.showComments) {
                const OwnFrame frame{x, item->lane * kLanePitch + kFrameTop,
                                     item->len * kPixelsPerChar + kFramePadding, kFrameHeight};
                lines.push_back(CommentLine{item->text, x, item->lane * kLanePitch + textTop,
                                            item->own != 0, frame});
            }
            // Rewritten every frame, so a lane stays busy until the tail of its last-listed line
            // has cleared the right edge.
            m_laneBusy[static_cast<std::size_t>(item->lane)] = tail < 1 ? 1 : 0;
            // The offset grows after drawing, so a line is first drawn at x = overlayWidth, just
            // outside the overlay.
            item->offset += step;
            if (tail > params.overlayWidth)
                it = m_listActive.erase(it);
            else
                ++it;
        }
    }
    // The lines are copies drawn after the lock is released, so draw may call back into the
    // timeline.
    if (draw)
        for (const CommentLine& line : lines) draw(line);
}

void CommentTimeline::Clear() {
    wingui::Lock lock(m_lock);
    // Active pointers go before the lists they point into.
    m_listActive.clear();
    m_hasPending = false;
    m_hasCurrent = false;
    m_mapComments.clear();
    std::fill(m_laneBusy.begin(), m_laneBusy.end(), 0);
}

int CommentTimeline::LaneCount() const {
    wingui::Lock lock(m_lock);
    return static_cast<int>(m_laneBusy.size());
}

// Lanes out of range read as free rather than failing.
bool CommentTimeline::LaneBusy(int lane) const {
    wingui::Lock lock(m_lock);
    return lane >= 0 && static_cast<std::size_t>(lane) < m_laneBusy.size() &&
           m_laneBusy[static_cast<std::size_t>(lane)] != 0;
}

std::size_t CommentTimeline::ActiveCount() const {
    wingui::Lock lock(m_lock);
    return m_listActive.size();
}

std::size_t CommentTimeline::CommentCount() const {
    wingui::Lock lock(m_lock);
    std::size_t count = 0;
    for (const auto& entry : m_mapComments) count += entry.second.size();
    return count;
}

std::size_t CommentTimeline::CommentsAt(int timeKey) const {
    wingui::Lock lock(m_lock);
    auto found = m_mapComments.find(timeKey);
    return found == m_mapComments.end() ? 0 : found->second.size();
}

}  // namespace sunvale
