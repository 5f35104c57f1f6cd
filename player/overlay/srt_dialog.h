// The overlay laid over the game window: notice line, commentator line and the
// scrolling viewer comments, drawn as a per-pixel-alpha layered window. It holds
// the current moment of the replay (round and frame).
#pragma once
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "player/net/comment_service.h"
#include "player/overlay/comment_timeline.h"
#include "player/overlay/overlay_canvas.h"
#include "player/overlay/round_starts.h"
#include "wingui/dialog.h"
#include "wingui/handles.h"

namespace sunvale {

class PlaybackSession;

// The playback an overlay belongs to: closing the overlay (the stop button,
// the game gone, the next record, the player's close) ends that playback,
// which takes the overlay down with FadeOut, StopFrames and DestroyWindow.
class OverlayOwner {
public:
    virtual void OnOverlayClose() = 0;

protected:
    ~OverlayOwner() = default;
};

// Sent by the round reader: wParam = the new round. The overlay drops that
// round's comments, then takes the round as current and restarts its frame count.
const UINT WM_SRT_NEWROUND = 3023;
// The worker threads reach the overlay only through its window, so an overlay
// closed and deleted on the user-interface thread is never touched by them.
const UINT WM_SRT_START = WM_APP + 1;       // start the frame timer
const UINT WM_SRT_SET_NOTICE = WM_APP + 2;  // lParam = const wchar_t* notice
const UINT WM_SRT_GET_ROUND = WM_APP + 3;   // returns the current round
const UINT WM_SRT_ADD_COMMENTS = WM_APP + 4;  // lParam = const FetchedComments*

// One fetch's reply for the overlay to file.
struct FetchedComments {
    int askedRound = 0;
    unsigned roundSerial = 0;  // RoundSerial() when the fetch was asked for
    std::vector<FetchedComment> items;
};

// Diagnostic snapshot: a WM_COPYDATA with this dwData and a NUL-terminated GBK
// file path as data makes the overlay write its last frame there as a 32-bit
// top-down BMP holding exactly the premultiplied BGRA it handed to the layered
// window. Returns 1 when written. The screen cannot show partial alpha faithfully
// everywhere, so this is the way to see what the overlay really drew.
const ULONG_PTR kSrtSnapshotCopyData = 0x53525446;  // 'SRTF'

class CSrtDlg : public wingui::Dialog {
public:
    // Reads its record's speed step; without an owner a close just destroys it.
    CSrtDlg(const PlaybackSession& session, OverlayOwner* owner, bool showComments);
    ~CSrtDlg() override;

    void SetNotice(const std::wstring& text);
    std::wstring Notice() const;
    CommentItem* AddOwnComment(const std::wstring& text);
    void AddFetchedComment(const std::wstring& text, int round, int second);
    CommentTimeline& Timeline() { return *m_timeline; }
    // Counts the rounds started on this overlay (user-interface thread).
    unsigned RoundSerial() const { return m_roundStarts.Serial(); }

    // Draws one frame into the memory surface and shows it.
    void DrawFrame();
    // The last frame as drawn (premultiplied BGRA, top-down rows): what the
    // layered window shows, for read-back.
    bool CopyFramePixels(std::string& bgra, int& width, int& height) const;

    // The first steps of a close: a blank frame, then the overlay and the game
    // hidden.
    void FadeOut();
    // No more frames, and no comments kept.
    void StopFrames();

    std::atomic<int> m_nRound{0};
    std::atomic<int> m_nFrame{0};
    std::atomic<int> m_bPaused{0};
    std::atomic<int> m_bShowComments{1};
    std::string m_strRecordMd5;
    std::wstring m_strAuthor;

protected:
    BOOL OnInitDialog() override;
    void OnClose() override;
    void OnOK() override {}
    void OnCancel() override {}
    LRESULT OnMessage(UINT msg, WPARAM w, LPARAM l, bool& handled) override;

private:
    void FollowGame();
    void NewRound(int round);
    void AddFetched(const FetchedComments& fetched);
    // Hands the memory surface to the layered window; with `dirty`, only that
    // part of the surface (window coordinates) is taken.
    void PresentFrame(HDC windowDC, const RECT& where, BYTE constantAlpha, const RECT* dirty);
    bool WriteSnapshot(const COPYDATASTRUCT& request) const;

    const PlaybackSession& m_session;
    OverlayOwner* const m_owner;
    mutable wingui::CriticalSection m_noticeLock;
    std::wstring m_strNotice;
    std::unique_ptr<CommentTimeline> m_timeline;
    RoundStarts m_roundStarts;
    std::unique_ptr<OverlayCanvas> m_canvas;
    // Where the window stood when its whole surface was last handed over; a
    // move or resize since makes the next frame hand over all of it again.
    RECT m_presentedRect = {0, 0, 0, 0};
};

}  // namespace sunvale
