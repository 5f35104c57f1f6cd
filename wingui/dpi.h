// Sizes at a monitor's DPI. Our windows are designed in pixels at 96 DPI
// (100 %) and declare per-monitor awareness, so each scales its own layout.
#pragma once
#include <windows.h>

#include <stddef.h>

namespace wingui {

constexpr UINT kBaseDpi = 96;

// A length at 96 DPI as it is at `dpi`, rounded to the nearest pixel.
int ScaleForDpi(int value, UINT dpi);
// Each edge is scaled, so rectangles that touch at 96 DPI touch at every DPI.
RECT ScaleRectForDpi(const RECT& rect, UINT dpi);
// A length at `dpi` as it was at 96 DPI (hit tests in design coordinates).
int UnscaleForDpi(int value, UINT dpi);

// The DPI a window is shown at: its monitor's under per-monitor awareness,
// the system's where the system has no per-window DPI (before Windows 10).
UINT WindowDpi(HWND window);
// The system's DPI, for sizes wanted before a window exists.
UINT SystemDpi();
// A dialog that lays itself out for each DPI: the dialog manager must neither
// resize it, move its controls nor hand them fonts when the DPI changes
// (Windows 10 1703 and later do, for per-monitor aware dialogs).
void TakeOverDialogScaling(HWND dialog);

// A control of a window laid out in pixels at 96 DPI.
struct ControlPlace {
    int id;
    RECT rect;  // client pixels at 96 DPI
};
// Sizes `window`'s client area to `width` by `height` (at 96 DPI) scaled to
// `dpi` and moves its controls to their places scaled alike. `suggested` (the
// system's window rectangle for a new DPI) gives the new position; null keeps it.
void PlaceForDpi(HWND window, int width, int height, const ControlPlace* places, size_t count, UINT dpi,
                 const RECT* suggested);
// `window`'s font, made for `previousDpi`, made again for `dpi` and handed to
// the window and its controls. The caller owns the new font (null on failure)
// and keeps it while they use it.
HFONT RescaleWindowFont(HWND window, UINT previousDpi, UINT dpi);

}  // namespace wingui
