// Records fetched from the record page into tempRecordFile: one download per
// file at a time, each on a worker thread of its own, which the
// user-interface thread waits for a bounded time.
#pragma once
#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "wingui/handles.h"

namespace sunvale {

class RecordDownloads {
public:
    enum class Outcome {
        Saved,    // the file is there, whole
        Failed,   // nothing was saved; the caller tells the user
        Aborted,  // the abort flag stopped it; nothing was saved
        Pending,  // still running; it tells the user itself if it fails
    };
    struct Job;

    RecordDownloads();
    // Waits a moment for the workers (their abort flag set by the owner first).
    ~RecordDownloads();
    RecordDownloads(const RecordDownloads&) = delete;
    RecordDownloads& operator=(const RecordDownloads&) = delete;

    // The download of `localPath` under way, or null.
    std::shared_ptr<Job> Find(const std::string& localPath);
    // Starts fetching `url` (sent as it is) into `localPath`: written under
    // another name and put in place only when the reply was a complete 200.
    // A failure that nobody waits for is shown as "网络连接失败" owned by `owner`.
    std::shared_ptr<Job> Start(const std::string& url, const std::string& localPath,
                               const std::atomic<int>* abortFlag, HWND owner);
    // Waits at most `ms` for the job to end.
    Outcome Wait(const std::shared_ptr<Job>& job, DWORD ms);

private:
    struct Shared;
    static DWORD WINAPI RecordDownloadThread(LPVOID param);

    std::shared_ptr<Shared> shared_;
    std::vector<wingui::UniqueHandle> threads_;
};

}  // namespace sunvale
