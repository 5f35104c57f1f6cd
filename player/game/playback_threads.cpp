#include "player/game/playback_threads.h"

#include <cstdlib>

#include "player/app/main_dialog.h"
#include "player/audio/sound_download.h"
#include "player/game/game_launch.h"
#include "player/game/game_window.h"
#include "player/game/round_recogniser.h"
#include "player/overlay/srt_dialog.h"

namespace sunvale {

const wchar_t kCoveredNotice[] = L"请不要遮挡左下角的回合信息";

namespace {

const DWORD kLaunchWaitMs = 50000;

HWND Overlay(CSunvalePlayerDlg* dlg) {
    HWND overlay = dlg->m_hOverlayWnd;
    return overlay && IsWindow(overlay) ? overlay : nullptr;
}

}  // namespace

DWORD WINAPI SrtThread(LPVOID param) {
    auto* dlg = static_cast<CSunvalePlayerDlg*>(param);
    dlg->Log("SrtThread begin");
    HWND overlay = dlg->m_hOverlayWnd;
    if (wingui::UniqueHandle play = dlg->CopyPlayThreadHandle()) WaitForSingleObject(play.Get(), kLaunchWaitMs);
    HWND game = dlg->m_pGameWnd = FindGameWindow();
    if (game && overlay && IsWindow(overlay) && dlg->m_hOverlayWnd == overlay) {
        RECT g;
        GetWindowRect(game, &g);
        MoveWindow(overlay, g.left, g.top, g.right - g.left, g.bottom - g.top, TRUE);
        RaiseWindow(overlay);
        ShowWindow(overlay, SW_SHOW);
        SendMessageW(overlay, WM_SRT_START, 0, 0);
        dlg->m_bTrackStop = 0;
        dlg->AdoptThread(CreateThread(nullptr, 0, WindowTrackThread, dlg, 0, nullptr));
        dlg->m_bRoundStop = 0;
        dlg->AdoptThread(CreateThread(nullptr, 0, RoundThread, dlg, 0, nullptr));
        // Round 0's commentary, before any round has been read.
        PostMessageW(dlg->hwnd(), WM_CUE_SOUND, 0, 0);
    } else if (dlg->m_hOverlayWnd == overlay || !dlg->m_hOverlayWnd) {
        // A game gone, or a playback stopped, before tracking began: only the
        // end of tracking restores the game's style, so it is done here unless
        // a newer playback has taken the style over.
        RestorePlaybackStyle(dlg, dlg->m_strGamePath);
    }
    dlg->Log("SrtThread end");
    return 0;
}

DWORD WINAPI WindowTrackThread(LPVOID param) {
    auto* dlg = static_cast<CSunvalePlayerDlg*>(param);
    std::wstring gamePath = dlg->m_strGamePath;
    // Tracking belongs to one playback: should its overlay close before the
    // stop flag was raised for this thread, it ends with it.
    HWND mine = Overlay(dlg);
    bool raised = false;
    while (!dlg->m_bTrackStop) {
        HWND game = dlg->m_pGameWnd = FindGameWindow();
        HWND overlay = Overlay(dlg);
        if (!overlay || overlay != mine) break;
        if (game) {
            if (IsIconic(game)) {
                dlg->Log(L"播放器最小化");
                ShowWindow(overlay, SW_HIDE);
            } else if (!IsWindowVisible(overlay)) {
                ShowWindow(overlay, SW_RESTORE);
                dlg->Log(L"字幕恢复");
                ShowWindow(overlay, SW_SHOW);
            }
            HWND front = GetForegroundWindow();
            if (front == game) RaiseWindow(overlay);
            if (front != overlay && front != dlg->hwnd()) {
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
            PostMessageW(dlg->hwnd(), WM_PLAYBACK_ENDED, 0, 0);
            RaiseWindow(dlg->hwnd());
        }
        Sleep(100);
    }
    // A newer playback that has taken the style over restores it itself.
    HWND now = dlg->m_hOverlayWnd;
    if (!now || now == mine) RestorePlaybackStyle(dlg, gamePath);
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
    auto* dlg = static_cast<CSunvalePlayerDlg*>(param);
    dlg->m_nJumpRound = -1;
    int watchedJump = -1, jumpReadings = 0;
    HWND mine = Overlay(dlg);  // as for tracking: one playback's rounds only
    while (!dlg->m_bRoundStop) {
        Sleep(1000);
        if (dlg->m_bRoundStop) break;
        std::string reading = RecogniseRoundFromWindow(FindGameWindow());
        HWND overlay = Overlay(dlg);
        if (!overlay || overlay != mine) break;
        int current = static_cast<int>(SendMessageW(overlay, WM_SRT_GET_ROUND, 0, 0));
        int jump = dlg->m_nJumpRound;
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
            PostMessageW(dlg->hwnd(), WM_ROUND_CHANGED, static_cast<WPARAM>(d.round),
                         reinterpret_cast<LPARAM>(overlay));
        }
        // A jump the user started meanwhile stays pending.
        if (d.jumpReached || d.jumpAbandoned) dlg->m_nJumpRound.compare_exchange_strong(jump, -1);
    }
    return 0;
}

}  // namespace sunvale
