#include "player/audio/sound_download.h"

#include <memory>

#include "player/net/http_transfer.h"
#include "player/overlay/tips_dialog.h"
#include "wingui/dialog.h"

namespace sunvale {

int SoundProgress::Received(int64_t received) {
    if (length_ <= 0) return -1;
    int percent = static_cast<int>(received * 100 / length_);
    if (percent % 5 != 0 || percent == lastPosted_) return -1;
    lastPosted_ = percent;
    return percent;
}

int SoundProgress::Completed() {
    if (lastPosted_ == 100) return -1;
    lastPosted_ = 100;
    return 100;
}

namespace {

// The cache file through FileSink (a temporary name renamed only when whole),
// with the progress told to the tips window.
class SoundSink : public DownloadSink {
public:
    SoundSink(const std::string& path, HWND tips) : file_(path), tips_(tips) {}

    bool Begin(int statusCode, int64_t contentLength) override {
        progress_ = SoundProgress(contentLength);
        bool ok = file_.Begin(statusCode, contentLength);
        creationFailed_ = statusCode == 200 && !ok;
        return ok;
    }
    bool Write(const char* data, size_t size) override {
        if (!file_.Write(data, size)) {
            creationFailed_ = true;
            return false;
        }
        received_ += static_cast<int64_t>(size);
        Post(progress_.Received(received_));
        return true;
    }
    void End(bool complete) override {
        file_.End(complete);
        if (file_.Committed()) Post(progress_.Completed());
    }

    bool Committed() const { return file_.Committed(); }
    bool CreationFailed() const { return creationFailed_; }

private:
    void Post(int percent) {
        if (percent >= 0 && tips_) PostMessageA(tips_, WM_TIPS_PROGRESS, 0, percent);
    }

    FileSink file_;
    HWND tips_;
    SoundProgress progress_;
    int64_t received_ = 0;
    bool creationFailed_ = false;
};

}  // namespace

DWORD WINAPI SoundThread(LPVOID param) {
    std::unique_ptr<SoundJob> job(static_cast<SoundJob*>(param));
    CreateDirectoryA(job->cacheRoot.c_str(), nullptr);
    CreateDirectoryA(job->cacheDir.c_str(), nullptr);

    SoundSink sink(job->cachePath, job->tipsWnd);
    DownloadOptions options;
    options.abortFlag = job->cancel;
    // A body without a length is streamed like any other: the replay is paused
    // because of this very download, so it must not wait for playback.
    DownloadResult result = DownloadUrl(job->url, sink, options);

    auto fetch = std::make_unique<SoundFetch>();
    fetch->cachePath = job->cachePath;
    fetch->round = job->round;
    fetch->overlay = job->overlay;
    if (result.aborted) {
        fetch->outcome = SoundFetch::Cancelled;
    } else if (result.ok && result.statusCode != 200) {
        // 404, and equally an error page of the server or a proxy: no sound.
        fetch->outcome = SoundFetch::Missing;
    } else if (sink.CreationFailed()) {
        wingui::ShowMessage(job->mainWnd, job->cachePath + "创建失败");
        fetch->outcome = SoundFetch::Missing;
    } else if (!result.ok || !sink.Committed()) {
        // Refused, stalled or cut short: what came is not the sound.
        wingui::ShowMessage(job->mainWnd, "网络连接失败");
        fetch->outcome = SoundFetch::Missing;
    } else {
        fetch->outcome = SoundFetch::Cached;
    }
    if (PostMessageA(job->mainWnd, WM_SOUND_FETCHED, 0, reinterpret_cast<LPARAM>(fetch.get()))) fetch.release();
    return 0;
}

}  // namespace sunvale
