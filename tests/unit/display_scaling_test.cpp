// Display scaling: lengths and places at a DPI, which rendering of the button
// art a DPI gets (and that every rendering is in the program), the skin's hard
// edges, and where the game's own pixels lie when the system stretches it.
#include <gtest/gtest.h>

#include <windows.h>
#include "wingui/gdiplus.h"

#include <stdint.h>

#include <string>

#include "player/app/main_layout.h"
#include "player/game/game_pixels.h"
#include "player/res/resource.h"
#include "player/widgets/dpi_scale.h"
#include "player/widgets/gdiplus_bitmap.h"
#include "wingui/dpi.h"
#include "wingui/gdiplus_session.h"

using namespace sunvale;

TEST(DisplayScaling, LengthsAndPlacesScaleFrom96Dpi) {
    struct Case {
        UINT dpi;
        int length, scaled;
    } cases[] = {
        {96, 614, 614}, {120, 614, 768}, {144, 614, 921}, {192, 614, 1228},
        {144, 31, 47},  {144, 270, 405}, {168, 32, 56},   {120, 47, 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi) + " DPI, " + std::to_string(c.length));
        // Rounds to nearest. For example, 614 * 120 / 96 = 767.5 gives 768, 31 * 144 / 96 = 46.5
        // gives 47, and 47 * 120 / 96 = 58.75 gives 59. Unscaling returns the original length in
        // each case.
        EXPECT_EQ(wingui::ScaleForDpi(c.length, c.dpi), c.scaled);
        EXPECT_EQ(wingui::UnscaleForDpi(c.scaled, c.dpi), c.length);
    }
    // Neighbours stay neighbours: edges are scaled, not origin and size apart.
    RECT left = wingui::ScaleRectForDpi({352, 67, 384, 99}, 120), right = wingui::ScaleRectForDpi({384, 67, 421, 99}, 120);
    EXPECT_EQ(left.right, right.left);
    EXPECT_EQ(left.left, 440);
    EXPECT_EQ(left.bottom, 124);
    // The close mark's hot spot, clicked at 150 %, is the hot spot at 100 %.
    EXPECT_EQ(wingui::UnscaleForDpi(885, 144), 590);
}

TEST(DisplayScaling, EachDpiGetsTheLargestRenderingThatFitsIt) {
    struct Case {
        UINT dpi;
        int percent;
    } cases[] = {
        {72, 100},  {96, 100},  {110, 100}, {120, 125}, {143, 125}, {144, 150},
        {168, 150}, {191, 150}, {192, 200}, {288, 200},
    };
    // Picks the largest of the art scales not above the DPI's percentage. 143 DPI is about 149 %,
    // giving 125, and DPI below 96 still gets 100.
    for (const Case& c : cases) EXPECT_EQ(ArtScaleForDpi(c.dpi), c.percent) << c.dpi << " DPI";
    EXPECT_EQ(ArtResourceId(IDB_PLAY, 100), static_cast<UINT>(IDB_PLAY));
    // The 150 % rendering sits at a resource id offset by 2000.
    EXPECT_EQ(ArtResourceId(IDB_PLAY, 150), static_cast<UINT>(IDB_PLAY + 2000));
    // 175 is not a rendering scale, so the base id is returned.
    EXPECT_EQ(ArtResourceId(IDB_PLAY, 175), static_cast<UINT>(IDB_PLAY));
}

TEST(DisplayScaling, EveryButtonImageIsInTheProgramAtEveryScale) {
    // GDI+ must stay started while the bitmaps are loaded.
    wingui::GdiplusSession gdiplus;
    const UINT images[] = {IDB_OPEN, IDB_FASTER, IDB_SLOWER, IDB_JUMP,  IDB_PAUSE,   IDB_COMMENTS_SHOWN, IDB_SEND,
                           IDB_STOP, IDB_COMMENTS_HIDDEN, IDB_PLAY, IDB_UNMUTED, IDB_MUTED, IDB_NAME};
    for (UINT image : images) {
        CGdiPlusBitmapResource base;
        ASSERT_TRUE(base.LoadFromResource(image, L"PNG")) << image;
        for (int percent : kArtScales) {
            SCOPED_TRACE(std::to_string(image) + " at " + std::to_string(percent) + " %");
            CGdiPlusBitmapResource scaled;
            ASSERT_TRUE(scaled.LoadFromResource(ArtResourceId(image, percent), L"PNG"));
            // Rendered from the same drawing, the size rounded up.
            EXPECT_EQ(scaled.Width(), (base.Width() * percent + 99) / 100);
            EXPECT_EQ(scaled.Height(), (base.Height() * percent + 99) / 100);
        }
    }
}

TEST(DisplayScaling, TheScaledSkinIsOpaqueOrSeeThroughNothingBetween) {
    struct Case {
        uint32_t in, out;
    } cases[] = {
        {0xFF394150u, 0xFF394150u}, {0x80394150u, 0xFF394150u}, {0x7F394150u, 0u},
        {0x01FFFFFFu, 0u},          {0x00000000u, 0u},          {0xC01B1F27u, 0xFF1B1F27u},
    };
    // Alpha at or above 0x80 becomes fully opaque with the colour kept. Below 0x80 the whole pixel
    // becomes zero, colour included.
    for (const Case& c : cases) EXPECT_EQ(HardEdgePixel(c.in), c.out) << std::hex << c.in;
}

TEST(GamePixels, TheGamesOwnPlacesMapOntoItsStretchedWindow) {
    struct Case {
        const char* what;
        GameScale scale;
        RECT own, seen;
    } cases[] = {
        {"not stretched", {{806, 629}, {806, 629}}, {50, 464, 95, 484}, {50, 464, 95, 484}},
        {"150 %", {{806, 629}, {1209, 944}}, {50, 464, 95, 484}, {75, 696, 143, 726}},
        {"125 %", {{806, 629}, {1008, 786}}, {50, 464, 95, 484}, {63, 580, 119, 605}},
        {"200 %", {{806, 629}, {1612, 1258}}, {50, 464, 95, 484}, {100, 928, 190, 968}},
        {"no size (a window gone)", {{0, 0}, {0, 0}}, {50, 464, 95, 484}, {50, 464, 95, 484}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each axis scales by its own seen/own ratio, rounded to nearest. At 150 %, 95 * 1209 /
        // 806 = 142.5 gives 143. At 125 %, 484 * 786 / 629 ≈ 604.8 gives 605. A zero size leaves
        // the rectangle as it is.
        RECT seen = GameRectAsSeen(c.own, c.scale);
        EXPECT_EQ(seen.left, c.seen.left);
        EXPECT_EQ(seen.top, c.seen.top);
        EXPECT_EQ(seen.right, c.seen.right);
        EXPECT_EQ(seen.bottom, c.seen.bottom);
    }
}
