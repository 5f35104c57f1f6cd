// Starting the game client on the opened record and placing its window.
#pragma once
#include <windows.h>
#include <string>

namespace sunvale {

class PlaybackSession;

// "my.exe " + the record path as it is, unquoted even when it holds blanks.
std::wstring GameCommandLine(const std::wstring& recordFile);
// The game reads its command line in the system's ANSI code page: a path that
// has characters outside it is given by its short (8.3) form, which has none.
// The path as it is when it fits, or when it has no short form.
std::wstring PathTheGameCanRead(const std::wstring& path);
// The game path up to and including its last backslash.
std::wstring GameDirectory(const std::wstring& gamePath);
// Where the game window goes: horizontally centred (integer division toward
// zero), at the top of the screen.
POINT GameWindowOrigin(int screenWidth, int gameWidth);

// The game's own "defaultstyle" is forced during playback and restored after.
// Returns the saved value, or `saved` unchanged when the key is absent.
int ForceGameStyle(const std::wstring& gamePath, int forcedStyle, int saved);
void RestoreGameStyle(const std::wstring& gamePath, int savedStyle);
// The same for one opened record: forced once, restored once, however its
// launch, its tracking and its end interleave.
void ForcePlaybackStyle(PlaybackSession& session);
void RestorePlaybackStyle(PlaybackSession& session);

// Worker thread (started by PlaybackSession::StartLaunch): launches the game,
// waits for its window, places the game window and the player window.
// Returns 0.
DWORD WINAPI PlayThread(LPVOID session);

}  // namespace sunvale
