/*
 * Reads pixels from committed PNG files through GDI+ and from the screen through GDI, both into
 * Pixels, and compares colours with a per-channel tolerance. ExpectedLook and ShowsLook judge a
 * button by the image's most common opaque colour after the brightening matrix. ShowsImagePixels
 * checks every opaque pixel instead. The screen capture sees only what is drawn, so a button must
 * be visible and uncovered when it is checked.
 */
#include "tests/support/button_looks.h"

#include <cstdlib>
#include <map>

#include "player/widgets/button_face.h"
#include "tests/support/files.h"
#include "wingui/gdiplus.h"
#include "wingui/text.h"

namespace testsupport {

namespace gp = Gdiplus::DllExports;

Pixels ReadPng(const std::string& unixPath) {
    Pixels p;
    // GDI+ takes a wide DOS path, so the Unix path is converted first.
    std::u16string path = wingui::AnsiToWide(UnixToDos(unixPath));
    Gdiplus::GpBitmap* bitmap = nullptr;
    // When the file cannot be loaded, the result is an empty Pixels with width and height 0.
    if (gp::GdipCreateBitmapFromFile(reinterpret_cast<const WCHAR*>(path.c_str()), &bitmap) != Gdiplus::Ok)
        return p;
    UINT w = 0, h = 0;
    gp::GdipGetImageWidth(bitmap, &w);
    gp::GdipGetImageHeight(bitmap, &h);
    p.width = static_cast<int>(w);
    p.height = static_cast<int>(h);
    // Each GetPixel result is already ARGB and is stored row by row at y * w + x.
    p.argb.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            Gdiplus::ARGB c = 0;
            gp::GdipBitmapGetPixel(bitmap, x, y, &c);
            p.argb[static_cast<size_t>(y) * w + x] = c;
        }
    gp::GdipDisposeImage(bitmap);
    return p;
}

Pixels ReadScreen(const RECT& rect) {
    Pixels p;
    p.width = rect.right - rect.left;
    p.height = rect.bottom - rect.top;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = p.width;
    // A negative height makes the DIB top-down, so row 0 is the top of the rectangle as Pixels
    // expects.
    info.bmiHeader.biHeight = -p.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    uint32_t* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, p.width, p.height, screen, rect.left, rect.top, SRCCOPY);
    // Flushing makes sure the blit has finished before the bits are copied out.
    GdiFlush();
    p.argb.assign(bits, bits + static_cast<size_t>(p.width) * p.height);
    // The screen's alpha byte carries no meaning, so every pixel is made opaque.
    for (uint32_t& c : p.argb) c |= 0xFF000000;
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return p;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
    // Only the blue, green and red bytes (shifts 0, 8 and 16) are compared, and alpha is ignored.
    // For example, 0xFF102030 and 0x00132030 are near with tolerance 3.
    for (int shift = 0; shift <= 16; shift += 8)
        if (abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

std::pair<uint32_t, int> DominantColour(const Pixels& p) {
    std::map<uint32_t, int> counts;
    for (uint32_t c : p.argb)
        if ((c >> 24) == 0xFF) ++counts[c];
    std::pair<uint32_t, int> best(0, 0);
    for (const auto& entry : counts)
        if (entry.second > best.second) best = entry;
    return best;
}

int CountNear(const Pixels& p, uint32_t colour) {
    int n = 0;
    for (uint32_t c : p.argb) n += Near(c, colour) ? 1 : 0;
    return n;
}

int CountDifferent(const Pixels& a, const Pixels& b) {
    int n = 0;
    // Pixels are compared index by index up to the shorter picture, so the count is meaningful
    // only for pictures of equal size.
    for (size_t i = 0; i < a.argb.size() && i < b.argb.size(); ++i) n += Near(a.argb[i], b.argb[i]) ? 0 : 1;
    return n;
}

std::string ButtonPng(const char* name) {
    return std::string(SUNVALE_SOURCE_DIR) + "/player/res/buttons/" + name + ".png";
}

Look ExpectedLook(const char* name) {
    std::pair<uint32_t, int> dominant = DominantColour(ReadPng(ButtonPng(name)));
    // The colour as the button shows it after brightening, paired with how many pixels of that
    // colour the image has.
    return {sunvale::ApplyColourMatrix(sunvale::BrightenMatrix(), dominant.first), dominant.second};
}

RECT ScreenRectOf(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    return r;
}

bool ShowsLook(HWND button, const Look& look) {
    // At least half of the image's count must appear near that colour on screen: a count of 400
    // needs 200.
    return CountNear(ReadScreen(ScreenRectOf(button)), look.colour) >= look.count / 2;
}

bool ShowsImagePixels(HWND button, const Pixels& image) {
    Pixels shown = ReadScreen(ScreenRectOf(button));
    int opaque = 0, matching = 0;
    for (int y = 0; y < image.height && y < shown.height; ++y)
        for (int x = 0; x < image.width && x < shown.width; ++x) {
            uint32_t c = image.At(x, y);
            if ((c >> 24) != 0xFF) continue;
            ++opaque;
            matching += Near(shown.At(x, y), sunvale::ApplyColourMatrix(sunvale::BrightenMatrix(), c)) ? 1 : 0;
        }
    // At least 97 % of the opaque pixels must match, compared from the top left of the button's
    // window rectangle: 1000 opaque pixels need 970.
    return opaque > 0 && matching >= opaque * 97 / 100;
}

}  // namespace testsupport
