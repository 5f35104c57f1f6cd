#include "standins/game/round_glyphs.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace round_glyphs {
namespace {

struct Point {
    double x, y;
};

// One pen stroke through points. Ends are round unless marked square, as the
// stems and bars of a typeface end flat.
struct Stroke {
    std::vector<Point> points;
    bool squareStart = false;
    bool squareEnd = false;
};

struct Glyph {
    char ch;
    int width;  // the ink box, the pen included
    std::vector<Stroke> strokes;
};

constexpr double kPen = 1.0;  // half the stroke weight
constexpr int kGap = 2;       // blank columns between glyphs
constexpr int kSamples = 4;   // coverage samples per pixel and axis
constexpr double kTop = kPen, kBottom = kDisplayHeight - kPen;

Stroke Pen(std::initializer_list<Point> points, bool squareStart = false, bool squareEnd = false) {
    return Stroke{std::vector<Point>(points), squareStart, squareEnd};
}

// Outlines in pixels of a glyph box kDisplayHeight high, hinted as a client's
// font is: stems and bars lie on whole pixels, curves and diagonals are
// anti-aliased. The shapes are the ones the player's reader tells apart: the
// serif foot of the "1", the open "4" with its stem in the right edge, the "9"
// whose tail runs out to the left, the "8" with its narrower upper bowl, the
// flat-topped "5", "6" and "7".
std::vector<Glyph> MakeGlyphs() {
    const double L = kPen, T = kTop, B = kBottom, R = 8 - kPen;
    std::vector<Glyph> g;
    g.push_back({'0', 8,
                 {Pen({{L, 4}, {1.7, 2.2}, {3, T}, {5, T}, {6.3, 2.2}, {R, 4}, {R, 16}, {6.3, 17.8}, {5, B}, {3, B},
                       {1.7, 17.8}, {L, 16}, {L, 4}})}});
    g.push_back({'1', 6, {Pen({{3, B}, {3, T}, {1.2, 3.2}}, true), Pen({{L, B}, {5, B}}, true, true)}});
    g.push_back({'2', 8,
                 {Pen({{L, 4.6}, {1.7, 2.2}, {3, T}, {5, T}, {6.3, 2.2}, {R, 4.6}, {R, 7}, {L, B - 0.3}}),
                  Pen({{L, B}, {R, B}}, true, true)}});
    g.push_back({'3', 8,
                 {Pen({{L, 4.4}, {1.7, 2.2}, {3, T}, {5, T}, {6.3, 2.2}, {R, 4.6}, {R, 7.4}, {6, 10}, {3.6, 10.4}}),
                  Pen({{6, 10}, {R, 12}, {R, 16}, {6.3, 17.8}, {5, B}, {3, B}, {1.7, 17.8}, {L, 16}})}});
    g.push_back({'4', 8, {Pen({{L, T}, {L, 12}, {R, 12}}, true), Pen({{R, 4}, {R, B}}, false, true)}});
    g.push_back({'5', 8,
                 {Pen({{R, T}, {L, T}, {L, 9}}, true),
                  Pen({{L, 9}, {3, 8.2}, {5, 8.2}, {6.4, 9.4}, {R, 11.5}, {R, 16}, {6.3, 17.8}, {5, B}, {3, B},
                       {L, 17.4}})}});
    g.push_back({'6', 8,
                 {Pen({{R, T}, {3.4, T}, {1.8, 2.4}, {L, 5.4}, {L, 16}, {1.7, 17.8}, {3, B}, {5, B}, {6.3, 17.8},
                       {R, 16}, {R, 12.6}, {6.3, 10.6}, {5, 9.8}, {3, 9.8}, {L, 11.4}},
                      true)}});
    g.push_back({'7', 8, {Pen({{L, T}, {R, T}, {R, 2.4}, {3.2, B}}, true, true)}});
    g.push_back({'8', 8,
                 {Pen({{4, T}, {5.5, 1.6}, {5.9, 3}, {5.9, 7.2}, {5.3, 8.8}, {4, 9.6}, {2.7, 8.8}, {2.1, 7.2},
                       {2.1, 3}, {2.5, 1.6}, {4, T}}),
                  Pen({{4, 9.6}, {6.3, 10.3}, {R, 12}, {R, 16}, {6.3, 17.8}, {4, B}, {1.7, 17.8}, {L, 16}, {L, 12},
                       {1.7, 10.3}, {4, 9.6}})}});
    g.push_back({'9', 8,
                 {Pen({{R, 10.6}, {5, 11.2}, {3, 11.2}, {1.7, 10.2}, {L, 8.4}, {L, 4.4}, {1.7, 2.2}, {3, T}, {5, T},
                       {6.3, 2.2}, {R, 4.4}, {R, 15.4}, {6.3, 17.6}, {5, B}, {L, B}},
                      false, true)}});
    g.push_back({'/', 6, {Pen({{5, T}, {5, 3}, {L, 17}, {L, B}}, true, true)}});
    return g;
}

const std::vector<Glyph>& Glyphs() {
    static const std::vector<Glyph> glyphs = MakeGlyphs();
    return glyphs;
}

const Glyph* FindGlyph(char c) {
    for (const Glyph& g : Glyphs())
        if (g.ch == c) return &g;
    return nullptr;
}

// Whether a point lies under the pen moved from a to b; a square end reaches
// half the pen past its point, a round one is a half disc.
bool UnderSegment(Point p, Point a, Point b, bool squareA, bool squareB) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double length = std::sqrt(dx * dx + dy * dy);
    if (length == 0) return std::hypot(p.x - a.x, p.y - a.y) <= kPen;
    double ux = dx / length, uy = dy / length;
    double along = (p.x - a.x) * ux + (p.y - a.y) * uy;
    double across = std::fabs((p.x - a.x) * uy - (p.y - a.y) * ux);
    if (along >= 0 && along <= length) return across <= kPen;
    if (along < 0) return squareA ? along >= -kPen && across <= kPen : std::hypot(p.x - a.x, p.y - a.y) <= kPen;
    return squareB ? along <= length + kPen && across <= kPen : std::hypot(p.x - b.x, p.y - b.y) <= kPen;
}

