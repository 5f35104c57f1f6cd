// Image buttons: resource bitmaps, the colour matrices, which picture a button
// shows, and the pictures it prepares over its background.
#include <gtest/gtest.h>

#include <windows.h>
#include "wingui/gdiplus.h"

#include <stdint.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "player/res/resource.h"
#include "player/widgets/button_face.h"
#include "player/widgets/gdiplus_bitmap.h"
#include "player/widgets/image_button.h"
#include "player/widgets/image_preload.h"
#include "player/widgets/mem_dc.h"
#include "tests/support/files.h"
#include "wingui/gdiplus_session.h"
#include "wingui/text.h"

using namespace sunvale;

namespace {

// Resources of the test program only.
const UINT kEmptyResource = 9001;
// Ids 9001 to 9003 exist only in the test program's resources. The id 9999 is used below as an id
// with no resource at all, so every load of it fails.
const UINT kNotAnImage = 9002;
const UINT kSolidSquare = 9003;  // 20 x 20, opaque RGB(100, 150, 200)


// GlobalFlags returns GMEM_INVALID_HANDLE for a handle that no longer names a live global block,
// so true means the block has been released.
bool BlockFreed(HGLOBAL block) { return GlobalFlags(block) == GMEM_INVALID_HANDLE; }

// ------------------------------------------------------------ resource bitmaps

TEST(BitmapResource, LoadsAPngResourceAndRefusesWhatIsNoImage) {
    // GDI+ must be running before any bitmap exists. It is declared first, so it is destroyed
    // after every bitmap in the loop.
    wingui::GdiplusSession gdiplus;
    struct Case {
        const char* what;
        UINT id;
        bool loads;
        UINT width, height;
    } cases[] = {
        {"button image", IDB_PLAY, true, 31, 31},
        {"send image", IDB_SEND, true, 56, 47},
        {"missing id", 9999, false, 0, 0},
        {"zero-size resource", kEmptyResource, false, 0, 0},
        {"bytes that are no image", kNotAnImage, false, 0, 0},
    };
    // Each case gets a fresh object, so a failure is judged from the empty state: Memory stays
    // null and both sizes stay zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGdiPlusBitmapResource bitmap;
        EXPECT_EQ(bitmap.LoadFromResource(c.id, L"PNG"), c.loads);
        EXPECT_EQ(bitmap.Empty(), !c.loads);
        EXPECT_EQ(bitmap.Memory() != nullptr, c.loads);
        EXPECT_EQ(bitmap.Width(), c.width);
        EXPECT_EQ(bitmap.Height(), c.height);
    }
    // The type string is part of the lookup. IDB_PLAY exists as PNG, so asking for it under GIF
    // must find nothing.
    CGdiPlusBitmapResource wrongType;
    EXPECT_FALSE(wrongType.LoadFromResource(IDB_PLAY, L"GIF"));
}

TEST(BitmapResource, BlockStaysLockedWithTheBitmapAndIsFreedWithIt) {
    wingui::GdiplusSession gdiplus;
    HGLOBAL first = nullptr;
    {
        CGdiPlusBitmapResource bitmap;
        ASSERT_TRUE(bitmap.LoadFromResource(kSolidSquare, L"PNG"));
        first = bitmap.Memory();
        // GMEM_LOCKCOUNT masks the lock count out of the flags. A count of exactly 1 means the
        // block is held locked once for as long as the bitmap lives.
        EXPECT_EQ(GlobalFlags(first) & GMEM_LOCKCOUNT, 1u);

        // Reloading lets go of the first image, also when the new one fails.
        EXPECT_FALSE(bitmap.LoadFromResource(kNotAnImage, L"PNG"));
        EXPECT_TRUE(BlockFreed(first));
        EXPECT_TRUE(bitmap.Empty());

        ASSERT_TRUE(bitmap.LoadFromResource(IDB_STOP, L"PNG"));
        // first is moved to the second block, so the check after the scope is about the image
        // loaded last.
        first = bitmap.Memory();
        // The pixels are still read from the block after the stream is gone.
        Gdiplus::ARGB pixel = 0;
        // The flat GdipBitmapGetPixel call returns ARGB with alpha in the top byte, at point (5,
        // 15) of the IDB_STOP picture.
        ASSERT_EQ(Gdiplus::DllExports::GdipBitmapGetPixel(bitmap.Bitmap(), 5, 15, &pixel), Gdiplus::Ok);
        EXPECT_EQ(pixel, 0xFFC4453Au);
    }
    // Leaving the scope destroys the bitmap, which must free the block it still held.
    EXPECT_TRUE(BlockFreed(first));
}

