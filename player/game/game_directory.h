// Start-up checks around the game client: where my.exe is, and no other game
// window running beside the player.
#pragma once
#include <windows.h>
#include <string>

namespace sunvale {

// Reads [WSGame] path; when absent asks for the folder with CSetPathDlg and
// stores the answer. Returns 0 with gamePath set, 1 when the user refused.
int CheckGamePath(HWND owner, const std::wstring& configIni, std::wstring& gamePath);

// Loops on CRetryDlg while a game window exists. Returns true when none is left,
// false when the user gave up.
bool WaitForNoOtherGameWindows(HWND owner);

}  // namespace sunvale
