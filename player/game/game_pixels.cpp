/*
 * Maps and copies a rectangle of the game window between the game's unscaled coordinates and the
 * stretched window this process sees. MeasureGameScale reads both window sizes, GameRectAsSeen
 * scales the rectangle edges by their ratio, and CopyGamePixels blits directly, or
 * halftone-shrinks when the sizes differ.
 */
#include "player/game/game_pixels.h"

namespace sunvale {

namespace {

SIZE WindowSize(HWND window) {
    RECT r = {};
    GetWindowRect(window, &r);
    return {r.right - r.left, r.bottom - r.top};
}

// MulDiv rounds the scaled edge: with a seen width of 1500 and an own width of 1000, an edge at
// 201 maps to 302 (301.5 rounded).
int ScaleEdge(int value, LONG seen, LONG own) { return MulDiv(value, static_cast<int>(seen), static_cast<int>(own)); }

}  // namespace

RECT GameRectAsSeen(const RECT& own, const GameScale& scale) {
    // A non-positive size leaves the rectangle as it is, which also keeps MulDiv from dividing by
    // zero.
    if (scale.own.cx <= 0 || scale.own.cy <= 0 || scale.seen.cx <= 0 || scale.seen.cy <= 0) return own;
    return {ScaleEdge(own.left, scale.seen.cx, scale.own.cx), ScaleEdge(own.top, scale.seen.cy, scale.own.cy),
            ScaleEdge(own.right, scale.seen.cx, scale.own.cx), ScaleEdge(own.bottom, scale.seen.cy, scale.own.cy)};
}

GameScale MeasureGameScale(HWND game) {
    GameScale scale;
    scale.seen = WindowSize(game);
    // own starts equal to seen, so every early return reports an unstretched window.
    scale.own = scale.seen;
    // Looked up: Windows 10 1607 and later only.
    using ContextOfWindowFn = HANDLE(WINAPI*)(HWND);
    using SetThreadContextFn = HANDLE(WINAPI*)(HANDLE);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (!user32) return scale;
    auto contextOfWindow = reinterpret_cast<ContextOfWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetWindowDpiAwarenessContext")));
    auto setThreadContext = reinterpret_cast<SetThreadContextFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SetThreadDpiAwarenessContext")));
    if (!contextOfWindow || !setThreadContext) return scale;
    HANDLE gameContext = contextOfWindow(game);
    if (!gameContext) return scale;
    // The thread borrows the game's DPI awareness, so GetWindowRect reports the game's own size;
    // the previous context is restored straight after.
    HANDLE previous = setThreadContext(gameContext);
    if (!previous) return scale;
    scale.own = WindowSize(game);
    setThreadContext(previous);
    return scale;
}

void CopyGamePixels(HDC target, HDC windowDc, HWND game, const RECT& own) {
    int width = own.right - own.left, height = own.bottom - own.top;
    RECT seen = GameRectAsSeen(own, MeasureGameScale(game));
    int seenWidth = seen.right - seen.left, seenHeight = seen.bottom - seen.top;
    if (seenWidth == width && seenHeight == height) {
        BitBlt(target, 0, 0, width, height, windowDc, seen.left, seen.top, SRCCOPY);
        return;
    }
    // Averaging the stretched pixels back gives the game's strokes their own
    // width again, which the recogniser's ink threshold expects.
    SetStretchBltMode(target, HALFTONE);
    // After HALFTONE is selected, the brush origin must be reset to avoid brush misalignment.
    SetBrushOrgEx(target, 0, 0, nullptr);
    StretchBlt(target, 0, 0, width, height, windowDc, seen.left, seen.top, seenWidth, seenHeight, SRCCOPY);
}

}  // namespace sunvale
