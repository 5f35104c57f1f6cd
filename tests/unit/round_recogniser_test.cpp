#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "player/game/round_recogniser.h"
#include "standins/game/round_glyphs.h"

using namespace sunvale;

namespace {


// Takes the strip the player reads from a rendered display, its capture moved
// by (dx, dy) from the display's place; the panel's texture lies beyond the image.
StripPixels StripOf(const round_glyphs::RgbImage& image, int dx = 0, int dy = 0) {
    StripPixels strip;
    for (int y = 0; y < kStripHeight; ++y)
        for (int x = 0; x < kStripWidth; ++x) {
            int sx = round_glyphs::kFrame + x + dx, sy = round_glyphs::kFrame + y + dy;
            bool inside = sx >= 0 && sy >= 0 && sx < image.width && sy < image.height;
            strip[y * kStripWidth + x] = inside ? image.At(sx, sy) : round_glyphs::PanelTexture(sx, sy);
        }
    return strip;
}

InkGrid FilledGrid(const std::vector<RECT>& inked) {
    InkGrid grid;
    for (const RECT& r : inked)
        for (int x = r.left; x <= r.right; ++x)
            for (int y = r.top; y <= r.bottom; ++y) grid.Set(x, y, true);
    return grid;
}

TEST(RoundBinarisation, WeighsGreenMostAndTruncates) {
    struct Case {
        std::uint8_t r, g, b;
        bool ink;
    } cases[] = {
        {255, 255, 255, true},
        {0, 0, 0, false},
        {129, 129, 129, true},
        {128, 128, 128, false},  // 127.99999...: the sum in doubles falls just short
        {127, 127, 127, false},
        {0, 217, 0, true},     // 128.03
        {217, 0, 0, false},    // 65.1: red weighs far less than green
        {0, 0, 255, false},    // 28.05
        {1, 216, 0, false},    // 127.74 truncates to 127; rounding would make it ink
        {255, 128, 0, true},   // 152.02
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsInk(c.r, c.g, c.b), c.ink) << int(c.r) << "," << int(c.g) << "," << int(c.b);

    EXPECT_TRUE(IsInk(0xFF, 0xE6, 0x78)) << "the stand-in's glyph colour";
    EXPECT_FALSE(IsInk(0x14, 0x18, 0x28)) << "the stand-in's background";
}

TEST(RoundSegmentation, AcceptsRunsOfAtLeastFiveColumnsAndDropsTheOpenOneAtTheEdge) {
    // A dot, a 4-wide run, a 5-wide glyph, a 9-wide glyph, and a glyph running
    // into the last column.
    InkGrid grid = FilledGrid({{1, 5, 1, 5}, {3, 2, 6, 8}, {8, 4, 12, 12}, {14, 3, 22, 14}, {40, 2, 44, 10}});
    GlyphList glyphs = SegmentGlyphs(grid);
    ASSERT_EQ(glyphs.count, 2);
    EXPECT_EQ(glyphs.boxes[0].index, 0) << "dropped runs give back their record";
    EXPECT_EQ(glyphs.boxes[0].left, 8);
    EXPECT_EQ(glyphs.boxes[0].right, 12);
    EXPECT_EQ(glyphs.boxes[1].index, 1);
    EXPECT_EQ(glyphs.boxes[1].left, 14);
    EXPECT_EQ(glyphs.boxes[1].right, 22);

    GlyphList closed = SegmentGlyphs(FilledGrid({{39, 2, 43, 10}}));
    ASSERT_EQ(closed.count, 1) << "a glyph ending at column 43 is closed by the blank column 44";
    EXPECT_EQ(closed.boxes[0].right, 43);
}

TEST(RoundSegmentation, RowExtentsAreTheLastVerticalRunWithinTheGlyphsColumns) {
    struct Case {
        const char* what;
        std::vector<RECT> ink;
        int top, bottom;
    } cases[] = {
        {"one run", {{10, 4, 16, 13}}, 4, 13},
        {"a gap starts a new run", {{10, 2, 16, 5}, {10, 8, 16, 12}}, 8, 12},
        {"ink reaching the last row", {{10, 6, 16, 19}}, 6, 19},
        {"the whole height", {{10, 0, 16, 19}}, 0, 19},
        {"a lower run after a run that reaches row 0", {{10, 0, 16, 3}, {10, 15, 16, 19}}, 15, 19},
        {"a neighbour's rows do not count", {{10, 6, 16, 9}, {20, 1, 26, 18}}, 6, 9},
    };
    for (const Case& c : cases) {
        GlyphList glyphs = SegmentGlyphs(FilledGrid(c.ink));
        ASSERT_GE(glyphs.count, 1) << c.what;
        EXPECT_EQ(glyphs.boxes[0].top, c.top) << c.what;
        EXPECT_EQ(glyphs.boxes[0].bottom, c.bottom) << c.what;
    }
}

TEST(RoundClassifier, FollowsTheProbeTree) {
    // Probe points: TR (44,0), BR (44,19), BL (0,19), TL (0,0), (44,4), (0,8), (12,8), (40,15).
    struct Case {
        std::vector<POINT> ink;
        int code;
    } cases[] = {
        {{{44, 19}, {0, 19}}, 1},
        {{{44, 19}, {0, 19}, {44, 4}}, 2},
        {{{44, 19}}, 4},
        {{{0, 19}}, 9},
        {{{0, 8}}, 0},
        {{}, 3},
        {{{12, 8}}, 8},
        {{{44, 0}}, 6},
        {{{44, 0}, {0, 19}}, 10},
        {{{44, 0}, {0, 0}}, 7},
        {{{44, 0}, {0, 0}, {40, 15}}, 5},
    };
    for (const Case& c : cases) {
        InkGrid grid;
        for (POINT p : c.ink) grid.Set(p.x, p.y, true);
        EXPECT_EQ(ClassifyGlyph(grid), c.code) << "expected " << c.code;
    }
    EXPECT_EQ(CodeChar(kSlashCode), '/');
    EXPECT_EQ(CodeChar(7), '7');
}

// Every glyph of the stand-in, alone and at any column of the strip (so over
// every part of the panel's texture), goes through the real binarise, StretchBlt
// and decision tree.
TEST(RoundRecognition, ReadsEveryStandInGlyphAtAnyColumnOfTheStrip) {
    const std::string glyphs = "0123456789/";
    for (char c : glyphs)
        for (int left = 0; left + round_glyphs::TextWidth(std::string(1, c)) < kStripWidth; ++left) {
            round_glyphs::RgbImage image = round_glyphs::RenderDisplay("");
            round_glyphs::DrawGlyphs(image, round_glyphs::kFrame + left, round_glyphs::kFrame, std::string(1, c));
            EXPECT_EQ(RecogniseStrip(StripOf(image)), std::string(1, c)) << "glyph '" << c << "' at column " << left;
        }
}

TEST(RoundRecognition, ReadsWholeDisplays) {
    struct Case {
        std::string shown, read;
    } cases[] = {
        {"7/30", "7/30"},
        {"12/30", "12/30"},
        {"/5", "/5"},
        {"1/1", "1/1"},
        {"4/9", "4/9"},
        {"6/6", "6/6"},
        {"0/8", "0/8"},
        {"35/40", "35/4"},
        {"88/88", "88/8"},       // the last glyph runs past column 44 and is dropped
        {"100/120", "100/1"},    // the round always fits; the total may be cut
        {"999/999", "999/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecogniseStrip(StripOf(round_glyphs::RenderDisplay(c.shown))), c.read) << c.shown;
}

// The display has no spare rows or columns: a capture one row off loses the
// round altogether, and one off by a column or more either way misreads some
// round (one column to the right still reads most displays).
TEST(RoundRecognition, ACaptureOffTheDisplaysPlaceMisreadsIt) {
    const std::string shown[] = {"4/9", "6/6", "0/8", "35/40", "88/88", "29/30", "1/1"};
    const POINT offsets[] = {{0, -1}, {0, 1}, {-1, 0}, {-3, 0}, {1, 0}, {2, 0}, {3, 0}};
    for (POINT off : offsets) {
        int right = 0;
        for (const std::string& text : shown) {
            round_glyphs::RgbImage image = round_glyphs::RenderDisplay(text);
            std::string reading = RecogniseStrip(StripOf(image, off.x, off.y));
            std::string exact = text.substr(0, text.find('/') + 1);
            if (reading.substr(0, reading.find('/') + 1) == exact) ++right;
        }
        EXPECT_LT(right, 7) << off.x << "," << off.y;
        if (off.y != 0) {
            EXPECT_EQ(right, 0) << off.x << "," << off.y;
        }
    }
}

TEST(RoundRecognition, GivesNothingForAnEmptyOrCoveredStrip) {
    round_glyphs::RgbImage dark = round_glyphs::RenderDisplay("");
    EXPECT_EQ(RecogniseStrip(StripOf(dark)), "");

    round_glyphs::RgbImage noise = dark;
    for (int x : {2, 8, 14, 30, 36}) noise.Set(round_glyphs::kFrame + x, round_glyphs::kFrame + 7, 0xFFFFFF);  // specks
    for (int x = 20; x < 24; ++x)
        for (int y = 0; y < 20; ++y) noise.Set(round_glyphs::kFrame + x, round_glyphs::kFrame + y, 0xFFFFFF);
    EXPECT_EQ(RecogniseStrip(StripOf(noise)), "");

    EXPECT_EQ(RecogniseRoundFromWindow(nullptr), "");
}

}  // namespace
