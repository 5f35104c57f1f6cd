// Fetching one program file over WinInet, streamed to a sink on the caller's
// thread and reported to the window as it arrives.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <string>

namespace updater {

// Progress reports of "TarvoSunvalePlayer_DownloadFile" (wParam).
enum DownloadReport : WPARAM {
    kDownloadLength = 4,     // lParam: announced length, 0 when none
    kDownloadPercent = 8,    // lParam: percent received
    kDownloadFinished = 16,  // lParam: bytes received (sent, not posted)
    kDownloadBroken = 64,    // lParam: 1 session, 2 URL or status, 3 read or stall
};

// A transfer that has brought no byte for this long is a failed attempt.
constexpr DWORD kDownloadStallMs = 30000;

// Where the body goes, chunk by chunk, in the order received.
class DownloadSink {
public:
    virtual ~DownloadSink() = default;
    // False when the bytes cannot be kept (the disk is full).
    virtual bool Write(const char* data, size_t size) = 0;
};

enum class DownloadOutcome {
    Complete,       // status 200 and, where a length was announced, all of it
    NetworkFailed,  // no reply, an error status, a broken or stalled body
    SinkFailed,     // the sink refused the bytes
    Cancelled,      // `cancel` was raised
};

// GET of `url`, never from a cache. The transfer runs on a helper thread that
// this call leaves behind when it gives up: WinInet here ignores its connect
// time-out, and closing a handle does not wake a blocked read, so a stall is
// measured by this thread's own clock. Only the helper touches the network;
// only the caller's thread touches the sink.
DownloadOutcome DownloadFile(const std::wstring& url, HWND notifyWindow, UINT notifyMessage,
                             DownloadSink& sink, const std::atomic<bool>* cancel,
                             DWORD stallMs = kDownloadStallMs);

}  // namespace updater
