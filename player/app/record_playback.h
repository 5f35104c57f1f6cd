// One opened record, from its opening to its end: the overlay, the game it
// launches and the game's style, the launch, tracking and round-reading
// threads (through its PlaybackSession, which they share), the record's
// commentary sound and its downloads, its comment fetches and the comments
// posted on it. The main window creates one per opened record and commands
// it; its end (the overlay's close: stop, the game gone, the next record, the
// player's close) or its destruction stops its workers and gives the game's
// style back, once.
#pragma once
#include <windows.h>

#include <memory>
#include <set>
#include <string>

#include "player/app/app_paths.h"
#include "player/overlay/srt_dialog.h"
#include "player/playback/playback_session.h"

namespace sunvale {

class CDSMP3Object;
class CommentConnection;
class PostQueue;
struct SoundFetch;

// Diagnostic query: a WM_COPYDATA to the main window with this dwData and a
// NUL-terminated GBK file path as data makes it write there, as one line
// "current=C earlier=E", how many workers of the current record and of
// records ended before it are still running. Returns 1 when written.
const ULONG_PTR kPlaybackWorkersCopyData = 0x504B5752;  // 'PKWR'

// What a playback asks of the main window it plays under (user-interface
// thread only).
class PlaybackHost {
public:
    // The download tips window, created at its first use.
    virtual HWND TipsWindow() = 0;
    virtual void HideTips() = 0;

protected:
    ~PlaybackHost() = default;
};

class RecordPlayback : private OverlayOwner {
public:
    struct Setup {
        PlaybackSession::Setup session;
        PlaybackHost* host = nullptr;
        AppPaths paths;
        std::wstring soundServer;  // scheme, host and port, no trailing "/"
        std::shared_ptr<CommentConnection> connection;
        PostQueue* posts = nullptr;  // the player's, which outlives every record
        // Cache files being downloaded for any record, so one is never
        // fetched twice at once (user-interface thread only).
        std::set<std::wstring>* soundFetches = nullptr;
        bool showComments = true;
        bool muted = false;
    };
    explicit RecordPlayback(Setup setup);
    // Ends the record as its close would, without waiting for its workers:
    // they end on their own, holding their session.
    ~RecordPlayback();
    RecordPlayback(const RecordPlayback&) = delete;
    RecordPlayback& operator=(const RecordPlayback&) = delete;

    // Creates the overlay and asks for round 0's comments.
    void Open(const std::wstring& author);
    // Launches the game and starts laying the overlay over it.
    void Launch();
    // Closes the overlay, which ends the record.
    void Close();

    const std::shared_ptr<PlaybackSession>& Session() const { return m_session; }
    // From Launch until the overlay's close.
    bool IsOpen() const { return m_bOpen; }
    bool HasOverlay() const;
    HWND OverlayWindow() const;

    // The viewer's commands.
    bool Playing() const { return m_bPlaying; }
    bool Paused() const;
    void Pause();
    void Resume();
    // The viewer takes the replay over from a sound download that held it.
    void TakeOverFromDownload() { m_nWaitingRound = -1; }
    void SetSpeed(int step);
    void SetNotice(const std::wstring& text);
    bool HasSound() const { return m_pSound != nullptr; }
    void SetMuted(bool muted);
    void ShowComments(bool show);
    void JumpTo(int round) { m_session->m_nJumpRound = round; }
    // Shows the viewer's comment at once and queues it for posting under
    // this record.
    void PostComment(const std::wstring& text);

    // Reports of the workers, as the main window receives them.
    void OnRoundChanged(int round);
    // WM_CUE_SOUND: wParam 0 cues the current round, 404 tells that round
    // lParam has no sound.
    void CueSound(WPARAM what, LPARAM round);
    void OnSoundFetched(const SoundFetch& fetch);
    void StopSound();
    // The open sound's state for the sound state query.
    std::string SoundState() const;

private:
    void OnOverlayClose() override;
    void StartCommentFetch(int round);
    // The cached sound of the current round started (0) or not cached (-1).
    int TryPlaySound();
    std::wstring SoundPathOf(int round) const;
    void StartSoundThread(int round);
    void Finish();

    const Setup m_setup;
    std::shared_ptr<PlaybackSession> m_session;
    std::unique_ptr<CSrtDlg> m_overlay;
    bool m_bOpen = false;
    bool m_bEnded = false;
    bool m_bPlaying = false;
    bool m_bMuted;
    // The one open sound, and the round it is for.
    std::unique_ptr<CDSMP3Object> m_pSound;
    int m_nSoundPlayingRound = -1;
    // The round whose sound download holds the replay paused; -1 when none does.
    int m_nWaitingRound = -1;
};

}  // namespace sunvale
