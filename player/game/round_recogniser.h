// Reads the battle round from the round display of the game window: a 45 x 20
// strip is binarised, cut into glyphs, each glyph stretched to the full strip and
// classified by a fixed decision tree. Pure steps take plain grids; only the
// stretch and the capture use GDI.
#pragma once
#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

namespace sunvale {

constexpr int kStripWidth = 45;
constexpr int kStripHeight = 20;
// Where the round display is read, counted from the outer top-left corner of the
// game window (title bar and border included).
constexpr int kStripLeft = 50;
constexpr int kStripTop = 464;

// Captured pixels, row-major from the top, each 0x00RRGGBB (a top-down 32-bit DIB).
using StripPixels = std::array<std::uint32_t, kStripWidth * kStripHeight>;

class InkGrid {
public:
    bool At(int x, int y) const { return ink_[static_cast<size_t>(y) * kStripWidth + x]; }
    void Set(int x, int y, bool ink) { ink_[static_cast<size_t>(y) * kStripWidth + x] = ink; }
private:
    std::array<bool, kStripWidth * kStripHeight> ink_{};
};

struct GlyphBox {
    int index = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

constexpr int kMaxGlyphs = 50;

struct GlyphList {
    std::array<GlyphBox, kMaxGlyphs> boxes{};
    int count = 0;
};

// Bright pixels are ink: luminance G*0.59 + R*0.30 + B*0.11, truncated, above 127.
bool IsInk(std::uint8_t r, std::uint8_t g, std::uint8_t b);
InkGrid Binarise(const StripPixels& pixels);

// Glyphs left to right: runs of inked columns at least 5 wide (a run still open
// at the right edge is dropped), each with the rows of its last vertical ink run.
GlyphList SegmentGlyphs(const InkGrid& grid);

// Decision tree over a glyph stretched to the whole strip: 0..9 for the digits,
// 10 for the slash. Every shape yields some code.
constexpr int kSlashCode = 10;
int ClassifyGlyph(const InkGrid& normalised);
char CodeChar(int code);

// Binarises, segments, stretches each glyph with StretchBlt into a 45 x 20 bitmap
// and classifies it; the recognised characters left to right.
std::string RecogniseStrip(const StripPixels& pixels);

// Captures the strip from the whole-window DC of the game window and recognises
// it; "" when there is no window.
std::string RecogniseRoundFromWindow(HWND game);

}  // namespace sunvale
