// The commands of the main window's control strip.
#include <windows.h>

#include <algorithm>
#include <commdlg.h>

#include "player/app/main_dialog.h"
#include "player/audio/mp3_sound_object.h"
#include "player/audio/sound_ring.h"
#include "player/game/game_window.h"
#include "player/game/speed_model.h"
#include "player/overlay/comment_timeline.h"
#include "player/overlay/srt_dialog.h"
#include "player/res/resource.h"
#include "player/widgets/set_round_dialog.h"
#include "wingui/text.h"

namespace sunvale {

void CSunvalePlayerDlg::OnPlayPause() {
    if (!m_hPlayThread) {
        ChooseAndOpenRecord();
        return;
    }
    // The viewer takes the replay over from a sound download that held it.
    m_nWaitingRound = -1;
    if (m_bPlaying) Pause();
    else Resume();
}

void CSunvalePlayerDlg::Pause() {
    if (HWND game = m_pGameWnd = FindGameWindow()) PostMessageW(game, WM_GAME_CONTROL, kGameSpeed, 0);
    m_bPlaying = 0;
    if (HasOverlay()) m_pSrtDlg->m_bPaused = 1;
    if (m_pSound) m_pSound->Pause();
}

void CSunvalePlayerDlg::Resume() {
    if (HWND game = m_pGameWnd = FindGameWindow())
        PostMessageW(game, WM_GAME_CONTROL, kGameSpeed, kResumeSpeedParam);
    m_bPlaying = 1;
    if (HasOverlay()) m_pSrtDlg->m_bPaused = 0;
    if (m_pSound) m_pSound->Play();
}

bool CSunvalePlayerDlg::HasOverlay() const { return m_pSrtDlg && m_pSrtDlg->IsWindow(); }

void CSunvalePlayerDlg::AdoptThread(HANDLE thread) {
    wingui::Lock lock(m_threadsLock);
    // Handles of finished workers go, so a long session does not gather them;
    // the current launch's stays while the overlay's start may wait on it.
    HANDLE current = m_hPlayThread;
    m_threads.erase(std::remove_if(m_threads.begin(), m_threads.end(),
                                   [current](const wingui::UniqueHandle& h) {
                                       return h.Get() != current && WaitForSingleObject(h.Get(), 0) == WAIT_OBJECT_0;
                                   }),
                    m_threads.end());
    m_threads.emplace_back(thread);
}

wingui::UniqueHandle CSunvalePlayerDlg::CopyPlayThreadHandle() {
    wingui::Lock lock(m_threadsLock);
    HANDLE copy = nullptr;
    if (HANDLE play = m_hPlayThread)
        DuplicateHandle(GetCurrentProcess(), play, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0);
    return wingui::UniqueHandle(copy);
}

void CSunvalePlayerDlg::OnStop() {
    if (!HasOverlay()) {
        ShowOpenRecordFirst();
        return;
    }
    SendMessageW(m_pSrtDlg->hwnd(), WM_CLOSE, 0, 0);
    ShowPlayButtonStopped();
}

void CSunvalePlayerDlg::OnFaster() { ChangeSpeed(+1); }
void CSunvalePlayerDlg::OnSlower() { ChangeSpeed(-1); }

void CSunvalePlayerDlg::ChangeSpeed(int delta) {
    HWND game = m_pGameWnd = FindGameWindow();
    if (!game) {
        ShowOpenRecordFirst();
        return;
    }
    // A game started outside the player has no overlay: treat it as not paused.
    bool paused = HasOverlay() && m_pSrtDlg->m_bPaused;
    SpeedChange change = delta > 0 ? Faster(m_nSpeed, paused) : Slower(m_nSpeed, paused);
    if (!change.changed) return;
    if (change.gameParam) SendMessageW(game, WM_GAME_CONTROL, kGameSpeed, *change.gameParam);
    m_nSpeed = change.step;
    if (m_pSound) m_pSound->SetSpeed(change.step);
    if (HasOverlay()) {
        m_pSrtDlg->SetNotice(L"播放速度:" + std::to_wstring(change.step));
    }
}

void CSunvalePlayerDlg::OnJump() {
    CSetRoundDlg dialog;
    dialog.m_nRound = -1;
    if (dialog.DoModal(hwnd()) != IDOK || dialog.m_nRound < 0) return;
    HWND game = m_pGameWnd = FindGameWindow();
    if (!game) {
        ShowOpenRecordFirst();
        return;
    }
    PostMessageW(game, WM_GAME_CONTROL, kGameJump, dialog.m_nRound);
    m_nJumpRound = dialog.m_nRound;
}

void CSunvalePlayerDlg::OnMute() {
    if (!HasOverlay()) ShowOpenRecordFirst();
    if (HasOverlay() && m_pSound) {
        m_bMuted = !m_bMuted;
        m_pSound->SetVolume(m_bMuted ? kSilentVolume : kCommentaryVolume);
    }
    // Without a sound there is nothing to toggle: the button shows the state
    // that the next sound will start in.
    if (CGdipButton* mute = Button(IDC_MUTE)) mute->SetToggleState(HasOverlay() && m_bMuted ? 1 : 0);
    InvalidateRect(Item(IDC_MUTE), nullptr, FALSE);
}

void CSunvalePlayerDlg::OnToggleComments() {
    Log("enter buttoncheck");
    if (!HasOverlay()) {
        ShowOpenRecordFirst();
        if (CGdipButton* button = Button(IDC_COMMENTS)) button->SetToggleState(0);
        InvalidateRect(Item(IDC_COMMENTS), nullptr, FALSE);
    } else {
        m_bShowComments = !m_bShowComments;
        m_pSrtDlg->m_bShowComments = m_bShowComments.load();
    }
    Log("leave buttoncheck");
}

void CSunvalePlayerDlg::OnOpen() { ChooseAndOpenRecord(); }

void CSunvalePlayerDlg::ChooseAndOpenRecord() {
    wchar_t file[MAX_PATH * 8] = {0};
    // One filter whose label ends with a blank; the string ends with a blank too.
    wchar_t filter[] = L"(*.dmhw;*.mhw) \0*.dmhw;*.mhw\0\0";
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd();
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = static_cast<DWORD>(sizeof file / sizeof file[0]);
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_ALLOWMULTISELECT | OFN_EXPLORER;
    if (!GetOpenFileNameW(&ofn)) {
        ShowPlayButtonStopped();
        return;
    }
    // With several files chosen the buffer starts with their folder alone,
    // which the opening rejects as not a record.
    OpenRecord(file);
}

void CSunvalePlayerDlg::OnSetName() {
    if (m_dlgSetName.DoModal(hwnd()) != IDOK) return;
    m_strUserName = m_dlgSetName.GetName();
    ApplyNamePrefix();
}

void CSunvalePlayerDlg::ApplyNamePrefix() {
    std::wstring text = wingui::WindowText(m_editComment);
    size_t colon = text.find(L':');
    // Text before the first colon is an old name; a leading colon is never cut.
    std::wstring rest = (colon != std::wstring::npos && colon > 0) ? text.substr(colon + 1) : text;
    if (m_strUserName.empty()) {
        SetWindowTextW(m_editComment, rest.c_str());
        return;
    }
    SetWindowTextW(m_editComment, (m_strUserName + L":" + rest).c_str());
    WPARAM caret = m_strUserName.size() + 1;
    SendMessageW(m_editComment, EM_SETSEL, caret, caret);
    SendMessageW(m_editComment, EM_SCROLLCARET, 0, 0);
}

void CSunvalePlayerDlg::OnSendComment() {
    Log("enter button6");
    std::wstring sent;
    if (!(m_pGameWnd = FindGameWindow()) || !HasOverlay()) {
        ShowOpenRecordFirst();
    } else {
        std::wstring text = wingui::WindowText(m_editComment);
        if (GetTickCount() - m_dwLastPost < 5000) {
            wingui::ShowMessage(hwnd(), L"评论间隔不能超过5秒");
            return;
        }
        if (text.size() < 2) {
            wingui::ShowMessage(hwnd(), L"评论长度小于2，请认真评论！");
            return;
        }
        CommentItem* item = m_pSrtDlg->AddOwnComment(text);
        m_postQueue.Push(QueuedComment{item->text, item->timeKey, m_pSession});
        sent = text;
    }
    SetWindowTextW(m_editComment, L"");
    ApplyNamePrefix();
    m_dwLastPost = GetTickCount();
    Log(L"enter button6 " + sent);
}

void CSunvalePlayerDlg::Shutdown() {
    StopSound();
    ShowWindow(hwnd(), SW_HIDE);
    m_bClosing = 1;
    Sleep(200);
    // Comments still queued get one attempt each while the service answers;
    // what is left then is given up, and the viewer is told once.
    if (m_postQueue.Size() > 0) m_postQueue.WaitWorkerDone(kPostCloseWaitMs);
    if (m_postQueue.DropAll() > 0) wingui::ShowMessage(hwnd(), L"异常");
    if (m_pSrtDlg) {
        if (HasOverlay()) {
            SendMessageW(m_pSrtDlg->hwnd(), WM_CLOSE, 0, 0);
            ShowPlayButtonStopped();
        }
        delete m_pSrtDlg;
        m_pSrtDlg = nullptr;
    }
    if (m_pSession) m_pSession->m_bStop = 1;
    // Requests in flight end first: none uses a connection being closed.
    m_pHttpConnection->Close();
}

}  // namespace sunvale
