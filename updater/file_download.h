// Fetching one program file over WinInet, reporting progress to the window.
#pragma once
#include <windows.h>

#include <string>

namespace updater {

// Progress reports of "TarvoSunvalePlayer_DownloadFile" (wParam).
enum DownloadReport : WPARAM {
    kDownloadLength = 4,     // lParam: announced length, 0 when none
    kDownloadPercent = 8,    // lParam: percent received
    kDownloadFinished = 16,  // lParam: bytes received (sent, not posted)
    kDownloadBroken = 64,    // lParam: 1 session, 2 URL or status, 3 read
};

// GET of `url`, never from a cache. True with the whole body when the status
// was 200 and, where a length was announced, all of it arrived.
bool DownloadFileBytes(const std::string& url, HWND notifyWindow, UINT notifyMessage,
                       std::string& body);

}  // namespace updater
