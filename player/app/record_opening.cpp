// Opening a record: WorkSpace prepared, the record playing ended, a new
// playback.
#include <algorithm>

#include "player/app/main_dialog.h"
#include "player/records/record_file.h"
#include "player/records/record_md5.h"
#include "player/records/record_package.h"
#include "player/res/resource.h"
#include "wingui/text.h"

namespace sunvale {

int CSunvalePlayerDlg::OpenRecord(const std::wstring& path) {
    RecordKind kind = ClassifyRecordPath(path);
    if (kind == RecordKind::NotARecord) {
        wingui::ShowMessage(hwnd(),
                            L"该文件不是Sunvale对战录像文件，请打开后缀为\"*.mhw\"或\"*.dmhw\"文件");
        return 1;
    }
    // Checked before WorkSpace is touched: a path that leads nowhere must not
    // cost the record that plays now.
    if (!RecordFileExists(path)) {
        wingui::ShowMessage(hwnd(), L"找不到录像文件");
        return 1;
    }
    if (kind == RecordKind::Plain) {
        // Played anyway, the game would start on nothing, or on the last record.
        if (!PreparePlainRecord(path, m_paths.workSpaceDir)) {
            wingui::ShowMessage(hwnd(), L"拷贝失败");
            return 1;
        }
    } else if (!PreparePackage(path, m_paths.workSpaceDir).holdsRecord) {
        // Played anyway, it would start the game with no record and key its
        // comments and sounds by the digest of nothing, a pool every damaged
        // package would share.
        wingui::ShowMessage(hwnd(), L"录像文件已损坏，无法打开");
        return 1;
    }
    const std::wstring recordFile = m_paths.workSpaceDir + L"main.mhw";

    if (m_pPlayback) {
        m_pPlayback->Close();
        ShowPlayButtonStopped();
        Sleep(100);
        EndPlayback();
    }
    RecordPlayback::Setup setup;
    setup.session.recordMd5 = RecordMd5(recordFile);
    setup.session.recordFile = recordFile;
    setup.session.gamePath = m_strGamePath;
    setup.session.mainWnd = hwnd();
    setup.session.log = [this](const std::wstring& message) { m_log.Log(message); };
    setup.host = this;
    setup.paths = m_paths;
    setup.soundServer = wingui::Utf8ToWide(m_servers.sound);
    setup.connection = m_pHttpConnection;
    setup.posts = &m_postQueue;
    setup.soundFetches = &m_soundFetches;
    setup.showComments = m_bShowComments;
    setup.muted = m_bMuted;
    m_pPlayback = std::make_unique<RecordPlayback>(std::move(setup));
    m_pPlayback->Open(ReadRecordAuthor(m_paths.workSpaceDir));

    if (CGdipButton* play = Button(IDC_PLAY)) play->SetToggleState(1);
    InvalidateRect(Item(IDC_PLAY), nullptr, FALSE);

    m_nSpeed = 3;
    m_pPlayback->Launch();
    return 0;
}

void CSunvalePlayerDlg::EndPlayback() {
    if (!m_pPlayback) return;
    // Sessions whose workers have all ended are let go.
    m_endedSessions.erase(std::remove_if(m_endedSessions.begin(), m_endedSessions.end(),
                                         [](const std::shared_ptr<PlaybackSession>& session) {
                                             return session->RunningWorkers() == 0;
                                         }),
                          m_endedSessions.end());
    m_endedSessions.push_back(m_pPlayback->Session());
    m_pPlayback.reset();
}

}  // namespace sunvale
