#include "player/app/single_instance.h"

#include "player/app/command_line.h"
#include "player/app/data_folder.h"
#include "player/settings/config.h"
#include "wingui/dialog.h"

namespace sunvale {

InstanceSemaphore::InstanceSemaphore(const std::wstring& applicationName) {
    HANDLE h = CreateSemaphoreW(nullptr, 1, 1, applicationName.c_str());
    if (h && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        return;
    }
    handle_.Reset(h);
    first_ = true;
}

namespace {

struct PlayerWindowSearch {
    const std::wstring* applicationName;
    HWND found;
};

BOOL CALLBACK VisitTopLevelWindow(HWND w, LPARAM param) {
    auto* search = reinterpret_cast<PlayerWindowSearch*>(param);
    if (!GetPropW(w, search->applicationName->c_str())) return TRUE;
    search->found = w;
    return FALSE;
}

}  // namespace

// In Z order, over a list taken first: a walk from window to next window ends
// early when the window it stands on is destroyed meanwhile (a box closing, a
// program ending), and the hand-off would be lost.
HWND FindRunningPlayerWindow(const std::wstring& applicationName) {
    PlayerWindowSearch search = {&applicationName, nullptr};
    EnumWindows(VisitTopLevelWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

namespace {

const wchar_t kDataFolderProperty[] = L"SunvalePlayer.DataFolder";

}  // namespace

void MarkConfigFolder(HWND window, const AppPaths& paths) {
    if (paths.configDir != paths.installConfigDir)
        SetPropW(window, kDataFolderProperty, reinterpret_cast<HANDLE>(1));
}

void UnmarkConfigFolder(HWND window) { RemovePropW(window, kDataFolderProperty); }

std::wstring RunningPlayerConfigIni(HWND running, const std::wstring& modulePath) {
    if (GetPropW(running, kDataFolderProperty))
        return AppPaths::WithDataFolder(modulePath, PerUserDataFolder()).ConfigIni();
    return AppPaths::FromModulePath(modulePath).ConfigIni();
}

void HandOffToRunningInstance(const std::wstring& applicationName, const std::wstring& commandLine,
                              const std::wstring& modulePath) {
    HWND running = FindRunningPlayerWindow(applicationName);
    if (!running) return;
    if (IsIconic(running)) ShowWindow(running, SW_RESTORE);
    SetForegroundWindow(running);
    SetForegroundWindow(GetLastActivePopup(running));

    if (!CommandLineNamesRecord(commandLine, modulePath)) return;
    // The running player has its own current folder: a relative path is made
    // whole here, where it was typed, or it would name another file there.
    std::wstring handed = commandLine;
    const std::wstring record = ExtractRecordPath(commandLine);
    if (!record.empty() && !IsFullyQualifiedPath(record)) {
        const DWORD needed = GetFullPathNameW(record.c_str(), 0, nullptr, nullptr);
        std::wstring full(needed, L'\0');
        const DWORD got = needed ? GetFullPathNameW(record.c_str(), needed, &full[0], nullptr) : 0;
        if (got && got < needed) {
            full.resize(got);
            handed = RecordCommandLine(modulePath, full);
        }
    }
    // Second instances started together share one key: each holds the hand-off
    // lock from writing it until the running window has read it, so none
    // overwrites another's record. The time-outs keep a hung player from
    // hanging the others; past them the hand-off goes ahead unguarded.
    wingui::UniqueHandle lock(CreateMutexW(nullptr, FALSE, (applicationName + L".handoff").c_str()));
    const DWORD waited = lock ? WaitForSingleObject(lock.Get(), kHandOffWaitMs) : WAIT_FAILED;
    const bool owned = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    const std::wstring configIni = RunningPlayerConfigIni(running, modulePath);
    if (WriteBootFromCmd(configIni, handed)) {
        // A message that times out still reaches the window later: never send twice.
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(running, WM_BOOT_FROM_CMD, 0, 0, SMTO_ABORTIFHUNG, kHandOffWaitMs, &ignored);
        if (owned) ReleaseMutex(lock.Get());
        return;
    }
    if (owned) ReleaseMutex(lock.Get());
    // Sent anyway, the message would open whatever record the key named before.
    // In front: the running window was just brought there.
    wingui::ShowMessage(nullptr, L"无法把录像交给正在运行的播放器：无法写入\r\n" + configIni +
                                     L"\r\n\r\n请给该文件夹写入权限，或关闭播放器后再打开这个录像。",
                        MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
}

}  // namespace sunvale
