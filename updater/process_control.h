// Finding and stopping a running program that holds a file the updater must replace.
#pragma once
#include <windows.h>

#include <string>

namespace updater {

// The id of the first process whose executable file name equals `name`,
// compared in lower case; -1 when none does. A name with folders never matches.
// With `imagePath`, only a process started from that very file matches: a
// program of the same name in another folder holds nothing of ours.
long FindProcessByName(const std::wstring& name, const std::wstring& imagePath = std::wstring());
// Terminates the process; true when it was terminated.
bool KillProcess(DWORD pid);

}  // namespace updater