bool UnderGlyph(const Glyph& glyph, Point p) {
    for (const Stroke& s : glyph.strokes) {
        size_t last = s.points.size() - 1;
        for (size_t i = 0; i < last; ++i)
            if (UnderSegment(p, s.points[i], s.points[i + 1], i == 0 && s.squareStart, i + 1 == last && s.squareEnd))
                return true;
    }
    return false;
}

std::uint32_t Blend(std::uint32_t under, std::uint32_t over, double coverage) {
    std::uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        double a = (under >> shift) & 0xFF, b = (over >> shift) & 0xFF;
        out |= static_cast<std::uint32_t>(std::lround(a + (b - a) * coverage)) << shift;
    }
    return out;
}

}  // namespace

RgbImage::RgbImage(int w, int h, std::uint32_t fill)
    : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}

void RgbImage::Set(int x, int y, std::uint32_t rgb) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    pixels[static_cast<size_t>(y) * width + x] = rgb;
}

std::uint32_t PanelTexture(int x, int y) {
    // A woven slate: diagonal bands with a hashed grain, luminance 30..80.
    unsigned h = static_cast<unsigned>(x) * 374761393u + static_cast<unsigned>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    int grain = static_cast<int>((h >> 16) % 21);
    int band = ((x + 2 * y) / 3) % 4 * 6;
    int v = 22 + grain + band;
    return static_cast<std::uint32_t>((v + 6) << 16 | (v + 10) << 8 | (v + 28));
}

int TextWidth(const std::string& text) {
    int width = 0;
    bool first = true;
    for (char c : text) {
        const Glyph* g = FindGlyph(c);
        if (!g) continue;
        width += (first ? 0 : kGap) + g->width;
        first = false;
    }
    return width;
}

void DrawGlyphs(RgbImage& image, int x, int y, const std::string& text, std::uint32_t ink) {
    for (char c : text) {
        const Glyph* g = FindGlyph(c);
        if (!g) continue;
        for (int py = y; py < y + kDisplayHeight; ++py)
            for (int px = x; px < x + g->width; ++px) {
                int covered = 0;
                for (int sy = 0; sy < kSamples; ++sy)
                    for (int sx = 0; sx < kSamples; ++sx) {
                        Point p{px + (sx + 0.5) / kSamples - x, py - y + (sy + 0.5) / kSamples};
                        covered += UnderGlyph(*g, p);
                    }
                if (covered && px >= 0 && py >= 0 && px < image.width && py < image.height)
                    image.Set(px, py, Blend(image.At(px, py), ink, covered / double(kSamples * kSamples)));
            }
        x += g->width + kGap;
    }
}

RgbImage RenderDisplay(const std::string& text) {
    int panel = std::max(kDisplayMinWidth, TextWidth(text));
    RgbImage image(panel + 2 * kFrame, kDisplayHeight + 2 * kFrame, kFrameColour);
    for (int y = 0; y < kDisplayHeight; ++y)
        for (int x = 0; x < panel; ++x) image.Set(kFrame + x, kFrame + y, PanelTexture(x, y));
    DrawGlyphs(image, kFrame, kFrame, text);
    return image;
}

std::string RoundText(int round, int total) {
    return std::to_string(round) + "/" + std::to_string(total);
}

}  // namespace round_glyphs
