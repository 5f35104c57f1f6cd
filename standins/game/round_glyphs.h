// The stand-in game's round display, drawn the way a client draws text: digits
// and the slash are outlines (strokes) rendered with anti-aliased coverage over
// a textured panel, inside a bright panel frame. The
// pixels go into a plain buffer so that the game and the tests share them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace round_glyphs {

// Pixels are 0x00RRGGBB, row-major from the top row: the memory layout of a
// top-down 32-bit DIB, so the game can hand the buffer to GDI unchanged.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    RgbImage() = default;
    RgbImage(int w, int h, std::uint32_t fill);
    std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    void Set(int x, int y, std::uint32_t rgb);  // ignores points outside the image
};

constexpr std::uint32_t kInk = 0xFFE678;    // warm white, far above mid-grey
constexpr std::uint32_t kFrameColour = 0xC8C8BE;  // the panel's light rim

// The dark, mottled panel colour at a point of the display (never bright enough
// to read as ink).
std::uint32_t PanelTexture(int x, int y);

// Advance of a run of glyphs from the left edge of the first to the right edge of
// the last, in pixels (characters without a glyph take no room).
int TextWidth(const std::string& text);

// Renders the glyphs of text with the left edge of the first at x and their full
// height from row y, blending the ink over what the image holds.
void DrawGlyphs(RgbImage& image, int x, int y, const std::string& text, std::uint32_t ink = kInk);

// The round display: a panel kDisplayHeight rows high, at least kDisplayMinWidth
// wide, whose glyphs fill it from its left edge and from its top to its bottom
// row, framed by a kFrame-pixel light rim. The panel starts at (kFrame, kFrame)
// of the image.
constexpr int kDisplayHeight = 20;
constexpr int kDisplayMinWidth = 45;
constexpr int kFrame = 1;
RgbImage RenderDisplay(const std::string& text);

std::string RoundText(int round, int total);

}  // namespace round_glyphs
