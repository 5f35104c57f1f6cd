// Finding and stopping a running program that holds a file the updater must replace.
#pragma once
#include <windows.h>

#include <string>

namespace updater {

// The id of the first process whose executable file name equals `name`,
// compared in lower case; -1 when none does. A name with folders never matches.
long FindProcessByName(const std::string& name);
// Terminates the process; true when it was terminated.
bool KillProcess(DWORD pid);

}  // namespace updater
