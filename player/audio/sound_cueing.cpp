// The main window's side of the commentary sound: cues, the one open sound,
// and the downloads it starts.
#include "player/audio/sound_cueing.h"

#include <cstdio>
#include <memory>

#include "player/app/main_dialog.h"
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

std::wstring CSunvalePlayerDlg::SoundPathOf(int round) const {
    return SoundCachePath(m_paths.configDir, m_pSrtDlg->m_strRecordMd5, round);
}

int CSunvalePlayerDlg::TryPlaySound() {
    int round = m_pSrtDlg->m_nRound;
    std::wstring path = SoundPathOf(round);
    if (!FileExists(path)) return -1;
    // One sound at a time: the old one goes before the next is made.
    StopSound();
    m_pSound = std::make_unique<CDSMP3Object>();
    m_pSound->Init(hwnd());
    m_pSound->Open(path);
    // A viewer who muted hears nothing of the new round either.
    m_pSound->SetVolume(m_bMuted ? kSilentVolume : kCommentaryVolume);
    if (m_bPlaying) m_pSound->Play();
    m_pSound->SetSpeed(m_nSpeed);
    m_nSoundPlayingRound = round;
    return 0;
}

void CSunvalePlayerDlg::StopSound() {
    if (!m_pSound) return;
    m_pSound->Stop();
    m_pSound.reset();
    m_nSoundPlayingRound = -1;
}

void CSunvalePlayerDlg::CueSound(WPARAM what, LPARAM round) {
    if (!HasOverlay() || !IsRecordMd5(m_pSrtDlg->m_strRecordMd5)) return;
    if (what == 404) {
        // A missing sound fetched ahead changes nothing now; the round it was
        // for asks again when it begins.
        int missing = static_cast<int>(round);
        if (missing != m_pSrtDlg->m_nRound && missing != m_nWaitingRound) return;
        HideTips();
        // Only the replay held for this download goes on: a viewer's pause stays.
        if (missing == m_nWaitingRound) {
            m_nWaitingRound = -1;
            if (!m_bPlaying) Resume();
        }
        return;
    }
    int current = m_pSrtDlg->m_nRound;
    // A second cue for the round whose sound plays (two downloads of it ended)
    // starts nothing.
    if (m_pSound && m_nSoundPlayingRound == current) return;
    if (TryPlaySound() != 0) {
        // Whose pause it is decides who may resume: a viewer's pause stays.
        if (m_bPlaying || m_nWaitingRound != -1) {
            if (m_bPlaying) Pause();
            m_nWaitingRound = current;
        }
        PostMessageW(TipsWindow(), WM_TIPS_PROGRESS, 0, 0);
        ShowWindow(TipsWindow(), SW_SHOWNOACTIVATE);
        m_nSoundRound = current;
        StartSoundThread(current);
        return;
    }
    HideTips();
    if (m_nWaitingRound != -1) {
        m_nWaitingRound = -1;
        if (!m_bPlaying) Resume();
    }
    // Fetch ahead, unless the next round is at hand already.
    m_nSoundRound = current + 1;
    if (!FileExists(SoundPathOf(current + 1))) StartSoundThread(current + 1);
}

void CSunvalePlayerDlg::StartSoundThread(int round) {
    std::wstring path = SoundPathOf(round);
    // A download of the same file in flight (a fetch ahead of the round that
    // has now begun) is waited for, never doubled: both would write one file.
    if (!m_soundFetches.insert(path).second) return;
    auto job = std::make_unique<SoundJob>();
    job->mainWnd = hwnd();
    job->tipsWnd = TipsWindow();
    job->overlay = m_pSrtDlg->hwnd();
    job->url = SoundUrl(wingui::Utf8ToWide(m_servers.sound), m_pSrtDlg->m_strRecordMd5, round);
    job->cacheRoot = m_paths.TempSoundDir();
    job->cacheDir = SoundCacheDir(m_paths.configDir, m_pSrtDlg->m_strRecordMd5);
    job->cachePath = path;
    job->round = round;
    // Its playback's stop flag: closing the record ends its downloads, and
    // nothing else (a record download, a later cue) touches it.
    job->cancel = std::shared_ptr<const std::atomic<int>>(m_pSession, &m_pSession->m_bStop);
    HANDLE thread = CreateThread(nullptr, 0, SoundThread, job.get(), 0, nullptr);
    if (!thread) {
        m_soundFetches.erase(path);
        return;
    }
    job.release();
    AdoptThread(thread);
}

void CSunvalePlayerDlg::OnSoundFetched(const SoundFetch& fetch) {
    m_soundFetches.erase(fetch.cachePath);
    if (!HasOverlay()) return;
    if (m_pSrtDlg->hwnd() != fetch.overlay) {
        // A download of an earlier playback ends quietly. The same record
        // played again may have waited on it instead of starting its own: that
        // round asks again, and finds the file or fetches it now.
        if (m_nWaitingRound != -1 && SoundPathOf(m_nWaitingRound) == fetch.cachePath) CueSound(0, 0);
        return;
    }
    if (fetch.outcome == SoundFetch::Missing) {
        CueSound(404, fetch.round);
    } else if (fetch.outcome == SoundFetch::Cached && fetch.round == m_pSrtDlg->m_nRound) {
        // A sound fetched ahead waits in the cache for its round's cue.
        CueSound(0, 0);
    }
}

bool CSunvalePlayerDlg::WriteSoundState(const COPYDATASTRUCT& request) {
    if (!request.lpData || request.cbData == 0) return false;
    std::string path(static_cast<const char*>(request.lpData), request.cbData);
    path = path.c_str();
    char line[160];
    if (m_pSound) {
        snprintf(line, sizeof line, "round=%d frequency=%lu volume=%ld playing=%d ended=%d flags=0x%lx\n",
                 m_nSoundPlayingRound, static_cast<unsigned long>(m_pSound->GetFrequency()),
                 m_pSound->GetVolume(), m_pSound->IsPlaying() ? 1 : 0, m_pSound->HasEnded() ? 1 : 0,
                 static_cast<unsigned long>(m_pSound->GetBufferFlags()));
    } else {
        snprintf(line, sizeof line, "none\n");
    }
    wingui::UniqueHandle file(
        CreateFileW(wingui::GbkToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) return false;
    DWORD length = static_cast<DWORD>(strlen(line)), written = 0;
    return WriteFile(file.Get(), line, length, &written, nullptr) && written == length;
}

}  // namespace sunvale
