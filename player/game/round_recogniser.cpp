/*
 * Reads the round text from a 45 x 20 strip. The pixels become an ink grid, and runs of inked
 * columns are cut into glyph boxes. Each box is then stretched by GDI to the full strip size in a
 * second DIB, and that grid is classified. StripBitmap gives memory DCs whose pixels the code
 * writes and reads directly, so GdiFlush separates GDI drawing from direct memory access. Both the
 * capture path and the plain-pixel path end in RecogniseInBitmap.
 */
#include "player/game/round_recogniser.h"

#include "player/game/game_pixels.h"

#include "wingui/handles.h"

#include <optional>

namespace sunvale {
namespace {

// A 45 x 20 top-down 32-bit DIB section selected into a memory DC of its own,
// so GDI draws into it and its pixels are read straight from memory.
class StripBitmap {
public:
    StripBitmap() : dc_(nullptr) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = kStripWidth;
        // A negative height makes the DIB top-down, so row 0 is the top row and At(x, y) indexes
        // bits_ row-major, the same way as StripPixels.
        info.bmiHeader.biHeight = -kStripHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_.Reset(CreateDIBSection(dc_.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        bits_ = static_cast<std::uint32_t*>(bits);
        // The bitmap is selected only when it was created; otherwise bits_ stays null and Ok()
        // fails. select_ is declared last, so it is destroyed first, before bitmap_ and dc_.
        if (bitmap_) select_.emplace(dc_.Get(), bitmap_.Get());
    }
    bool Ok() const { return dc_ && bits_ != nullptr; }
    HDC Dc() const { return dc_.Get(); }
    // There is no bounds check: x must be in 0..44 and y in 0..19.
    std::uint32_t& At(int x, int y) { return bits_[y * kStripWidth + x]; }

private:
    wingui::MemoryDC dc_;
    wingui::GdiObject<HBITMAP> bitmap_;
    std::uint32_t* bits_ = nullptr;
    std::optional<wingui::SelectGuard> select_;
};

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;

std::uint8_t Red(std::uint32_t rgb) { return static_cast<std::uint8_t>(rgb >> 16); }
std::uint8_t Green(std::uint32_t rgb) { return static_cast<std::uint8_t>(rgb >> 8); }
std::uint8_t Blue(std::uint32_t rgb) { return static_cast<std::uint8_t>(rgb); }

bool ColumnHasInk(const InkGrid& grid, int x) {
    for (int y = 0; y < kStripHeight; ++y)
        if (grid.At(x, y)) return true;
    return false;
}

bool RowHasInk(const InkGrid& grid, int y, int left, int right) {
    for (int x = left; x <= right; ++x)
        if (grid.At(x, y)) return true;
    return false;
}

// Rows of the last vertical ink run within the glyph's columns.
void FindRowExtents(const InkGrid& grid, GlyphBox& box) {
    // Earlier runs are overwritten. For example, ink in rows 2..5 and 8..15 gives top 8 and bottom
    // 15.
    bool inside = false;
    for (int y = 0; y < kStripHeight; ++y) {
        bool ink = RowHasInk(grid, y, box.left, box.right);
        if (ink && !inside) {
            box.top = y;
            inside = true;
        } else if (!ink && inside) {
            box.bottom = y - 1;
            inside = false;
        }
    }
    // A run still open at the bottom edge ends at the last row.
    if (inside) box.bottom = kStripHeight - 1;
}

}  // namespace

bool IsInk(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // The weights sum to 1. Pure green (0,255,0) gives 150 and is ink; pure red (255,0,0) gives 76
    // and is not.
    int luminance = static_cast<int>(g * 0.59 + r * 0.30 + b * 0.11);
    return luminance > 127;
}

InkGrid Binarise(const StripPixels& pixels) {
    InkGrid grid;
    for (int x = 0; x < kStripWidth; ++x)
        for (int y = 0; y < kStripHeight; ++y) {
            std::uint32_t p = pixels[static_cast<size_t>(y) * kStripWidth + x];
            grid.Set(x, y, IsInk(Red(p), Green(p), Blue(p)));
        }
    return grid;
}

GlyphList SegmentGlyphs(const InkGrid& grid) {
    GlyphList list;
    bool inside = false;
    GlyphBox open;
    // Ink in columns 10..14 gives right - left = 4 > 3 and is kept; columns 10..13 give 3 and are
    // dropped. Runs after kMaxGlyphs boxes are dropped as well.
    for (int x = 0; x < kStripWidth; ++x) {
        if (ColumnHasInk(grid, x)) {
            if (!inside) {
                open = GlyphBox{};
                open.index = list.count;
                open.left = x;
                inside = true;
            }
        } else if (inside) {
            open.right = x - 1;
            if (open.right - open.left > 3 && list.count < kMaxGlyphs)
                list.boxes[list.count++] = open;
            inside = false;
        }
    }
    // Rows are found only after every column run is cut, and each box looks only at its own
    // columns.
    for (int i = 0; i < list.count; ++i) FindRowExtents(grid, list.boxes[i]);
    return list;
}

int ClassifyGlyph(const InkGrid& g) {
    const int r = kStripWidth - 1, b = kStripHeight - 1;
    // The tree tests single pixels of the stretched glyph. It checks the top-right corner first,
    // then the two bottom corners, then fixed inner points. Every path ends in a code.
    if (!g.At(r, 0)) {
        bool br = g.At(r, b), bl = g.At(0, b);
        if (br && bl) return g.At(r, 4) ? 2 : 1;
        if (br) return 4;
        if (bl) return 9;
        if (g.At(0, 8)) return 0;
        return g.At(12, 8) ? 8 : 3;
    }
    if (!g.At(0, 0)) return g.At(0, b) ? kSlashCode : 6;
    return g.At(40, 15) ? 5 : 7;
}

char CodeChar(int code) {
    // Codes 0..9 map to their digit characters, and kSlashCode maps to '/'.
    return code == kSlashCode ? '/' : static_cast<char>('0' + code);
}

namespace {

// Binarises the strip in place (black ink on white, as the stretch expects),
// then stretches each glyph into the second bitmap and classifies it.
std::string RecogniseInBitmap(StripBitmap& strip) {
    StripPixels pixels;
    for (int y = 0; y < kStripHeight; ++y)
        for (int x = 0; x < kStripWidth; ++x) pixels[static_cast<size_t>(y) * kStripWidth + x] = strip.At(x, y);
    InkGrid grid = Binarise(pixels);
    GlyphList glyphs = SegmentGlyphs(grid);
    // Segmentation uses the grid of the original pixels, before the strip is overwritten below.
    if (glyphs.count == 0) return "";

    // The stretch needs a destination distinct from its source. It is created before the strip is
    // overwritten, so a failure returns early.
    StripBitmap normalised;
    if (!normalised.Ok()) return "";
    for (int x = 0; x < kStripWidth; ++x)
        for (int y = 0; y < kStripHeight; ++y) strip.At(x, y) = grid.At(x, y) ? kBlack : kWhite;
    // GDI may batch calls, so this flush keeps the direct writes above apart from the StretchBlt
    // reads that follow.
    GdiFlush();

    std::string text;
    for (int i = 0; i < glyphs.count; ++i) {
        const GlyphBox& box = glyphs.boxes[i];
        // A box of columns 10..17 and rows 3..16 (8 x 14) fills the whole 45 x 20. This keeps the
        // classifier's fixed pixel tests independent of glyph size and position.
        StretchBlt(normalised.Dc(), 0, 0, kStripWidth, kStripHeight, strip.Dc(), box.left, box.top,
                   box.right - box.left + 1, box.bottom - box.top + 1, SRCCOPY);
        // The stretched pixels are read straight from memory, so the StretchBlt must have finished
        // first.
        GdiFlush();
        InkGrid glyph;
        for (int x = 0; x < kStripWidth; ++x)
            for (int y = 0; y < kStripHeight; ++y) glyph.Set(x, y, Red(normalised.At(x, y)) == 0);
        text += CodeChar(ClassifyGlyph(glyph));
    }
    return text;
}

}  // namespace

std::string RecogniseStrip(const StripPixels& pixels) {
    StripBitmap strip;
    if (!strip.Ok()) return "";
    for (int y = 0; y < kStripHeight; ++y)
        for (int x = 0; x < kStripWidth; ++x) strip.At(x, y) = pixels[static_cast<size_t>(y) * kStripWidth + x];
    return RecogniseInBitmap(strip);
}

std::string RecogniseRoundFromWindow(HWND game) {
    // Each failure here returns "", the same as a strip with no glyphs.
    if (!game) return "";
    wingui::WindowDC window(game, wingui::WindowDC::WholeWindow);
    if (!window) return "";
    StripBitmap capture;
    if (!capture.Ok()) return "";
    // The rectangle is in whole-window coordinates, matching the WholeWindow DC, so kStripLeft and
    // kStripTop count from the outer corner.
    CopyGamePixels(capture.Dc(), window.Get(), game,
                   {kStripLeft, kStripTop, kStripLeft + kStripWidth, kStripTop + kStripHeight});
    GdiFlush();
    return RecogniseInBitmap(capture);
}

}  // namespace sunvale
