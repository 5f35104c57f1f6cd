/*
 * Decides whether a fetched body may stand as a record and runs each download on its own worker
 * thread. Start registers a Job under its local path and hands the worker a heap-held reference to
 * it. The worker fetches through a FileSink checked by LooksLikeRecord, then, under the shared
 * lock, records the outcome, drops its map entry and sets the done event. Wait blocks on that
 * event for a bounded time, and if time runs out it raises the abort flag and drops the entry
 * itself.
 */
#include "player/records/record_download.h"

#include <algorithm>
#include <cwctype>

#include "player/net/http_transfer.h"
#include "wingui/dialog.h"

namespace sunvale {

namespace {

// The end-of-central-directory record: at most 22 bytes plus a 65535-byte
// comment from the end.
const DWORD kZipTailBytes = 22 + 65535;

// Out is shrunk to what was read, so reading past the end gives a short string, not false.
bool ReadAt(HANDLE file, int64_t offset, DWORD size, std::string& out) {
    LARGE_INTEGER at;
    at.QuadPart = offset;
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return false;
    out.assign(size, '\0');
    DWORD got = 0;
    if (!ReadFile(file, &out[0], size, &got, nullptr)) return false;
    out.resize(got);
    return true;
}

bool HasZipDirectory(HANDLE file, int64_t size) {
    if (size < 22) return false;
    DWORD tail = static_cast<DWORD>(std::min<int64_t>(size, kZipTailBytes));
    std::string bytes;
    if (!ReadAt(file, size - tail, tail, bytes)) return false;
    // Scans backwards from the last offset where a 22-byte record still fits; for a 100-byte file,
    // i starts at 78.
    for (size_t i = bytes.size() - 22 + 1; i-- > 0;) {
        if (bytes.compare(i, 4, "PK\x05\x06", 4) != 0) continue;
        auto u32 = [&](size_t at) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + i + at);
            // The top byte is widened before its shift so that it is not shifted into the sign bit
            // of an int.
            return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
        };
        // The directory it points at lies inside the file, before this record.
        uint64_t directoryEnd = static_cast<uint64_t>(u32(16)) + u32(12);
        // Offset 16 is the directory's start and offset 12 its size. In a 1000-byte file, a record
        // at 978 whose directory starts at 900 and spans 78 bytes is accepted; a signature that
        // fails this test is skipped and the scan goes on.
        if (directoryEnd <= static_cast<uint64_t>(size - tail) + i) return true;
    }
    return false;
}

bool StartsLikeMarkup(const std::string& head) {
    size_t i = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
    return i < head.size() && head[i] == '<';
}

}  // namespace

