#include "standins/game/round_glyphs.h"

#include <algorithm>
#include <cstring>

namespace round_glyphs {
namespace {

struct Glyph {
    char ch;
    const char* rows[kGlyphHeight];
};

// The shapes are made for a reader that stretches each glyph's ink box to a fixed
// frame and probes a few points of it (corners, the right edge near the top, the
// left edge and a point just inside it at mid-height, the right edge low down).
// Digit boxes are 9 x 10 and the narrow ones 5 x 10, whole divisors of the frame,
// so every probe lands on one source pixel whatever rounding the stretch uses.
// Hence the chamfered corners, the full-width foot of the "1", the open-top "4"
// whose stem reaches the lower-right corner, and the "/" running corner to corner.
const Glyph kGlyphs[] = {
    {'0', {".#######.",
           "##.....##",
           "##.....##",
           "##.....##",
           "##.....##",
           "##.....##",
           "##.....##",
           "##.....##",
           "##.....##",
           ".#######."}},
    {'1', {"..#..",
           ".##..",
           "#.#..",
           "..#..",
           "..#..",
           "..#..",
           "..#..",
           "..#..",
           "..#..",
           "#####"}},
    {'2', {".#######.",
           "##.....##",
           ".......##",
           ".......##",
           "......##.",
           "....##...",
           "..##.....",
           ".##......",
           "##.......",
           "#########"}},
    {'3', {".#######.",
           "##.....##",
           ".......##",
           ".......##",
           "...#####.",
           ".......##",
           ".......##",
           ".......##",
           "##.....##",
           ".#######."}},
    {'4', {"##.....#.",
           "##.....##",
           "##.....##",
           "##.....##",
           "##.....##",
           "#########",
           ".......##",
           ".......##",
           ".......##",
           ".......##"}},
    {'5', {"#########",
           "##.......",
           "##.......",
           "##.......",
           "########.",
           ".......##",
           ".......##",
           ".......##",
           "##.....##",
           ".#######."}},
    {'6', {".########",
           "##.......",
           "##.......",
           "##.......",
           "########.",
           "##.....##",
           "##.....##",
           "##.....##",
           "##.....##",
           ".#######."}},
    {'7', {"#########",
           ".......##",
           "......##.",
           ".....##..",
           "....##...",
           "....##...",
           "...##....",
           "...##....",
           "...##....",
           "...##...."}},
    {'8', {".#######.",
           "##.....##",
           "##.....##",
           "##.....##",
           ".#######.",
           "##.....##",
           "##.....##",
           "##.....##",
           "##.....##",
           ".#######."}},
    {'9', {".#######.",
           "##.....##",
           "##.....##",
           "##.....##",
           ".########",
           ".......##",
           ".......##",
           ".......##",
           ".......##",
           "########."}},
    {'/', {"....#",
           "....#",
           "...#.",
           "...#.",
           "..#..",
           "..#..",
           ".#...",
           ".#...",
           "#....",
           "#...."}},
};

const Glyph* FindGlyph(char c) {
    for (const Glyph& g : kGlyphs)
        if (g.ch == c) return &g;
    return nullptr;
}

}  // namespace

RgbImage::RgbImage(int w, int h, std::uint32_t fill)
    : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}

void RgbImage::Set(int x, int y, std::uint32_t rgb) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    pixels[static_cast<size_t>(y) * width + x] = rgb;
}

int GlyphWidth(char c) {
    const Glyph* g = FindGlyph(c);
    return g ? static_cast<int>(std::strlen(g->rows[0])) : 0;
}

int TextWidth(const std::string& text) {
    int width = 0;
    for (char c : text) {
        int w = GlyphWidth(c);
        if (w == 0) continue;
        width += (width ? kGlyphGap : 0) + w;
    }
    return width;
}

void DrawText(RgbImage& image, int x, int y, const std::string& text, std::uint32_t ink) {
    for (char c : text) {
        const Glyph* g = FindGlyph(c);
        if (!g) continue;
        int w = GlyphWidth(c);
        for (int row = 0; row < kGlyphHeight; ++row)
            for (int col = 0; col < w; ++col)
                if (g->rows[row][col] == '#') image.Set(x + col, y + row, ink);
        x += w + kGlyphGap;
    }
}

RgbImage RenderDisplay(const std::string& text) {
    int width = std::max(kDisplayMinWidth, kTextLeft + TextWidth(text) + kTextLeft);
    RgbImage image(width, kDisplayHeight, kBackground);
    DrawText(image, kTextLeft, kTextTop, text);
    return image;
}

std::string RoundText(int round, int total) {
    return std::to_string(round) + "/" + std::to_string(total);
}

}  // namespace round_glyphs
