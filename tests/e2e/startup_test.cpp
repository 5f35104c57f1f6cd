// Start-up of the real player: placement, single instance and hand-off, the
// start-up dialogs, the log file.
#include "tests/support/gtest.h"

#include <windows.h>

#include "tests/support/message_boxes.h"
#include "tests/support/player_harness.h"

using namespace testsupport;

TEST(Startup, MainWindowIsCentredAbove70PixelsFromTheBottom) {
    PlayerInstall install;
    DWORD pid = install.Start();
    ASSERT_NE(pid, 0u);
    HWND main = install.WaitForMainWindow(pid);
    ASSERT_NE(main, nullptr);
    RECT r;
    GetWindowRect(main, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
    EXPECT_EQ(r.top, GetSystemMetrics(SM_CYSCREEN) - 70 - height);
}