bool LooksLikeRecord(const std::wstring& path, bool package, const std::wstring& contentType) {
    wingui::UniqueHandle file(CreateFileW(LongPathForm(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size;
    // A file that cannot be opened or sized, or is empty, is refused.
    if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart == 0) return false;
    // A package is judged by its zip directory alone; its content type is not looked at.
    if (package) return HasZipDirectory(file.Get(), size.QuadPart);
    // Drops the parameters, lower-cases and strips spaces: "Text/HTML ; charset=utf-8" becomes
    // "text/html".
    std::wstring type = contentType.substr(0, contentType.find(L';'));
    for (wchar_t& c : type) c = static_cast<wchar_t>(std::towlower(c));
    type.erase(std::remove(type.begin(), type.end(), L' '), type.end());
    if (type == L"text/html") return false;
    std::string head;
    // Only the first 1024 bytes are looked at.
    return ReadAt(file.Get(), 0, 1024, head) && !StartsLikeMarkup(head);
}

const char* RecordDownloadMessage(RecordDownloads::Outcome outcome) {
    switch (outcome) {
    case RecordDownloads::Outcome::Failed: return "网络连接失败";
    case RecordDownloads::Outcome::TooLarge: return "录像文件超过512MB，下载已停止";
    case RecordDownloads::Outcome::NotRecord: return "下载的文件不是录像";
    case RecordDownloads::Outcome::BadRedirect: return "录像地址跳转过多或跳转到其他协议，下载已停止";
    default: return nullptr;
    }
}

// What the workers and the user-interface thread share; the workers hold it
// too, so it outlives an owner that stopped waiting for them.
struct RecordDownloads::Shared {
    wingui::CriticalSection lock;
    // One job per local path; a second Start for the same path gets the running job.
    std::map<std::wstring, std::shared_ptr<Job>> running;  // by local path
};

struct RecordDownloads::Job {
    std::wstring url, localPath;
    // Polled by the download through DownloadOptions; raised by the destructor and by a Wait that
    // ran out of time.
    std::atomic<int> abort{0};
    HWND owner = nullptr;
    std::shared_ptr<Shared> shared;
    // Manual-reset and unsignalled at first: once set, every later wait on it returns at once.
    wingui::UniqueHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    // Under shared->lock:
    bool finished = false;
    Outcome outcome = Outcome::Pending;
    bool waited = false;  // the user-interface thread is waiting and will report
};

RecordDownloads::RecordDownloads() : shared_(std::make_shared<Shared>()) {}

// Raises the abort flag of each running job, then waits up to 3 seconds for the threads; only the
// first MAXIMUM_WAIT_OBJECTS handles are waited on. A worker still running keeps Shared alive
// through its job.
RecordDownloads::~RecordDownloads() {
    {
        wingui::Lock lock(shared_->lock);
        for (auto& entry : shared_->running) entry.second->abort = 1;
    }
    std::vector<HANDLE> handles;
    for (const wingui::UniqueHandle& t : threads_) handles.push_back(t.Get());
    if (!handles.empty())
        WaitForMultipleObjects(static_cast<DWORD>(std::min<size_t>(handles.size(), MAXIMUM_WAIT_OBJECTS)),
                               handles.data(), TRUE, 3000);
}

// The pointer is copied under the lock, so the job outlives its removal from the map.
std::shared_ptr<RecordDownloads::Job> RecordDownloads::Find(const std::wstring& localPath) {
    wingui::Lock lock(shared_->lock);
    auto it = shared_->running.find(localPath);
    return it == shared_->running.end() ? nullptr : it->second;
}

std::shared_ptr<RecordDownloads::Job> RecordDownloads::Start(const std::wstring& url, const std::wstring& localPath,
                                                             HWND owner) {
    auto job = std::make_shared<Job>();
    job->url = url;
    job->localPath = localPath;
    job->owner = owner;
    job->shared = shared_;
    {
        wingui::Lock lock(shared_->lock);
        auto it = shared_->running.find(localPath);
        // The new job is dropped and the running one returned, so this call's url and owner go
        // unused.
        if (it != shared_->running.end()) return it->second;
        shared_->running[localPath] = job;
    }
    // Handles of threads that have already ended are dropped; a zero timeout only tests.
    for (size_t i = 0; i < threads_.size();) {
        if (WaitForSingleObject(threads_[i].Get(), 0) == WAIT_OBJECT_0)
            threads_.erase(threads_.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    // The worker takes over this heap-held reference and deletes its holder, so the job stays
    // alive until the thread starts.
    auto* param = new std::shared_ptr<Job>(job);
    HANDLE thread = CreateThread(nullptr, 0, RecordDownloadThread, param, 0, nullptr);
    // With no thread, the job ends here as Failed with its event set, so Wait returns Failed at
    // once; no box is shown.
    if (!thread) {
        delete param;
        wingui::Lock lock(shared_->lock);
        shared_->running.erase(localPath);
        job->finished = true;
        job->outcome = Outcome::Failed;
        SetEvent(job->done.Get());
        return job;
    }
    threads_.emplace_back(thread);
    return job;
}

RecordDownloads::Outcome RecordDownloads::Wait(const std::shared_ptr<Job>& job, DWORD ms) {
    {
        wingui::Lock lock(shared_->lock);
        if (job->finished) return job->outcome;
        // Set before the wait, so a worker that ends during it leaves the report to this caller.
        job->waited = true;
    }
    // The wait's own result is not used; the finished flag, read under the lock, decides.
    WaitForSingleObject(job->done.Get(), ms);
    wingui::Lock lock(shared_->lock);
    if (job->finished) return job->outcome;
    // The caller tells the user this download failed: so it has. The worker
    // ends at its next chunk, saving nothing, and tells nobody again.
    job->abort = 1;
    // Dropping the entry lets a new Start for this path begin afresh.
    shared_->running.erase(job->localPath);
    return Outcome::Pending;
}

DWORD WINAPI RecordDownloads::RecordDownloadThread(LPVOID param) {
    std::shared_ptr<Job> job = std::move(*static_cast<std::shared_ptr<Job>*>(param));
    delete static_cast<std::shared_ptr<Job>*>(param);

    // The folder up to and including the last backslash; a path without one gives an empty folder.
    std::wstring folder = job->localPath.substr(0, job->localPath.find_last_of(L'\\') + 1);
    CreateDirectoryW(LongPathForm(folder).c_str(), nullptr);
    const std::wstring& path = job->localPath;
    // Only a lower-case ".dmhw" ending marks a package.
    bool package = path.size() >= 5 && path.compare(path.size() - 5, 5, L".dmhw") == 0;
    Outcome outcome;
    {
        FileSink sink(job->localPath, kRecordSizeLimit, [package](const std::wstring& part, const ReplyHead& head) {
            return LooksLikeRecord(part, package, head.contentType);
        });
        DownloadOptions options;
        options.abortFlag = &job->abort;
        DownloadResult result = DownloadUrl(job->url, sink, options);
        // Earlier tests win: a committed file is Saved even if abort was raised, and an abort
        // hides a size or content refusal.
        outcome = sink.Committed()  ? Outcome::Saved
                  : result.aborted  ? Outcome::Aborted
                  : sink.TooLarge() ? Outcome::TooLarge
                  : sink.Refused()  ? Outcome::NotRecord
                  : result.failure == DownloadFailure::Redirect ? Outcome::BadRedirect
                                                                : Outcome::Failed;
    }
    bool tellUser;
    {
        wingui::Lock lock(job->shared->lock);
        job->finished = true;
        job->outcome = outcome;
        tellUser = !job->waited;
        // Erased only while the entry is still this job; a timed-out Wait and a later Start may
        // have put a new job there.
        if (job->shared->running.count(job->localPath) && job->shared->running[job->localPath] == job)
            job->shared->running.erase(job->localPath);
        SetEvent(job->done.Get());
    }
    // While the user-interface thread waits, a box of ours would need it to
    // answer; it reports the failure itself.
    const char* message = RecordDownloadMessage(outcome);
    // The box is shown after the lock is released, so other threads can reach the shared state
    // while it is open.
    if (tellUser && message) wingui::ShowMessage(job->owner, message);
    return 0;
}

}  // namespace sunvale
