#include "player/records/record_download.h"

#include <algorithm>

#include "player/net/http_transfer.h"
#include "wingui/dialog.h"

namespace sunvale {

// What the workers and the user-interface thread share; the workers hold it
// too, so it outlives an owner that stopped waiting for them.
struct RecordDownloads::Shared {
    wingui::CriticalSection lock;
    std::map<std::string, std::shared_ptr<Job>> running;  // by local path
};

struct RecordDownloads::Job {
    std::string url, localPath;
    const std::atomic<int>* abortFlag = nullptr;
    HWND owner = nullptr;
    std::shared_ptr<Shared> shared;
    wingui::UniqueHandle done{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    // Under shared->lock:
    bool finished = false;
    Outcome outcome = Outcome::Pending;
    bool waited = false;  // the user-interface thread is waiting and will report
};

RecordDownloads::RecordDownloads() : shared_(std::make_shared<Shared>()) {}

RecordDownloads::~RecordDownloads() {
    std::vector<HANDLE> handles;
    for (const wingui::UniqueHandle& t : threads_) handles.push_back(t.Get());
    if (!handles.empty())
        WaitForMultipleObjects(static_cast<DWORD>(std::min<size_t>(handles.size(), MAXIMUM_WAIT_OBJECTS)),
                               handles.data(), TRUE, 3000);
}

std::shared_ptr<RecordDownloads::Job> RecordDownloads::Find(const std::string& localPath) {
    wingui::Lock lock(shared_->lock);
    auto it = shared_->running.find(localPath);
    return it == shared_->running.end() ? nullptr : it->second;
}

std::shared_ptr<RecordDownloads::Job> RecordDownloads::Start(const std::string& url,
                                                             const std::string& localPath,
                                                             const std::atomic<int>* abortFlag, HWND owner) {
    auto job = std::make_shared<Job>();
    job->url = url;
    job->localPath = localPath;
    job->abortFlag = abortFlag;
    job->owner = owner;
    job->shared = shared_;
    {
        wingui::Lock lock(shared_->lock);
        auto it = shared_->running.find(localPath);
        if (it != shared_->running.end()) return it->second;
        shared_->running[localPath] = job;
    }
    for (size_t i = 0; i < threads_.size();) {
        if (WaitForSingleObject(threads_[i].Get(), 0) == WAIT_OBJECT_0)
            threads_.erase(threads_.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    auto* param = new std::shared_ptr<Job>(job);
    HANDLE thread = CreateThread(nullptr, 0, RecordDownloadThread, param, 0, nullptr);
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
        job->waited = true;
    }
    WaitForSingleObject(job->done.Get(), ms);
    wingui::Lock lock(shared_->lock);
    if (job->finished) return job->outcome;
    job->waited = false;
    return Outcome::Pending;
}

DWORD WINAPI RecordDownloads::RecordDownloadThread(LPVOID param) {
    std::shared_ptr<Job> job = std::move(*static_cast<std::shared_ptr<Job>*>(param));
    delete static_cast<std::shared_ptr<Job>*>(param);

    std::string folder = job->localPath.substr(0, job->localPath.find_last_of('\\') + 1);
    CreateDirectoryA(folder.c_str(), nullptr);
    Outcome outcome;
    {
        FileSink sink(job->localPath);
        DownloadOptions options;
        options.abortFlag = job->abortFlag;
        DownloadResult result = DownloadUrl(job->url, sink, options);
        outcome = sink.Committed() ? Outcome::Saved : result.aborted ? Outcome::Aborted : Outcome::Failed;
    }
    bool tellUser;
    {
        wingui::Lock lock(job->shared->lock);
        job->finished = true;
        job->outcome = outcome;
        tellUser = outcome == Outcome::Failed && !job->waited;
        job->shared->running.erase(job->localPath);
        SetEvent(job->done.Get());
    }
    // While the user-interface thread waits, a box of ours would need it to
    // answer; it reports the failure itself.
    if (tellUser) wingui::ShowMessage(job->owner, "网络连接失败");
    return 0;
}

}  // namespace sunvale
