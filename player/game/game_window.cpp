#include "player/game/game_window.h"

namespace sunvale {

const char kGameWindowClass[] = "WSGame";
const char kGameWindowTitle[] = "SunvaleONLINE";

HWND FindGameWindow() { return FindWindowA(kGameWindowClass, kGameWindowTitle); }

namespace {

struct ProcessWindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK VisitWindow(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<ProcessWindowSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    char cls[16] = {0};
    char title[32] = {0};
    if (pid != search->processId || !GetClassNameA(hwnd, cls, sizeof cls) ||
        lstrcmpA(cls, kGameWindowClass) != 0 || !GetWindowTextA(hwnd, title, sizeof title) ||
        lstrcmpA(title, kGameWindowTitle) != 0)
        return TRUE;
    search->found = hwnd;
    return FALSE;
}

}  // namespace

HWND FindGameWindowOf(DWORD processId) {
    ProcessWindowSearch search{processId, nullptr};
    EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void RaiseWindow(HWND hwnd) {
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

}  // namespace sunvale
