// The updater's two workers: the release notes, and one update run. They never
// touch the window: they report through the registered messages only.
#pragma once
#include <windows.h>

#include <string>

#include "updater/update_messages.h"

namespace updater {

struct UpdateSettings {
    HWND window = nullptr;
    UpdateMessages messages;
    std::string server;          // the update server, no trailing "/"
    std::string appDir;          // the program folder, with a trailing backslash
    std::string ownExeName;      // the updater's file name, lower case
    std::string currentVersion;  // compared with the server's version
    std::string serverVersion;   // empty: fetch version.txt
};

// Each starts a detached thread with its own copy of the settings.
bool StartUpdateLogThread(const UpdateSettings& settings);
bool StartUpdateThread(const UpdateSettings& settings);

// The run itself, on the calling thread.
void RunUpdate(const UpdateSettings& settings);

}  // namespace updater
