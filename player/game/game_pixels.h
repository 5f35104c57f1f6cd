// The game's own pixels at any display scale. The game is a DPI-unaware
// program: where Windows scales it (per-monitor aware callers, a monitor above
// 100 %), the game draws in its own coordinates at 96 DPI and the system
// stretches the picture, so its window is larger as the player sees it than as
// the game sees it. Places fixed in the game's coordinates (the round display)
// are mapped through the ratio of the two sizes.
#pragma once
#include <windows.h>

namespace sunvale {

// The game's window as the game sees it (`own`) and as this process sees it
// (`seen`); equal where nothing is stretched.
struct GameScale {
    SIZE own;
    SIZE seen;
};

// Where the rectangle `own` of the game's window coordinates lies in its
// window as this process sees it; unchanged when a size is empty.
RECT GameRectAsSeen(const RECT& own, const GameScale& scale);

// The two sizes of `game`'s window: the second read under the game's own DPI
// awareness, which Windows 10 1607 and later report per window; before that
// (and under Wine, which stretches no window) the two are the same.
GameScale MeasureGameScale(HWND game);

// Copies the rectangle `own` of the game's window coordinates from its window
// DC `windowDc` to `target` at (0, 0), `own`'s size, shrinking it back to the
// game's own pixels when the system stretched them.
void CopyGamePixels(HDC target, HDC windowDc, HWND game, const RECT& own);

}  // namespace sunvale