// A PNG resource of the program, as the bytes of a file.
std::string ResourceBytes(UINT id) {
    // LockResource gives a pointer into the loaded executable and SizeofResource its length. The
    // string copies those bytes so they can be written out as a real file.
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), "PNG");
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, resource)));
    return std::string(bytes, SizeofResource(module, resource));
}

TEST(ImagePreload, HandsEachImageOverOnceDecodedAndOnlyOnce) {
    wingui::GdiplusSession gdiplus;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // The file name holds non-ASCII characters, so the test also checks that the path survives
    // wingui::GbkToWide on its way to the preload.
    const std::string file = std::string(temp) + "preload 背景.png";
    ASSERT_TRUE(testsupport::WriteFileBytes(file, ResourceBytes(kSolidSquare)));

    // The preload is given one real image, one id with no resource, one resource that is not an
    // image, and one file.
    CImagePreload preload({IDB_SEND, 9999, kNotAnImage}, wingui::GbkToWide(file));
    std::unique_ptr<CGdiPlusBitmapResource> send = preload.TakeResource(IDB_SEND);
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->Width(), 56u);
    // Ownership moves to the caller through unique_ptr, so asking for the same id again returns
    // null.
    EXPECT_EQ(preload.TakeResource(IDB_SEND), nullptr) << "taken already";
    // Ids that were requested but could not be read still yield an object, only an empty one. A
    // null result therefore means the id was never asked for or was already taken.
    for (UINT unreadable : {9999u, static_cast<UINT>(kNotAnImage)}) {
        std::unique_ptr<CGdiPlusBitmapResource> image = preload.TakeResource(unreadable);
        ASSERT_NE(image, nullptr) << unreadable;
        EXPECT_TRUE(image->Empty()) << unreadable;
    }
    EXPECT_EQ(preload.TakeResource(IDB_STOP), nullptr) << "never asked for";

    std::unique_ptr<CGdiPlusBitmapFile> background = preload.TakeFile();
    ASSERT_NE(background, nullptr);
    Gdiplus::ARGB pixel = 0;
    ASSERT_EQ(Gdiplus::DllExports::GdipBitmapGetPixel(background->Bitmap(), 10, 10, &pixel), Gdiplus::Ok);
    // The file holds the solid square, so (10, 10) reads its RGB(100, 150, 200) as 0xRRGGBB with
    // full alpha.
    EXPECT_EQ(pixel, 0xFF6496C8u);
    EXPECT_EQ(preload.TakeFile(), nullptr);
    // The bitmap is released before DeleteFileA, since a GDI+ bitmap built from a file may keep
    // that file open.
    background.reset();
    DeleteFileA(file.c_str());

    CImagePreload missing({}, wingui::GbkToWide(std::string(temp) + "no such background.png"));
    // A missing file behaves like an unreadable resource: the result is non-null but empty.
    std::unique_ptr<CGdiPlusBitmapFile> none = missing.TakeFile();
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->Empty());
}

// --------------------------------------------------------------- colour matrix

TEST(ColourMatrix, BrightensAndGreysKnownPixels) {
    struct Case {
        const char* what;
        const Gdiplus::ColorMatrix& matrix;
        uint32_t in, out;
    } cases[] = {
        // 100 * 1.05 + 0.05 * 255 = 117.75; 150 -> 170.25; 200 -> 222.75
        {"mid colour", BrightenMatrix(), 0xFF6496C8, 0xFF76AADF},
        {"black lifts", BrightenMatrix(), 0xFF000000, 0xFF0D0D0D},
        {"bright clamps", BrightenMatrix(), 0xFFFAF0FF, 0xFFFFFFFF},
        {"alpha kept", BrightenMatrix(), 0x80000000, 0x800D0D0D},
        // 0.3 * 100 + 0.59 * 150 + 0.11 * 200 = 140.5
        {"grey", GreyMatrix(), 0xFF6496C8, 0xFF8D8D8D},
        {"grey of red", GreyMatrix(), 0xFFFF0000, 0xFF4D4D4D},
    };
    // The expected bytes show rounding to nearest with halves going up: 117.75 gives 0x76 (118),
    // 140.5 gives 0x8D (141) and 76.5 gives 0x4D (77). Results over 255 clamp, as 250 * 1.05 +
    // 12.75 for the red of 0xFAF0FF, and alpha passes through unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ApplyColourMatrix(c.matrix, c.in), c.out);
    }
}

