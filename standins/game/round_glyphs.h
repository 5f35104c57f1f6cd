// The stand-in game's round display: bright block glyphs for the digits and the
// slash, drawn into a plain pixel buffer so that the game and the tests share
// exactly the same pixels.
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

constexpr std::uint32_t kInk = 0xFFE678;         // warm white, far above mid-grey
constexpr std::uint32_t kBackground = 0x141828;  // dark slate

constexpr int kGlyphHeight = 10;
constexpr int kGlyphGap = 1;

// Width of one glyph; 0 for characters the display has no glyph for.
int GlyphWidth(char c);

// Width of a run of glyphs with their gaps (unknown characters take no room).
int TextWidth(const std::string& text);

// Draws the glyphs of text with their top-left corner at (x, y), clipped to the image.
void DrawText(RgbImage& image, int x, int y, const std::string& text, std::uint32_t ink = kInk);

// The round display panel: text on the dark background, kDisplayHeight rows high
// and at least kDisplayMinWidth wide, with the text at (kTextLeft, kTextTop).
constexpr int kDisplayHeight = 20;
constexpr int kDisplayMinWidth = 45;
constexpr int kTextLeft = 2;
constexpr int kTextTop = 5;
RgbImage RenderDisplay(const std::string& text);

std::string RoundText(int round, int total);

}  // namespace round_glyphs
