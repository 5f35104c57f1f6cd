// One player per machine: the first instance owns a named semaphore; a second
// one brings the first window forward and hands its command line over.
#pragma once
#include <windows.h>
#include <string>

#include "player/app/app_paths.h"
#include "wingui/handles.h"

namespace sunvale {

// Message to the main window: open the record named by [WSGame] BootFromCmd.
const UINT WM_BOOT_FROM_CMD = 3023;

class InstanceSemaphore {
public:
    // Creates the semaphore; IsFirst() is false when it already existed (the
    // handle obtained is closed at once then).
    explicit InstanceSemaphore(const std::wstring& applicationName);
    bool IsFirst() const { return first_; }
private:
    wingui::UniqueHandle handle_;
    bool first_ = false;
};

// The top-level window that carries the application-name property, in Z order.
HWND FindRunningPlayerWindow(const std::wstring& applicationName);

// How long a second instance waits for the hand-off lock, and for the running
// window to take its record.
const DWORD kHandOffWaitMs = 10000;

// The main window's mark that it keeps config.ini in the per-user data folder.
// A second instance settles its own folders and may settle otherwise (write
// rights granted since the player started, an elevated start): its hand-off
// goes where the running window reads, which the mark tells.
void MarkConfigFolder(HWND window, const AppPaths& paths);
void UnmarkConfigFolder(HWND window);
// The config.ini the running window reads.
std::wstring RunningPlayerConfigIni(HWND running, const std::wstring& modulePath);

// Second instance: raise the running window and, when the command line carries
// something, write it to the running window's config.ini (a relative record
// path made whole against this process's current folder) and send
// WM_BOOT_FROM_CMD; returns once the running window has read it (or the wait
// has run out). A key that cannot be written is reported in a message box,
// and nothing is sent.
void HandOffToRunningInstance(const std::wstring& applicationName, const std::wstring& commandLine,
                              const std::wstring& modulePath);

}  // namespace sunvale
