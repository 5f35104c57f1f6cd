// The record page's links: a record is fetched into tempRecordFile once and
// opened from there; any other link is left to the page.
#include "player/app/main_dialog.h"
#include "player/net/http_transfer.h"
#include "player/records/record_link.h"
#include "player/widgets/web_address.h"
#include "wingui/text.h"

namespace sunvale {

namespace {

// The user-interface thread waits this long for a download, then gives up on
// it (the download goes on).
const DWORD kDownloadWaitMs = 5000;

bool FileExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

void CSunvalePlayerDlg::OnBeforeNavigate2(const std::string& url, BOOL& cancel) {
    m_strRecordUrl = url;
    if (!IsRecordLink(url)) return;
    // The page may hold any address: the name must keep the file inside tempRecordFile.
    std::string name = Utf8ToAnsi(RecordLinkFileName(AnsiToUtf8(url)));
    if (!IsSafeLocalFileName(name)) {
        Log("record link refused: " + url);
        wingui::ShowMessage(hwnd(), "录像地址的文件名无效");
        cancel = TRUE;
        return;
    }
    std::string localPath = wingui::WideToGbk(m_paths.TempRecordDir()) + name;
    std::shared_ptr<RecordDownloads::Job> job = m_recordDownloads.Find(localPath);
    if (!job && !FileExists(localPath)) {
        m_bCancelDownload = 0;
        job = m_recordDownloads.Start(EncodeRequestUrl(AnsiToUtf8(url)), localPath, &m_bCancelDownload, hwnd());
    }
    if (job) {
        switch (m_recordDownloads.Wait(job, kDownloadWaitMs)) {
        case RecordDownloads::Outcome::Pending:
            // The download goes on and its file serves the next click. The
            // view has no use for the record's bytes: following the link
            // would only fetch them a second time.
            wingui::ShowMessage(hwnd(), "下载失败");
            cancel = TRUE;
            return;
        case RecordDownloads::Outcome::Failed:
            wingui::ShowMessage(hwnd(), "网络连接失败");
            cancel = TRUE;
            return;
        case RecordDownloads::Outcome::Aborted:
            cancel = TRUE;
            return;
        case RecordDownloads::Outcome::Saved:
            break;
        }
    }
    OpenRecord(wingui::GbkToWide(localPath));
    cancel = TRUE;
}

}  // namespace sunvale
