#include "player/game/playback_threads.h"

#include <cstdlib>

#include "player/audio/sound_download.h"
#include "player/game/game_launch.h"
#include "player/game/game_window.h"
#include "player/game/round_recogniser.h"
#include "player/overlay/srt_dialog.h"
#include "player/playback/playback_session.h"

namespace sunvale {

const wchar_t kCoveredNotice[] = L"请不要遮挡左下角的回合信息";

namespace {

const DWORD kLaunchWaitMs = 50000;

// The session's overlay while it is open; null once its record has ended.
HWND Overlay(const PlaybackSession& session) {
    HWND overlay = session.OverlayWindow();
    return !session.m_bStop && overlay && IsWindow(overlay) ? overlay : nullptr;
}

}  // namespace

DWORD WINAPI SrtThread(LPVOID param) {
    std::shared_ptr<PlaybackSession> session = SessionOf(param);
    session->Log(L"SrtThread begin");
    if (HANDLE launch = session->LaunchThread()) WaitForSingleObject(launch, kLaunchWaitMs);
    HWND game = session->m_hGameWnd = FindGameWindow();
    HWND overlay = Overlay(*session);
    if (game && overlay) {
        RECT g;
        GetWindowRect(game, &g);
        MoveWindow(overlay, g.left, g.top, g.right - g.left, g.bottom - g.top, TRUE);
        RaiseWindow(overlay);
        ShowWindow(overlay, SW_SHOW);
        SendMessageW(overlay, WM_SRT_START, 0, 0);
        session->StartWorker(WindowTrackThread);
        session->StartWorker(RoundThread);
        // Round 0's commentary, before any round has been read.
        PostMessageW(session->MainWindow(), WM_CUE_SOUND, 0, 0);
    } else {
        // A game gone, or a playback stopped, before tracking began: only the
        // end of tracking gives the game's style back otherwise.
        RestorePlaybackStyle(*session);
    }
    session->Log(L"SrtThread end");
    return 0;
}

DWORD WINAPI WindowTrackThread(LPVOID param) {
    std::shared_ptr<PlaybackSession> session = SessionOf(param);
    const HWND mainWnd = session->MainWindow();
    bool raised = false;
    // Tracking belongs to one playback: it ends with its record, or with its
    // overlay should that close first.
    while (HWND overlay = Overlay(*session)) {
        HWND game = session->m_hGameWnd = FindGameWindow();
        if (game) {
            if (IsIconic(game)) {
                session->Log(L"播放器最小化");
                ShowWindow(overlay, SW_HIDE);
            } else if (!IsWindowVisible(overlay)) {
                ShowWindow(overlay, SW_RESTORE);
                session->Log(L"字幕恢复");
                ShowWindow(overlay, SW_SHOW);
            }
            HWND front = GetForegroundWindow();
            if (front == game) RaiseWindow(overlay);
            if (front != overlay && front != mainWnd) {
                raised = false;
            } else if (!raised) {
                // Clicking the player or the overlay brings the game and its
                // overlay forward, once per activation.
                if (IsWindow(game)) RaiseWindow(game);
                RaiseWindow(overlay);
                raised = true;
            }
        } else {
            SendMessageW(overlay, WM_CLOSE, 0, 0);
            PostMessageW(mainWnd, WM_PLAYBACK_ENDED, 0, 0);
            RaiseWindow(mainWnd);
        }
        Sleep(100);
    }
    RestorePlaybackStyle(*session);
    return 0;
}

RoundDecision DecideRound(const std::string& reading, int currentRound, int jumpRound,
                          int jumpReadings) {
    RoundDecision d;
    size_t slash = reading.find('/');
    d.covered = slash == std::string::npos;
    if (!d.covered) d.round = atoi(reading.substr(0, slash).c_str());
    if (jumpRound == -1) {
        d.newRound = !d.covered && d.round != currentRound;
    } else if (!d.covered && d.round == jumpRound) {
        // A jump holds round changes off until its target is on screen; the
        // change itself waits for the next reading.
        d.jumpReached = true;
    } else {
        d.jumpAbandoned = jumpReadings + 1 >= kJumpPatienceReadings;
    }
    return d;
}

DWORD WINAPI RoundThread(LPVOID param) {
    std::shared_ptr<PlaybackSession> session = SessionOf(param);
    int watchedJump = -1, jumpReadings = 0;
    // As for tracking: one playback's rounds only.
    while (Overlay(*session)) {
        Sleep(1000);
        if (session->m_bStop) break;
        std::string reading = RecogniseRoundFromWindow(FindGameWindow());
        HWND overlay = Overlay(*session);
        if (!overlay) break;
        int current = static_cast<int>(SendMessageW(overlay, WM_SRT_GET_ROUND, 0, 0));
        int jump = session->m_nJumpRound;
        if (jump != watchedJump) {
            watchedJump = jump;
            jumpReadings = 0;
        }
        RoundDecision d = DecideRound(reading, current, jump, jumpReadings);
        if (jump != -1) ++jumpReadings;
        if (d.covered)
            SendMessageW(overlay, WM_SRT_SET_NOTICE, 0, reinterpret_cast<LPARAM>(kCoveredNotice));
        if (d.newRound) {
            SendMessageW(overlay, WM_SRT_NEWROUND, static_cast<WPARAM>(d.round), 0);
            PostMessageW(session->MainWindow(), WM_ROUND_CHANGED, static_cast<WPARAM>(d.round),
                         reinterpret_cast<LPARAM>(overlay));
        }
        // A jump the user started meanwhile stays pending.
        if (d.jumpReached || d.jumpAbandoned) session->m_nJumpRound.compare_exchange_strong(jump, -1);
    }
    return 0;
}

}  // namespace sunvale
