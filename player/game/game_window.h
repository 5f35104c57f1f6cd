// What the player fixes about the game client's window.
#pragma once
#include <windows.h>

namespace sunvale {

extern const wchar_t kGameWindowClass[];  // "WSGame"
extern const wchar_t kGameWindowTitle[];  // "SunvaleONLINE"

// Replay control: wParam 1 sets the speed (lParam = step x 10, 0 pauses),
// wParam 4 jumps to the round in lParam.
const UINT WM_GAME_CONTROL = WM_USER + 100;
const WPARAM kGameSpeed = 1;
const WPARAM kGameJump = 4;

// The game window is never cached across operations: look it up before each use.
HWND FindGameWindow();

// The game window (class and title) of one game process, or null while it has none.
HWND FindGameWindowOf(DWORD processId);

// Brings a window to the front without leaving it topmost.
void RaiseWindow(HWND hwnd);

}  // namespace sunvale
