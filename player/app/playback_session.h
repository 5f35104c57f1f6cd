// One opened record: what its workers share, handed to each of them instead of
// the main window's fields. The main window holds the current one; a worker
// (or a queued post) keeps its own reference, so a record replaced or closed
// meanwhile never leaves a worker with freed state.
#pragma once
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

namespace sunvale {

class PlaybackSession {
public:
    PlaybackSession(std::string recordMd5, HWND overlay)
        : m_strRecordMd5(std::move(recordMd5)), m_hOverlayWnd(overlay) {}
    PlaybackSession(const PlaybackSession&) = delete;
    PlaybackSession& operator=(const PlaybackSession&) = delete;

    const std::string& RecordMd5() const { return m_strRecordMd5; }
    // The record's overlay, reached by workers only through its window.
    HWND OverlayWindow() const { return m_hOverlayWnd; }

    // The round on screen as last recognised: 0 before the first.
    std::atomic<int> m_nRound{0};
    // Raised when the record is closed or replaced: its workers end.
    std::atomic<int> m_bStop{0};

private:
    const std::string m_strRecordMd5;
    const HWND m_hOverlayWnd;
};

}  // namespace sunvale
