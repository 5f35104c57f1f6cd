// The commands of the main window's control strip.
#include <windows.h>

#include <commdlg.h>

#include "player/app/main_dialog.h"
#include "player/game/game_window.h"
#include "player/game/speed_model.h"
#include "player/res/resource.h"
#include "player/widgets/set_round_dialog.h"
#include "wingui/text.h"

namespace sunvale {

void CSunvalePlayerDlg::OnPlayPause() {
    if (!m_pPlayback || !m_pPlayback->IsOpen()) {
        ChooseAndOpenRecord();
        return;
    }
    m_pPlayback->TakeOverFromDownload();
    if (m_pPlayback->Playing()) m_pPlayback->Pause();
    else m_pPlayback->Resume();
}

bool CSunvalePlayerDlg::HasOverlay() const { return m_pPlayback && m_pPlayback->HasOverlay(); }

void CSunvalePlayerDlg::AdoptThread(HANDLE thread) {
    wingui::Lock lock(m_threadsLock);
    wingui::AdoptThread(m_threads, thread);
}

void CSunvalePlayerDlg::OnStop() {
    if (!HasOverlay()) {
        ShowOpenRecordFirst();
        return;
    }
    m_pPlayback->Close();
    ShowPlayButtonStopped();
}

void CSunvalePlayerDlg::OnFaster() { ChangeSpeed(+1); }
void CSunvalePlayerDlg::OnSlower() { ChangeSpeed(-1); }

void CSunvalePlayerDlg::ChangeSpeed(int delta) {
    HWND game = FindGameWindow();
    if (!game) {
        ShowOpenRecordFirst();
        return;
    }
    // A game started outside the player has no overlay: treat it as not paused.
    bool paused = HasOverlay() && m_pPlayback->Paused();
    SpeedChange change = delta > 0 ? Faster(m_nSpeed, paused) : Slower(m_nSpeed, paused);
    if (!change.changed) return;
    if (change.gameParam) SendMessageW(game, WM_GAME_CONTROL, kGameSpeed, *change.gameParam);
    m_nSpeed = change.step;
    if (m_pPlayback) {
        m_pPlayback->SetSpeed(change.step);
        m_pPlayback->SetNotice(L"播放速度:" + std::to_wstring(change.step));
    }
}

void CSunvalePlayerDlg::OnJump() {
    CSetRoundDlg dialog;
    dialog.m_nRound = -1;
    if (dialog.DoModal(hwnd()) != IDOK || dialog.m_nRound < 0) return;
    HWND game = FindGameWindow();
    if (!game) {
        ShowOpenRecordFirst();
        return;
    }
    PostMessageW(game, WM_GAME_CONTROL, kGameJump, dialog.m_nRound);
    if (m_pPlayback) m_pPlayback->JumpTo(dialog.m_nRound);
}

void CSunvalePlayerDlg::OnMute() {
    if (!HasOverlay()) ShowOpenRecordFirst();
    if (HasOverlay() && m_pPlayback->HasSound()) {
        m_bMuted = !m_bMuted;
        m_pPlayback->SetMuted(m_bMuted);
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
        m_pPlayback->ShowComments(m_bShowComments);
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
    if (!FindGameWindow() || !HasOverlay()) {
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
        m_pPlayback->PostComment(text);
        sent = text;
    }
    SetWindowTextW(m_editComment, L"");
    ApplyNamePrefix();
    m_dwLastPost = GetTickCount();
    Log(L"enter button6 " + sent);
}

void CSunvalePlayerDlg::Shutdown() {
    if (m_pPlayback) m_pPlayback->StopSound();
    ShowWindow(hwnd(), SW_HIDE);
    m_bClosing = 1;
    // Launches still waiting for their game leave it alone from now on.
    if (m_pPlayback) m_pPlayback->Session()->m_bPlayerClosing = 1;
    for (const std::shared_ptr<PlaybackSession>& session : m_endedSessions) session->m_bPlayerClosing = 1;
    Sleep(200);
    // Comments still queued get one attempt each while the service answers;
    // what is left then is given up, and the viewer is told once.
    if (m_postQueue.Size() > 0) m_postQueue.WaitWorkerDone(kPostCloseWaitMs);
    if (m_postQueue.DropAll() > 0) wingui::ShowMessage(hwnd(), L"异常");
    if (HasOverlay()) {
        m_pPlayback->Close();
        ShowPlayButtonStopped();
    }
    EndPlayback();
    // Requests in flight end first: none uses a connection being closed.
    m_pHttpConnection->Close();
}

}  // namespace sunvale
