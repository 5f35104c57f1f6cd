// The download of one round's commentary sound into the local cache, on a
// worker thread of its own, with the tips window's bar following it.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace sunvale {

// To the main window. wParam 0: cue the current round's sound (from the
// overlay's start and each round change); 404: the sound of round lParam is
// not available.
const UINT WM_CUE_SOUND = 3025;
// From a finished SoundThread to the main window; lParam is a SoundFetch the
// receiver takes over.
const UINT WM_SOUND_FETCHED = WM_APP + 12;

// What the bar is told as a download goes: a percentage only at multiples of
// five and only when it moved; a body of unknown length shows 100 at its end.
class SoundProgress {
public:
    // contentLength: -1 when the server announced none.
    explicit SoundProgress(int64_t contentLength = -1) : length_(contentLength) {}
    // After a read, with the body bytes received so far: the percentage to
    // post, or -1 for none.
    int Received(int64_t received);
    // The body arrived whole: 100 unless already posted, else -1.
    int Completed();

private:
    int64_t length_;
    int lastPosted_ = -1;
};

// Told when a round's sound is larger than any commentary can be.
extern const char kSoundTooLarge[];

struct SoundFetch {
    enum Outcome { Cached, Missing, Cancelled };
    std::wstring cachePath;
    int round = 0;
    HWND overlay = nullptr;  // the playback it was fetched for
    Outcome outcome = Missing;
};

// What one SoundThread is handed (it deletes it).
struct SoundJob {
    HWND mainWnd = nullptr;
    HWND tipsWnd = nullptr;  // null: the download shows no progress
    HWND overlay = nullptr;
    std::wstring url;
    std::wstring cacheRoot;  // config folder + "tempSoundFile\"
    std::wstring cacheDir;   // cacheRoot + md5 + "\"
    std::wstring cachePath;
    int round = 0;
    // This download's own stop request (its playback's), kept alive with it.
    std::shared_ptr<const std::atomic<int>> cancel;
};

// Fetches job->url. Only a complete 200 body of at most kSoundSizeLimit bytes
// that decodes as MP3 enters the cache, under its name at once; a 404 or any
// other status, a body that is no sound, a cut transfer and a network failure
// ("网络连接失败") leave nothing; a body over the limit is told as
// kSoundTooLarge, and a cache file that cannot be made is reported with its
// path. Ends by posting WM_SOUND_FETCHED.
DWORD WINAPI SoundThread(LPVOID job);

}  // namespace sunvale
