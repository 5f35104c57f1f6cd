/*
 * Finds a running process by its executable file name and, when asked, only one started from a
 * given full path, and ends a process by id. FindProcessByName walks a Toolhelp snapshot and, for
 * each name match, StartedFrom opens that process to read and compare its image path. KillProcess
 * terminates the process, then waits for it to exit.
 */
#include "updater/process_control.h"

#include <tlhelp32.h>

#include <vector>

#include "updater/update_lists.h"
#include "wingui/handles.h"

namespace updater {
namespace {

bool StartedFrom(DWORD pid, const std::wstring& imagePath) {
    wingui::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return false;
    // 32768 wide characters hold the longest extended-length path; `size` goes in as the buffer
    // length and comes back as the length written.
    std::vector<wchar_t> image(32768, L'\0');
    DWORD size = static_cast<DWORD>(image.size());
    if (!QueryFullProcessImageNameW(process.Get(), 0, image.data(), &size)) return false;
    // A process that cannot be opened or queried counts as not started from `imagePath`, so the
    // search moves on to the next one.
    return lstrcmpiW(image.data(), imagePath.c_str()) == 0;
}

}  // namespace

long FindProcessByName(const std::wstring& name, const std::wstring& imagePath) {
    const std::wstring wanted = AsciiLower(name);
    wingui::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return -1;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry)) {
        // szExeFile holds only a file name, so a `name` with folders never equals it.
        if (AsciiLower(entry.szExeFile) != wanted) continue;
        if (!imagePath.empty() && !StartedFrom(entry.th32ProcessID, imagePath)) continue;
        return static_cast<long>(entry.th32ProcessID);
    }
    return -1;
}

bool KillProcess(DWORD pid) {
    wingui::UniqueHandle process(OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid));
    if (!process) return false;
    if (!TerminateProcess(process.Get(), 0)) return false;
    // The file is free only once the process is gone.
    WaitForSingleObject(process.Get(), 5000);
    return true;
}

}  // namespace updater
