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

std::wstring Wide(const std::string& ansi) {
    std::u16string wide = wingui::AnsiToWide(ansi);
    return std::wstring(wide.begin(), wide.end());
}

std::string Ansi(const std::wstring& wide) { return wingui::WideToAnsi(std::u16string(wide.begin(), wide.end())); }

}  // namespace

void CSunvalePlayerDlg::OnBeforeNavigate2(const std::string& url, BOOL& cancel) {
    m_strRecordUrl = url;
    std::wstring address = Wide(url);
    if (!IsRecordLink(address)) return;
    // The page may hold any address: the name must keep the file inside tempRecordFile.
    std::wstring name = RecordLinkFileName(address);
    if (!IsSafeLocalFileName(name)) {
        Log("record link refused: " + url);
        wingui::ShowMessage(hwnd(), "录像地址的文件名无效");
        cancel = TRUE;
        return;
    }
    std::wstring localPath = Wide(m_paths.TempRecordDir()) + LocalRecordName(name);
    std::shared_ptr<RecordDownloads::Job> job = m_recordDownloads.Find(localPath);
    if (!job && !FileExists(localPath)) {
        std::string request = EncodeRequestUrl(AnsiToUtf8(url));
        job = m_recordDownloads.Start(std::wstring(request.begin(), request.end()), localPath, hwnd());
    }
    if (job) {
        RecordDownloads::Outcome outcome = m_recordDownloads.Wait(job, kDownloadWaitMs);
        // Not done in time: the download is stopped, and the view has no use
        // for the record's bytes: following the link would only fetch them
        // a second time.
        if (outcome == RecordDownloads::Outcome::Pending) wingui::ShowMessage(hwnd(), "下载失败");
        if (const char* message = RecordDownloadMessage(outcome)) wingui::ShowMessage(hwnd(), message);
        if (outcome != RecordDownloads::Outcome::Saved) {
            cancel = TRUE;
            return;
        }
    }
    OpenRecord(Ansi(localPath));
    cancel = TRUE;
}

}  // namespace sunvale