// ---------------------------------------------------------------- button face

TEST(ButtonFace, TogglesOncePerPressAndPicksThePicture) {
    // Each step is one input followed by one Draw. The picture Draw returns and ToggleState
    // afterwards must both match the row.
    enum Step { Up, Down, HoverOn, HoverOff, Reset, DownDisabled };
    struct Case {
        Step step;
        ButtonPicture shown;
        int toggle;
    };
    using P = ButtonPicture;
    // A plain face never leaves toggle state 0. A held Down keeps StandardPressed, and release
    // shows hover or normal depending on the hover flag.
    const Case plain[] = {
        {Up, P::StandardNormal, 0},  {Down, P::StandardPressed, 0}, {Down, P::StandardPressed, 0},
        {Up, P::StandardNormal, 0},  {HoverOn, P::StandardHover, 0}, {Down, P::StandardPressed, 0},
        {Up, P::StandardHover, 0},   {HoverOff, P::StandardNormal, 0},
    };
    // The toggle flips once per press, not once per redraw. Pressing from state 0 shows
    // AlternatePressed and from state 1 shows StandardPressed, so the pressed picture already
    // shows the new state. A disabled press shows Disabled and does not flip.
    const Case toggle[] = {
        {Up, P::StandardNormal, 0},
        {Down, P::AlternatePressed, 1},
        {Down, P::AlternatePressed, 1},  // the held button drawn again
        {Up, P::AlternateNormal, 1},
        {HoverOn, P::AlternateHover, 1},
        {Down, P::StandardPressed, 0},
        {Up, P::StandardHover, 0},
        {HoverOff, P::StandardNormal, 0},
        {Down, P::AlternatePressed, 1},
        {Reset, P::StandardNormal, 0},  // the owner undoes a press that did nothing
        {DownDisabled, P::Disabled, 0},
        {Up, P::StandardNormal, 0},
    };
    // Draw(true) draws the face pressed and Draw(true, true) pressed and disabled. SetHover and
    // SetToggleState only change state, and the Draw(false) that follows reports the result.
    auto run = [](ButtonFace& face, const Case* steps, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            const Case& c = steps[i];
            ButtonPicture shown;
            switch (c.step) {
            case Down: shown = face.Draw(true); break;
            case DownDisabled: shown = face.Draw(true, true); break;
            case HoverOn: face.SetHover(true); shown = face.Draw(false); break;
            case HoverOff: face.SetHover(false); shown = face.Draw(false); break;
            case Reset: face.SetToggleState(0); shown = face.Draw(false); break;
            default: shown = face.Draw(false); break;
            }
            // ButtonPicture is compared through int so that a mismatch prints as a number.
            EXPECT_EQ(static_cast<int>(shown), static_cast<int>(c.shown));
            EXPECT_EQ(face.ToggleState(), c.toggle);
        }
    };
    ButtonFace plainFace;
    run(plainFace, plain, sizeof plain / sizeof plain[0]);
    ButtonFace toggleFace;
    toggleFace.MakeToggle();
    run(toggleFace, toggle, sizeof toggle / sizeof toggle[0]);
}

// ------------------------------------------------------------ button pictures

const COLORREF kBackground = RGB(32, 48, 64);

// A 32-bit picture of `width` x `height` to draw into and read back.
class Canvas {
public:
    // A negative biHeight makes a top-down DIB, so row y starts at bits_ + y * width_. At 32 bits
    // per pixel, rows need no padding.
    Canvas(int width, int height) : width_(width), height_(height) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        dc_ = CreateCompatibleDC(nullptr);
        // The DIB is selected into a memory DC, so GDI and GDI+ drawing through dc_ lands directly
        // in bits_.
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        // old_ is kept so the destructor can select it back before deleting the DIB, because a
        // bitmap still selected into a DC cannot be deleted.
        old_ = SelectObject(dc_, bitmap_);
        // Every canvas starts as kBackground, so pixels that no drawing touched can be recognised.
        Fill(kBackground);
    }
    ~Canvas() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    void Fill(COLORREF colour) {
        HBRUSH brush = CreateSolidBrush(colour);
        RECT all = {0, 0, width_, height_};
        FillRect(dc_, &all, brush);
        DeleteObject(brush);
    }
    HDC dc() const { return dc_; }
    // 0xRRGGBB, the order of GDI+ colours.
    uint32_t Rgb(int x, int y) const {
        // GdiFlush makes pending GDI drawing reach bits_ before the read. Each pixel is stored as
        // blue, green, red, unused, so read as a little-endian uint32 it is 0x00RRGGBB, and the
        // mask drops the top byte.
        GdiFlush();
        return bits_[y * width_ + x] & 0xFFFFFF;
    }

