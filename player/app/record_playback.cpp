#include "player/app/record_playback.h"

#include "player/audio/mp3_sound_object.h"
#include "player/game/game_launch.h"
#include "player/game/game_window.h"
#include "player/game/playback_threads.h"
#include "player/game/speed_model.h"
#include "player/net/comment_service.h"
#include "player/net/post_queue.h"
#include "player/res/resource.h"

namespace sunvale {

namespace {

const int kPostWaitSeconds = 5;

}  // namespace

RecordPlayback::RecordPlayback(Setup setup)
    : m_setup(std::move(setup)), m_session(MakePlaybackSession(m_setup.session)), m_bMuted(m_setup.muted) {}

RecordPlayback::~RecordPlayback() {
    StopSound();
    Finish();
}

void RecordPlayback::Open(const std::wstring& author) {
    m_overlay.reset(new CSrtDlg(*m_session, this, m_setup.showComments));
    m_overlay->Create(m_session->MainWindow());
    m_overlay->m_strRecordMd5 = m_session->RecordMd5();
    m_overlay->m_strAuthor = author;
    m_session->SetOverlayWindow(m_overlay->hwnd());
    StartCommentFetch(0);
}

void RecordPlayback::Launch() {
    m_session->StartLaunch(PlayThread);
    m_bOpen = true;
    m_bPlaying = true;
    m_session->StartWorker(SrtThread);
    m_overlay->m_bPaused = 0;
}

void RecordPlayback::Close() {
    if (HasOverlay()) SendMessageW(m_overlay->hwnd(), WM_CLOSE, 0, 0);
}

bool RecordPlayback::HasOverlay() const { return m_overlay && m_overlay->IsWindow(); }

HWND RecordPlayback::OverlayWindow() const { return m_overlay ? m_overlay->hwnd() : nullptr; }

bool RecordPlayback::Paused() const { return HasOverlay() && m_overlay->m_bPaused; }

void RecordPlayback::Pause() {
    if (HWND game = m_session->m_hGameWnd = FindGameWindow()) PostMessageW(game, WM_GAME_CONTROL, kGameSpeed, 0);
    m_bPlaying = false;
    if (HasOverlay()) m_overlay->m_bPaused = 1;
    if (m_pSound) m_pSound->Pause();
}

void RecordPlayback::Resume() {
    if (HWND game = m_session->m_hGameWnd = FindGameWindow())
        PostMessageW(game, WM_GAME_CONTROL, kGameSpeed, kResumeSpeedParam);
    m_bPlaying = true;
    if (HasOverlay()) m_overlay->m_bPaused = 0;
    if (m_pSound) m_pSound->Play();
}

void RecordPlayback::SetSpeed(int step) {
    m_session->m_nSpeed = step;
    if (m_pSound) m_pSound->SetSpeed(step);
}

void RecordPlayback::SetNotice(const std::wstring& text) {
    if (HasOverlay()) m_overlay->SetNotice(text);
}

void RecordPlayback::SetMuted(bool muted) {
    m_bMuted = muted;
    if (m_pSound) m_pSound->SetVolume(m_bMuted ? kSilentVolume : kCommentaryVolume);
}

void RecordPlayback::ShowComments(bool show) {
    if (HasOverlay()) m_overlay->m_bShowComments = show ? 1 : 0;
}

void RecordPlayback::PostComment(const std::wstring& text) {
    CommentItem* item = m_overlay->AddOwnComment(text);
    m_setup.posts->Push(QueuedComment{item->text, item->timeKey, m_session});
}

void RecordPlayback::OnRoundChanged(int round) {
    m_session->m_nRound = round;
    StartCommentFetch(round);
    StopSound();
    CueSound(0, 0);
}

void RecordPlayback::StartCommentFetch(int round) {
    if (!HasOverlay()) return;
    auto* fetch = new CommentFetch{m_setup.connection, m_session, round, m_overlay->RoundSerial()};
    HANDLE thread = CreateThread(nullptr, 0, FetchCommentsThread, fetch, 0, nullptr);
    if (!thread) {
        delete fetch;
        return;
    }
    m_session->AdoptThread(thread);
}

void RecordPlayback::OnOverlayClose() {
    if (m_overlay->m_bPaused) Resume();
    m_overlay->FadeOut();
    // Tracking, round reading, the sound downloads and the comment fetches of
    // this record end with it; a record download is not its to stop.
    m_session->m_bStop = 1;
    Sleep(1000);
    // Give own comments still waiting a few seconds to be posted before the game
    // goes. The queue holds copies, so none depends on the timeline freed below,
    // and an unreachable comment service must not hold the player up for ever.
    for (int waited = 0; m_setup.posts->Size() > 0 && waited < kPostWaitSeconds; ++waited) Sleep(1000);
    m_overlay->StopFrames();
    StopSound();
    // No download holds anything any more: its window would tell of one.
    m_setup.host->HideTips();
    if (HWND game = FindGameWindow()) SendMessageW(game, WM_CLOSE, 0, 0);
    Finish();
    SetDlgItemTextW(m_session->MainWindow(), IDC_PLAY, L"播放");
    // The window goes with its close; the object goes with its playback.
    m_overlay->DestroyWindow();
}

void RecordPlayback::Finish() {
    m_bOpen = false;
    if (m_bEnded) return;
    m_bEnded = true;
    m_session->m_bStop = 1;
    RestorePlaybackStyle(*m_session);
}

}  // namespace sunvale
