// The record page's links: a record is fetched into tempRecordFile once and
// opened from there; any other link is left to the page.
#include "player/app/main_dialog.h"
#include "player/net/http_transfer.h"
#include "player/records/record_link.h"
#include "player/widgets/web_address.h"
#include "wingui/text.h"

namespace sunvale {

namespace {

// The user-interface thread waits this long for a download, then gives up on it.
const DWORD kDownloadWaitMs = 5000;

bool FileExists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(LongPathForm(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

void CSunvalePlayerDlg::OnBeforeNavigate2(const std::wstring& wideUrl, BOOL& cancel) {
    // The control hands over escaped addresses: ASCII.
    const std::string url = wingui::WideToUtf8(wideUrl);
    m_strRecordUrl = url;
    if (!IsRecordLink(wideUrl)) return;
    if (!m_browser.FollowingLink()) {
        // Only the user's click fetches and plays a record; an address the
        // settings name is a page, never a record to start unasked.
        Log(L"record address not followed: " + wideUrl);
        cancel = TRUE;
        return;
    }
    // The page may hold any address: the name must keep the file inside tempRecordFile.
    std::wstring name = RecordLinkFileName(wideUrl);
    if (!IsSafeLocalFileName(name)) {
        Log(L"record link refused: " + wideUrl);
        wingui::ShowMessage(hwnd(), L"录像地址的文件名无效");
        cancel = TRUE;
        return;
    }
    std::wstring localPath = m_paths.TempRecordDir() + LocalRecordName(name);
    std::shared_ptr<RecordDownloads::Job> job = m_recordDownloads.Find(localPath);
    if (!job && !FileExists(localPath)) {
        job = m_recordDownloads.Start(wingui::Utf8ToWide(EncodeRequestUrl(url)), localPath, hwnd());
    }
    if (job) {
        RecordDownloads::Outcome outcome = m_recordDownloads.Wait(job, kDownloadWaitMs);
        // Not done in time: the download is stopped, and the view has no use
        // for the record's bytes: following the link would only fetch them
        // a second time.
        if (outcome == RecordDownloads::Outcome::Pending) wingui::ShowMessage(hwnd(), L"下载失败");
        if (const char* message = RecordDownloadMessage(outcome)) wingui::ShowMessage(hwnd(), message);
        if (outcome != RecordDownloads::Outcome::Saved) {
            cancel = TRUE;
            return;
        }
    }
    OpenRecord(localPath);
    cancel = TRUE;
}

}  // namespace sunvale
