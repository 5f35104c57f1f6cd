// What a button of the player shows on the screen, against the committed
// button pictures: for tests that check the images commands leave.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Pixels as 0xAARRGGBB, row by row.
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
    uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

// A PNG file by its Unix path (GDI+ must be running).
Pixels ReadPng(const std::string& unixPath);
// What the screen shows in `rect` (screen coordinates), alpha set to 0xFF.
Pixels ReadScreen(const RECT& rect);
bool Near(uint32_t a, uint32_t b, int tolerance = 3);
// The most frequent fully opaque colour of a picture, and how often it occurs.
std::pair<uint32_t, int> DominantColour(const Pixels& p);
int CountNear(const Pixels& p, uint32_t colour);
int CountDifferent(const Pixels& a, const Pixels& b);
// The committed picture of a button image, e.g. "muted".
std::string ButtonPng(const char* name);
RECT ScreenRectOf(HWND control);

// The image as the button shows it: its dominant colour through the
// brightening matrix, and how many pixels of it the image has.
struct Look {
    uint32_t colour;
    int count;
};
Look ExpectedLook(const char* name);
bool ShowsLook(HWND button, const Look& look);
// Every fully opaque pixel of the image appears, brightened, where the button
// is (a few may differ where the glyph's soft edge meets them).
bool ShowsImagePixels(HWND button, const Pixels& image);

}  // namespace testsupport
