// A playback's commentary sound: cues, the one open sound, and the downloads
// it starts.
#include <cstdio>
#include <memory>

#include "player/app/record_playback.h"
#include "player/audio/mp3_sound_object.h"
#include "player/audio/sound_cache.h"
#include "player/audio/sound_download.h"
#include "player/audio/sound_ring.h"
#include "player/overlay/srt_dialog.h"
#include "player/overlay/tips_dialog.h"
#include "wingui/text.h"

namespace sunvale {

namespace {

bool FileExists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::wstring RecordPlayback::SoundPathOf(int round) const {
    return SoundCachePath(m_setup.paths.configDir, m_session->RecordMd5(), round);
}

int RecordPlayback::TryPlaySound() {
    int round = m_overlay->m_nRound;
    std::wstring path = SoundPathOf(round);
    if (!FileExists(path)) return -1;
    // One sound at a time: the old one goes before the next is made.
    StopSound();
    m_pSound = std::make_unique<CDSMP3Object>();
    m_pSound->Init(m_session->MainWindow());
    m_pSound->Open(path);
    // A viewer who muted hears nothing of the new round either.
    m_pSound->SetVolume(m_bMuted ? kSilentVolume : kCommentaryVolume);
    if (m_bPlaying) m_pSound->Play();
    m_pSound->SetSpeed(m_session->m_nSpeed);
    m_nSoundPlayingRound = round;
    return 0;
}

void RecordPlayback::StopSound() {
    if (!m_pSound) return;
    m_pSound->Stop();
    m_pSound.reset();
    m_nSoundPlayingRound = -1;
}

void RecordPlayback::CueSound(WPARAM what, LPARAM round) {
    if (!HasOverlay() || !IsRecordMd5(m_session->RecordMd5())) return;
    if (what == 404) {
        // A missing sound fetched ahead changes nothing now; the round it was
        // for asks again when it begins.
        int missing = static_cast<int>(round);
        if (missing != m_overlay->m_nRound && missing != m_nWaitingRound) return;
        m_setup.host->HideTips();
        // Only the replay held for this download goes on: a viewer's pause stays.
        if (missing == m_nWaitingRound) {
            m_nWaitingRound = -1;
            if (!m_bPlaying) Resume();
        }
        return;
    }
    int current = m_overlay->m_nRound;
    // A second cue for the round whose sound plays (two downloads of it ended)
    // starts nothing.
    if (m_pSound && m_nSoundPlayingRound == current) return;
    if (TryPlaySound() != 0) {
        // Whose pause it is decides who may resume: a viewer's pause stays.
        if (m_bPlaying || m_nWaitingRound != -1) {
            if (m_bPlaying) Pause();
            m_nWaitingRound = current;
        }
        HWND tips = m_setup.host->TipsWindow();
        PostMessageW(tips, WM_TIPS_PROGRESS, 0, 0);
        ShowWindow(tips, SW_SHOWNOACTIVATE);
        StartSoundThread(current);
        return;
    }
    m_setup.host->HideTips();
    if (m_nWaitingRound != -1) {
        m_nWaitingRound = -1;
        if (!m_bPlaying) Resume();
    }
    // Fetch ahead, unless the next round is at hand already.
    if (!FileExists(SoundPathOf(current + 1))) StartSoundThread(current + 1);
}

void RecordPlayback::StartSoundThread(int round) {
    std::wstring path = SoundPathOf(round);
    // A download of the same file in flight (a fetch ahead of the round that
    // has now begun, or one of an earlier playback of the same record) is
    // waited for, never doubled: both would write one file.
    if (!m_setup.soundFetches->insert(path).second) return;
    auto job = std::make_unique<SoundJob>();
    job->mainWnd = m_session->MainWindow();
    job->tipsWnd = m_setup.host->TipsWindow();
    job->overlay = m_overlay->hwnd();
    job->url = SoundUrl(m_setup.soundServer, m_session->RecordMd5(), round);
    job->cacheRoot = m_setup.paths.TempSoundDir();
    job->cacheDir = SoundCacheDir(m_setup.paths.configDir, m_session->RecordMd5());
    job->cachePath = path;
    job->round = round;
    // Its playback's stop flag: closing the record ends its downloads, and
    // nothing else (a record download, a later cue) touches it.
    job->cancel = std::shared_ptr<const std::atomic<int>>(m_session, &m_session->m_bStop);
    HANDLE thread = CreateThread(nullptr, 0, SoundThread, job.get(), 0, nullptr);
    if (!thread) {
        m_setup.soundFetches->erase(path);
        return;
    }
    job.release();
    m_session->AdoptThread(thread);
}

void RecordPlayback::OnSoundFetched(const SoundFetch& fetch) {
    if (!HasOverlay()) return;
    if (m_overlay->hwnd() != fetch.overlay) {
        // A download of an earlier playback ends quietly. The same record
        // played again may have waited on it instead of starting its own: that
        // round asks again, and finds the file or fetches it now.
        if (m_nWaitingRound != -1 && SoundPathOf(m_nWaitingRound) == fetch.cachePath) CueSound(0, 0);
        return;
    }
    if (fetch.outcome == SoundFetch::Missing) {
        CueSound(404, fetch.round);
    } else if (fetch.outcome == SoundFetch::Cached && fetch.round == m_overlay->m_nRound) {
        // A sound fetched ahead waits in the cache for its round's cue.
        CueSound(0, 0);
    }
}

std::string RecordPlayback::SoundState() const {
    if (!m_pSound) return "none\n";
    char line[160];
    snprintf(line, sizeof line, "round=%d frequency=%lu volume=%ld playing=%d ended=%d flags=0x%lx\n",
             m_nSoundPlayingRound, static_cast<unsigned long>(m_pSound->GetFrequency()), m_pSound->GetVolume(),
             m_pSound->IsPlaying() ? 1 : 0, m_pSound->HasEnded() ? 1 : 0,
             static_cast<unsigned long>(m_pSound->GetBufferFlags()));
    return line;
}

}  // namespace sunvale
