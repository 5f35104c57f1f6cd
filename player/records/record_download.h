// Records fetched from the record page into tempRecordFile: one download per
// file at a time, each on a worker thread of its own with its own stop flag,
// which the user-interface thread waits for a bounded time.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "wingui/handles.h"

namespace sunvale {

// The largest record a link may bring, as for the package's own content.
constexpr uint64_t kRecordSizeLimit = 512ull << 20;

// What a downloaded body must be to be kept as a record: a ".dmhw" package is
// a zip archive (its end-of-central-directory record is found, its first two
// bytes are the player's to overwrite); a ".mhw" record is opaque, so only
// what is certainly not one is refused: an empty body, a body labelled
// text/html, or one whose first character after blanks and a byte-order mark
// is "<" (an HTML or XML error page served with 200).
bool LooksLikeRecord(const std::wstring& path, bool package, const std::wstring& contentType);

class RecordDownloads {
public:
    enum class Outcome {
        Saved,      // the file is there, whole
        Failed,     // network failure; nothing was saved
        TooLarge,   // over kRecordSizeLimit; nothing was saved
        NotRecord,  // the body was no record (LooksLikeRecord); nothing was saved
        BadRedirect,  // too many redirects, or one to another scheme
        Aborted,    // stopped; nothing was saved
        Pending,    // still running; it tells the user itself if it fails
    };
    struct Job;

    RecordDownloads();
    // Stops every download and waits a moment for the workers.
    ~RecordDownloads();
    RecordDownloads(const RecordDownloads&) = delete;
    RecordDownloads& operator=(const RecordDownloads&) = delete;

    // The download of `localPath` under way, or null.
    std::shared_ptr<Job> Find(const std::wstring& localPath);
    // Starts fetching `url` (sent as it is) into `localPath`: written under
    // another name and put in place only when the reply was a complete 200
    // that LooksLikeRecord. A failure that nobody waits for is shown owned by
    // `owner` with its text (RecordDownloadMessage).
    std::shared_ptr<Job> Start(const std::wstring& url, const std::wstring& localPath, HWND owner);
    // Waits at most `ms` for the job to end. A job not ended by then is
    // stopped: the user is told it failed, so it must not go on behind them.
    Outcome Wait(const std::shared_ptr<Job>& job, DWORD ms);

private:
    struct Shared;
    static DWORD WINAPI RecordDownloadThread(LPVOID param);

    std::shared_ptr<Shared> shared_;
    std::vector<wingui::UniqueHandle> threads_;
};

// The message for an outcome the user must hear of; null for Saved, Aborted
// and Pending.
const char* RecordDownloadMessage(RecordDownloads::Outcome outcome);

}  // namespace sunvale
