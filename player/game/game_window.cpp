#include "player/game/game_window.h"

namespace sunvale {

const char kGameWindowClass[] = "WSGame";
const char kGameWindowTitle[] = "SunvaleONLINE";

HWND FindGameWindow() { return FindWindowA(kGameWindowClass, kGameWindowTitle); }

void RaiseWindow(HWND hwnd) {
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

}  // namespace sunvale
