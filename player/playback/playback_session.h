// One opened record as its workers see it: the launch, the overlay's start,
// window tracking, round reading, the sound downloads and the comment fetches
// of that record each hold a reference, never the main window. The record's
// owner (the main window's current playback) commands it; a worker of a
// record replaced or closed meanwhile still holds state of its own, and sees
// its record stopped.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wingui/handles.h"

namespace sunvale {

class PlaybackSession {
public:
    struct Setup {
        std::string recordMd5;
        std::wstring recordFile;  // the WorkSpace copy handed to the game
        std::wstring gamePath;
        HWND mainWnd = nullptr;   // where workers post what they report
        int forcedStyle = 1;      // the game's "defaultstyle" while it plays
        std::function<void(const std::wstring&)> log;
    };
    // Made by MakePlaybackSession only: its workers hold it by shared_ptr.
    PlaybackSession(const PlaybackSession&) = delete;
    PlaybackSession& operator=(const PlaybackSession&) = delete;

    const std::string& RecordMd5() const { return m_setup.recordMd5; }
    const std::wstring& RecordFile() const { return m_setup.recordFile; }
    const std::wstring& GamePath() const { return m_setup.gamePath; }
    HWND MainWindow() const { return m_setup.mainWnd; }
    void Log(const std::wstring& message) const {
        if (m_setup.log) m_setup.log(message);
    }

    // The record's overlay, reached by workers only through its window; set
    // once, before the first worker starts.
    HWND OverlayWindow() const { return m_hOverlayWnd; }
    void SetOverlayWindow(HWND overlay) { m_hOverlayWnd = overlay; }

    // The game's "defaultstyle" is forced while this record plays: `force`
    // (which returns the value it replaced) runs at most once, and `restore`
    // with that value exactly once after it, whichever of the launch, the
    // tracking and the record's end comes to it first. Once given back the
    // style is never taken again, so a launch that starts late cannot take
    // the forced value of a newer record for the game's own.
    int ForcedStyle() const { return m_setup.forcedStyle; }
    void TakeStyle(const std::function<int()>& force);
    void GiveStyleBack(const std::function<void(int saved)>& restore);

    // Starts `routine` with a reference to this session as its argument
    // (taken over by SessionOf) and keeps its handle until it has ended.
    bool StartWorker(LPTHREAD_START_ROUTINE routine);
    // The launch's thread, which the overlay's start waits for.
    bool StartLaunch(LPTHREAD_START_ROUTINE routine);
    HANDLE LaunchThread() const { return m_launch.Get(); }
    // Keeps a worker's handle; handles of workers that have ended go.
    void AdoptThread(HANDLE thread);
    // Workers of this record not yet ended.
    int RunningWorkers() const;
    // Waits for them within `ms`, answering messages sent by them meanwhile.
    bool WaitForWorkers(DWORD ms) const;

    // Raised when the record is closed or replaced: its workers end.
    std::atomic<int> m_bStop{0};
    // Raised when the player closes: a launch leaves its game alone.
    std::atomic<int> m_bPlayerClosing{0};
    // The round on screen as last recognised: 0 before the first.
    std::atomic<int> m_nRound{0};
    // The round a jump waits for, -1 when none.
    std::atomic<int> m_nJumpRound{-1};
    // The speed step the replay goes at (1..5, 3 normal).
    std::atomic<int> m_nSpeed{3};
    // The game window as last found, by any thread.
    std::atomic<HWND> m_hGameWnd{nullptr};

private:
    explicit PlaybackSession(Setup setup) : m_setup(std::move(setup)) {}

    const Setup m_setup;
    HWND m_hOverlayWnd = nullptr;
    wingui::CriticalSection m_styleLock;
    bool m_bStyleForced = false;
    bool m_bStyleEnded = false;
    int m_nSavedStyle = -1;
    mutable wingui::CriticalSection m_threadsLock;
    wingui::UniqueHandle m_launch;
    std::vector<wingui::UniqueHandle> m_threads;
    std::weak_ptr<PlaybackSession> m_self;

    friend std::shared_ptr<PlaybackSession> MakePlaybackSession(Setup setup);
};

std::shared_ptr<PlaybackSession> MakePlaybackSession(PlaybackSession::Setup setup);

// In a worker started by StartWorker or StartLaunch: its session, whose
// reference it now holds.
std::shared_ptr<PlaybackSession> SessionOf(LPVOID workerArgument);

}  // namespace sunvale
