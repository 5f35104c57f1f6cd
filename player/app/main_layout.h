// The main window at its monitor's DPI: the skin and the places of its
// controls are drawn for 100 % and scaled, the button art is the rendering
// for the DPI (player/widgets/dpi_scale.h). The window's own handlers for
// this (CSunvalePlayerDlg::ApplyDpi, ArtImage) live in main_layout.cpp.
#pragma once
#include <windows.h>
#include "wingui/gdiplus.h"

#include <stddef.h>
#include <stdint.h>

#include "player/widgets/gdiplus_bitmap.h"
#include "wingui/dpi.h"

namespace sunvale {

// The skin's client area at 100 %: background.png's size.
const int kSkinWidth = 614, kSkinHeight = 270;

// Every control of the main window where the skin leaves room for it, in
// client pixels of the skin at 100 %.
extern const wingui::ControlPlace kMainControlPlaces[];
extern const size_t kMainControlPlaceCount;

// The skin for `dpi`: opaque magenta (the see-through colour key), then
// `background` at (0, 0) scaled from 100 %; empty: magenta alone.
void PaintSkin(HDC dc, const CGdiPlusBitmap& background, UINT dpi);

// A pixel of the scaled background (0xAARRGGBB): opaque or fully see-through.
// The window keys out magenta alone, so a half see-through edge pixel would
// blend with the key into a pink fringe.
uint32_t HardEdgePixel(uint32_t argb);

}  // namespace sunvale