private:
    int width_, height_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
    uint32_t* bits_ = nullptr;
};

// Only the bytes at shifts 0, 8 and 16 are compared, each within the tolerance. For example,
// 0x77A9DF passes against 0x76AADF at the default of 2.
bool Near(uint32_t rgb, uint32_t expected, int tolerance = 2) {
    for (int shift = 0; shift <= 16; shift += 8) {
        int a = (rgb >> shift) & 0xFF, b = (expected >> shift) & 0xFF;
        if (abs(a - b) > tolerance) return false;
    }
    return true;
}

class ButtonPictures : public ::testing::Test {
protected:
    void SetUp() override {
        // A popup STATIC parent and a 31 x 31 child BUTTON at (10, 20) give the CGdipButton a real
        // window. The offset matters later for PaintOnto.
        parent_ = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
        HWND hwnd = CreateWindowA("BUTTON", "", WS_CHILD | WS_VISIBLE, 10, 20, 31, 31, parent_, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
        ASSERT_TRUE(button_.Attach(hwnd));
    }
    // Destroying the parent also destroys the child button.
    void TearDown() override { DestroyWindow(parent_); }

    // The button over a parent painted in kBackground, its pictures prepared.
    void Prepare(UINT standard, UINT alternate = 0) {
        // The order matters: images are loaded first, the background is captured from a parent of
        // plain kBackground, and then the pictures are built on a scratch DC of the button's size.
        ASSERT_TRUE(button_.LoadStandardImage(standard, L"PNG"));
        if (alternate) {
            ASSERT_TRUE(button_.LoadAlternateImage(alternate, L"PNG"));
        }
        // This canvas is gone when Prepare returns, yet later drawings expect kBackground around
        // the image, so the captured background has to outlive it.
        Canvas parent(100, 100);
        button_.CaptureBackground(parent.dc());
        Canvas scratch(31, 31);
        button_.PrepareImages(scratch.dc());
        ASSERT_TRUE(button_.ImagesPrepared());
    }
    // What the button draws now into a fresh canvas.
    void Draw(Canvas& canvas, UINT state = 0) {
        // This is the DRAWITEMSTRUCT an owner-drawn button receives. itemState carries
        // ODS_SELECTED or ODS_DISABLED, and 0 means a normal draw.
        DRAWITEMSTRUCT item = {};
        item.CtlType = ODT_BUTTON;
        item.hwndItem = button_.hwnd();
        item.hDC = canvas.dc();
        item.itemState = state;
        item.rcItem = {0, 0, 31, 31};
        button_.DrawItem(item);
    }

    // gdiplus_ is declared before button_, so GDI+ is still running while the button and its
    // bitmaps are destroyed.
    wingui::GdiplusSession gdiplus_;
    HWND parent_ = nullptr;
    CGdipButton button_;
};

TEST_F(ButtonPictures, DrawTheImageThroughTheMatrixOverTheBackground) {
    Prepare(kSolidSquare);
    // The square's colour brightened and greyed, as worked out in ColourMatrix.
    uint32_t lit = 0x76AADF;
    uint32_t grey = 0x8D8D8D;
    // COLORREF stores RGB(32, 48, 64) as 0x00402010, which is why Rgb reads it back in the
    // reversed order.
    uint32_t background = 0x203040;  // kBackground as 0xRRGGBB

    Canvas normal(31, 31);
    Draw(normal);
    // The 20 x 20 square sits at the top-left, so (0, 0) and (18, 18) are inside it and (25, 10)
    // lies past its right edge. The normal state already draws the brightened colour.
    EXPECT_TRUE(Near(normal.Rgb(0, 0), lit)) << std::hex << normal.Rgb(0, 0);
    EXPECT_TRUE(Near(normal.Rgb(18, 18), lit)) << std::hex << normal.Rgb(18, 18);
    // Outside the image, the copy of the background must be exact, not merely near.
    EXPECT_EQ(normal.Rgb(25, 10), background);  // beside the image, untouched

    Canvas pressed(31, 31);
    Draw(pressed, ODS_SELECTED);
    EXPECT_TRUE(Near(pressed.Rgb(18, 18), lit));

    // Hovering shrinks the picture to 95 % towards the top-left corner: the
    // square's last column is background now.
    SendMessageA(button_.hwnd(), WM_MOUSEHOVER, 0, 0);
    Canvas hover(31, 31);
    Draw(hover);
    EXPECT_TRUE(Near(hover.Rgb(0, 0), lit));
    EXPECT_TRUE(Near(hover.Rgb(17, 10), lit));
    // Scaled to 95 %, the 20 columns become 19 (0 to 18), so column 19 turns to background. The
    // tolerance of 24 allows for blending at the scaled edge.
    EXPECT_TRUE(Near(hover.Rgb(19, 10), background, 24)) << std::hex << hover.Rgb(19, 10);
    // The same column in the normal drawing is still lit, so the change comes from hover alone.
    EXPECT_TRUE(Near(normal.Rgb(19, 10), lit));

    Canvas disabled(31, 31);
    Draw(disabled, ODS_DISABLED);
    EXPECT_TRUE(Near(disabled.Rgb(5, 5), grey)) << std::hex << disabled.Rgb(5, 5);
}

TEST_F(ButtonPictures, ToggleShowsTheAlternateImageAfterAPress) {
    Prepare(IDB_PLAY, IDB_PAUSE);
    // Both image colours at (5, 15) go through the same brightening matrix the button applies
    // before drawing.
    uint32_t playDisc = ApplyColourMatrix(BrightenMatrix(), 0xFF2E9D5A) & 0xFFFFFF;
    uint32_t pauseDisc = ApplyColourMatrix(BrightenMatrix(), 0xFFD3891C) & 0xFFFFFF;

    // What the parent paints at the button's place before the button drew.
    Canvas parent(100, 100);
    button_.PaintOnto(parent.dc());
    // The button sits at (10, 20) in its parent, so its pixel (5, 15) lands at (15, 35) on the
    // parent canvas.
    EXPECT_TRUE(Near(parent.Rgb(10 + 5, 20 + 15), playDisc)) << std::hex << parent.Rgb(15, 35);

    Canvas before(31, 31);
    Draw(before);
    EXPECT_TRUE(Near(before.Rgb(5, 15), playDisc)) << std::hex << before.Rgb(5, 15);

    Canvas held(31, 31);
    // A selected draw followed by a normal one is a single press. The toggle flips on the held
    // draw, and the following normal draw shows the alternate image.
    Draw(held, ODS_SELECTED);
    Canvas after(31, 31);
    Draw(after);
    EXPECT_EQ(button_.GetToggleState(), 1);
    EXPECT_TRUE(Near(after.Rgb(5, 15), pauseDisc)) << std::hex << after.Rgb(5, 15);

    // Setting the toggle back to 0 makes the next draw show the standard image again.
    button_.SetToggleState(0);
    Canvas reset(31, 31);
    Draw(reset);
    EXPECT_TRUE(Near(reset.Rgb(5, 15), playDisc));
}

TEST_F(ButtonPictures, MissingImageLeavesTheButtonBlank) {
    // With the standard image unloaded, PrepareImages has nothing to build, and ImagesPrepared
    // stays false.
    EXPECT_FALSE(button_.LoadStandardImage(9999, L"PNG"));
    Canvas parent(100, 100);
    button_.CaptureBackground(parent.dc());
    Canvas scratch(31, 31);
    button_.PrepareImages(scratch.dc());
    EXPECT_FALSE(button_.ImagesPrepared());
    Canvas drawn(31, 31);
    // RGB(1, 2, 3) differs from kBackground, so reading back 0x010203 shows that DrawItem painted
    // nothing, not even the background.
    drawn.Fill(RGB(1, 2, 3));
    Draw(drawn);
    EXPECT_EQ(drawn.Rgb(15, 15), 0x010203u);
}

}  // namespace
