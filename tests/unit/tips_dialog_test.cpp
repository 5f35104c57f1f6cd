// The download tips window: where it appears and how its progress bar moves.
#include <gtest/gtest.h>

#include <windows.h>

#include "player/overlay/tips_dialog.h"

using namespace sunvale;

// The window is centred on the desktop rectangle: its left edge is half of the width the window
// leaves free.
TEST(TipsWindow, CentredOnTheScreenAndItsBarOnlyMovesForwardUntilReset) {
    CTipsDlg tips;
    ASSERT_TRUE(tips.Create(nullptr));
    RECT screen, r;
    GetWindowRect(GetDesktopWindow(), &screen);
    GetWindowRect(tips.hwnd(), &r);
    EXPECT_EQ(r.left, (screen.right - (r.right - r.left)) / 2);
    EXPECT_EQ(r.top, (screen.bottom - (r.bottom - r.top)) / 2);

    // Smaller values after 40 are ignored; 0 alone goes back, acting as a reset, and counting
    // starts again from it.
    struct Step {
        LPARAM sent;
        int shown;
    } steps[] = {{40, 40}, {20, 40}, {40, 40}, {60, 60}, {0, 0}, {10, 10}};
    for (const Step& s : steps) {
        SendMessageA(tips.hwnd(), WM_TIPS_PROGRESS, 0, s.sent);
        EXPECT_EQ(tips.Progress(), s.shown) << "after " << s.sent;
    }
}
