#include "player/audio/sound_download.h"

#include <memory>

#include "player/audio/sound_cache.h"
#include "player/net/http_transfer.h"
#include "player/overlay/tips_dialog.h"
#include "wingui/dialog.h"
#include "wingui/text.h"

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

// The cache file through FileSink (a temporary name renamed only when whole
// and a sound), with the progress told to the tips window.
class SoundSink : public DownloadSink {
public:
    SoundSink(const std::wstring& path, HWND tips)
        : file_(path, kSoundSizeLimit, [](const std::wstring& part, const ReplyHead&) { return DecodesAsMp3(part); }),
          tips_(tips) {}

    bool Begin(const ReplyHead& head) override {
        progress_ = SoundProgress(head.contentLength);
        return file_.Begin(head);
    }
    bool Write(const char* data, size_t size) override {
        if (!file_.Write(data, size)) return false;
        received_ += static_cast<int64_t>(size);
        Post(progress_.Received(received_));
        return true;
    }
    void End(bool complete) override {
        file_.End(complete);
        if (file_.Committed()) Post(progress_.Completed());
    }

    const FileSink& File() const { return file_; }

private:
    void Post(int percent) {
        if (percent >= 0 && tips_) PostMessageW(tips_, WM_TIPS_PROGRESS, 0, percent);
    }

    FileSink file_;
    HWND tips_;
    SoundProgress progress_;
    int64_t received_ = 0;
};

}  // namespace

const char kSoundTooLarge[] = "解说声音文件超过32MB，未下载";

DWORD WINAPI SoundThread(LPVOID param) {
    std::unique_ptr<SoundJob> job(static_cast<SoundJob*>(param));
    CreateDirectoryW(job->cacheRoot.c_str(), nullptr);
    CreateDirectoryW(job->cacheDir.c_str(), nullptr);

    SoundSink sink(job->cachePath, job->tipsWnd);
    DownloadOptions options;
    options.abortFlag = job->cancel.get();
    // A body without a length is streamed like any other: the replay is paused
    // because of this very download, so it must not wait for playback.
    DownloadResult result = DownloadUrl(job->url, sink, options);

    auto fetch = std::make_unique<SoundFetch>();
    fetch->cachePath = job->cachePath;
    fetch->round = job->round;
    fetch->overlay = job->overlay;
    const FileSink& file = sink.File();
    if (result.aborted) {
        fetch->outcome = SoundFetch::Cancelled;
    } else if (file.TooLarge()) {
        wingui::ShowMessage(job->mainWnd, kSoundTooLarge);
        fetch->outcome = SoundFetch::Missing;
    } else if (result.ok && (result.statusCode != 200 || file.Refused())) {
        // 404, and equally an error page of the server or a proxy, whatever
        // its status: no sound, and nothing cached that would stay silent.
        fetch->outcome = SoundFetch::Missing;
    } else if (file.WriteFailed()) {
        wingui::ShowMessage(job->mainWnd, job->cachePath + L"创建失败");
        fetch->outcome = SoundFetch::Missing;
    } else if (!result.ok || !file.Committed()) {
        // Refused, stalled or cut short: what came is not the sound.
        wingui::ShowMessage(job->mainWnd, "网络连接失败");
        fetch->outcome = SoundFetch::Missing;
    } else {
        fetch->outcome = SoundFetch::Cached;
    }
    if (PostMessageW(job->mainWnd, WM_SOUND_FETCHED, 0, reinterpret_cast<LPARAM>(fetch.get()))) fetch.release();
    return 0;
}

}  // namespace sunvale
