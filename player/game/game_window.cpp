/*
 * Finds the game client's window by its class and title, either anywhere or only among one
 * process's top-level windows, and raises windows to the front.
 */
#include "player/game/game_window.h"

namespace sunvale {

const wchar_t kGameWindowClass[] = L"WSGame";
const wchar_t kGameWindowTitle[] = L"SunvaleONLINE";

HWND FindGameWindow() { return FindWindowW(kGameWindowClass, kGameWindowTitle); }

namespace {

struct ProcessWindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK VisitWindow(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<ProcessWindowSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    // Longer class names or titles are truncated to these buffers and then fail the exact
    // comparison.
    wchar_t cls[16] = {0};
    wchar_t title[32] = {0};
    if (pid != search->processId || !GetClassNameW(hwnd, cls, 16) ||
        lstrcmpW(cls, kGameWindowClass) != 0 || !GetWindowTextW(hwnd, title, 32) ||
        lstrcmpW(title, kGameWindowTitle) != 0)
        return TRUE;
    search->found = hwnd;
    // Returning FALSE stops EnumWindows at the first match.
    return FALSE;
}

}  // namespace

HWND FindGameWindowOf(DWORD processId) {
    ProcessWindowSearch search{processId, nullptr};
    EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void RaiseWindow(HWND hwnd) {
    // Making the window topmost and then not topmost puts it at the top of the normal windows.
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

}  // namespace sunvale
