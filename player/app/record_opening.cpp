// Opening a record: WorkSpace prepared, a new overlay, the playback threads.
#include "player/app/main_dialog.h"
#include "player/game/game_launch.h"
#include "player/game/playback_threads.h"
#include "player/overlay/srt_dialog.h"
#include "player/records/record_file.h"
#include "player/records/record_md5.h"
#include "player/records/record_package.h"
#include "player/res/resource.h"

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
    m_strRecordFile = m_paths.workSpaceDir + L"main.mhw";

    if (m_pSrtDlg) {
        if (HasOverlay()) SendMessageW(m_pSrtDlg->hwnd(), WM_CLOSE, 0, 0);
        ShowPlayButtonStopped();
        Sleep(100);
        delete m_pSrtDlg;
        m_pSrtDlg = nullptr;
    }
    m_pSrtDlg = new CSrtDlg(this);
    m_pSrtDlg->Create(hwnd());
    m_pSrtDlg->m_strRecordMd5 = RecordMd5(m_strRecordFile);
    m_pSrtDlg->m_strAuthor = ReadRecordAuthor(m_paths.workSpaceDir);
    m_hOverlayWnd = m_pSrtDlg->hwnd();
    if (m_pSession) m_pSession->m_bStop = 1;
    m_pSession = std::make_shared<PlaybackSession>(m_pSrtDlg->m_strRecordMd5, m_pSrtDlg->hwnd());
    StartCommentFetch(0);

    if (CGdipButton* play = Button(IDC_PLAY)) play->SetToggleState(1);
    InvalidateRect(Item(IDC_PLAY), nullptr, FALSE);

    HANDLE play = CreateThread(nullptr, 0, PlayThread, this, 0, nullptr);
    m_hPlayThread = play;
    AdoptThread(play);
    m_bPlaying = 1;
    m_nSpeed = 3;
    // No download holds the new record's replay yet.
    m_nWaitingRound = -1;
    AdoptThread(CreateThread(nullptr, 0, SrtThread, this, 0, nullptr));
    m_pSrtDlg->m_bPaused = 0;
    return 0;
}

}  // namespace sunvale
