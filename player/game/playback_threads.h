// The worker threads of one playback, each started by its PlaybackSession
// with a reference to it. They reach the overlay only through its window
// handle, and the main window only by posted messages.
#pragma once
#include <windows.h>

#include <string>

namespace sunvale {

// Posted by these threads to the main window.
const UINT WM_PLAYBACK_ENDED = WM_APP + 10;  // the game went away
const UINT WM_ROUND_CHANGED = WM_APP + 11;   // wParam = the new round, lParam = its overlay

extern const wchar_t kCoveredNotice[];  // "请不要遮挡左下角的回合信息"

// Waits for the launch, lays the overlay over the game window and starts the
// two threads below.
DWORD WINAPI SrtThread(LPVOID session);
// Every 100 ms: follows minimise/restore and activation of the game window;
// closes the overlay when the game is gone.
DWORD WINAPI WindowTrackThread(LPVOID session);
// Every 1000 ms: reads the round display and drives round changes.
DWORD WINAPI RoundThread(LPVOID session);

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
