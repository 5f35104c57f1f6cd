// The worker threads of one playback, each started with the main window as its
// argument. They reach the overlay only through its window handle.
#pragma once
#include <windows.h>

#include <string>

namespace sunvale {

extern const wchar_t kCoveredNotice[];  // "请不要遮挡左下角的回合信息"

// Waits for the launch, lays the overlay over the game window and starts the
// two threads below.
DWORD WINAPI SrtThread(LPVOID mainDlg);
// Every 100 ms: follows minimise/restore and activation of the game window;
// closes the overlay when the game is gone.
DWORD WINAPI WindowTrackThread(LPVOID mainDlg);
// Every 1000 ms: reads the round display and drives round changes.
DWORD WINAPI RoundThread(LPVOID mainDlg);

// How many readings a pending jump waits for its target before round changes
// are taken up again without it. The game may never show the target: it clamps
// a jump past the last round, a digit may be misread, the display covered.
constexpr int kJumpPatienceReadings = 10;

// What one reading of the round display asks for, given the current round, the
// pending jump (-1 = none) and how many readings that jump has already waited.
struct RoundDecision {
    bool covered = false;        // no "/" read: show the covering notice
    bool newRound = false;       // change to `round`
    bool jumpReached = false;    // the pending jump's target is on screen
    bool jumpAbandoned = false;  // the pending jump waited long enough: drop it
    int round = 0;
};
RoundDecision DecideRound(const std::string& reading, int currentRound, int jumpRound,
                          int jumpReadings);

}  // namespace sunvale
