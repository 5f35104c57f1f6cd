// The updater's two workers: the release notes, and one update run. They never
// touch the window: they report through the registered messages only.
#pragma once
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "updater/update_messages.h"
#include "wingui/handles.h"

namespace updater {

// Shared by the window and its run, which may outlive the window.
struct RunControl {
    std::atomic<bool> cancel{false};     // the window has closed: stop downloading
    std::atomic<bool> holdsFiles{false}; // temporary files of the run are on disk
};

struct UpdateSettings {
    HWND window = nullptr;
    UpdateMessages messages;
    std::wstring server;          // the update server, no trailing "/"
    std::wstring appDir;          // the program folder, with a trailing backslash
    std::wstring ownExeName;      // the updater's file name, lower case
    std::wstring currentVersion;  // compared with the server's version
    std::wstring serverVersion;   // empty: fetch version.txt
    std::shared_ptr<RunControl> control = std::make_shared<RunControl>();
};

// Starts a detached thread with its own copy of the settings.
bool StartUpdateLogThread(const UpdateSettings& settings);
// Starts the run's thread; its handle, empty when it could not start.
wingui::UniqueHandle StartUpdateThread(const UpdateSettings& settings);

// The run itself, on the calling thread.
void RunUpdate(const UpdateSettings& settings);

}  // namespace updater
