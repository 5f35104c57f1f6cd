// The player's face as a viewer sees it on the screen: the colour-keyed skin,
// the image buttons over it, their hover pictures, tooltips, the two-state
// buttons flipping on a press and following the playback.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include "wingui/gdiplus.h"

#include <stdint.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "player/res/resource.h"
#include "player/widgets/button_face.h"
#include "tests/support/button_looks.h"
#include "tests/support/files.h"
#include "tests/support/game_harness.h"
#include "tests/support/message_boxes.h"
#include "tests/support/player_harness.h"
#include "tests/support/silent_commentary.h"
#include "wingui/text.h"
#include "wingui/gdiplus_session.h"

using namespace sunvale;
using namespace testsupport;

namespace {

namespace gp = Gdiplus::DllExports;

const int kWaitMs = 20000;


// A point of the main window's client area on the screen.
POINT OnScreen(HWND main, int x, int y) {
    POINT pt = {x, y};
    ClientToScreen(main, &pt);
    return pt;
}

// A press of the mouse on the button, as a viewer makes it.
void ClickButton(HWND button) {
    PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    PostMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
}

// The pointer where no window of the player is.
void ParkCursor() { SetCursorPos(2, 2); }

// A window the press opened is moved away, so it hides no button.
void MoveAside(HWND window) { SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); }

HWND FindVisibleTooltip(DWORD pid) { return FindProcessWindow(pid, TOOLTIPS_CLASSA, nullptr); }

std::string WindowTextOf(HWND hwnd) {
    WCHAR text[128] = {0};
    SendMessageW(hwnd, WM_GETTEXT, 128, reinterpret_cast<LPARAM>(text));
    return wingui::WideToAnsi(reinterpret_cast<const char16_t*>(text));
}

class SkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        ParkCursor();
        pid = install.Start();
        main = install.WaitForMainWindow(pid);
        ASSERT_NE(main, nullptr);
    }

    wingui::GdiplusSession gdiplus;
    PlayerInstall install;
    DWORD pid = 0;
    HWND main = nullptr;
};

TEST_F(SkinTest, EachButtonShowsItsImageOverTheBackground) {
    struct Case {
        int id;
        const char* image;
    } cases[] = {
        {IDC_PLAY, "play"},   {IDC_STOP, "stop"},  {IDC_SLOWER, "slower"},         {IDC_FASTER, "faster"},
        {IDC_JUMP, "jump"},   {IDC_OPEN, "open"},  {IDC_NAME, "name"},             {IDC_SEND, "send"},
        {IDC_MUTE, "unmuted"}, {IDC_COMMENTS, "comments_shown"},
    };
    Pixels background = ReadPng(std::string(SUNVALE_SOURCE_DIR) + "/player/res/background.png");
    ASSERT_GT(background.width, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        HWND button = GetDlgItem(main, c.id);
        Look look = ExpectedLook(c.image);
        ASSERT_GT(look.count, 100);
        EXPECT_TRUE(WaitFor([&] { return ShowsLook(button, look); }, kWaitMs));
        // Pixel by pixel too: buttons of one colour (slower and faster) differ
        // only in their glyphs.
        Pixels image = ReadPng(ButtonPng(c.image));
        EXPECT_TRUE(WaitFor([&] { return ShowsImagePixels(button, image); }, kWaitMs));

        // The skin's own pixels where the button sits differ from what it shows.
        RECT r = ScreenRectOf(button);
        Pixels shown = ReadScreen(r);
        POINT origin = {0, 0};
        ClientToScreen(main, &origin);
        Pixels behind;
        behind.width = shown.width;
        behind.height = shown.height;
        for (int y = 0; y < shown.height; ++y)
            for (int x = 0; x < shown.width; ++x)
                behind.argb.push_back(background.At(r.left - origin.x + x, r.top - origin.y + y));
        EXPECT_GT(CountDifferent(shown, behind), shown.width * shown.height / 3);
    }
}

TEST_F(SkinTest, SkinIsDrawnOverASeeThroughColourKey) {
    Pixels background = ReadPng(std::string(SUNVALE_SOURCE_DIR) + "/player/res/background.png");
    ASSERT_GT(background.width, 0);
    // The close mark covers the close hot spot; the body and the title are opaque.
    for (POINT p : {POINT{581, 25}, POINT{590, 32}, POINT{600, 40}, POINT{10, 135}, POINT{300, 255}}) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        uint32_t expected = background.At(p.x, p.y);
        ASSERT_EQ(expected >> 24, 0xFFu);
        POINT s = OnScreen(main, p.x, p.y);
        EXPECT_TRUE(WaitFor([&] { return Near(ReadScreen({s.x, s.y, s.x + 1, s.y + 1}).At(0, 0), expected); },
                            kWaitMs));
    }
    EXPECT_EQ(background.At(583, 38), 0xFFC4453Au);
    // Hard edges only: a pixel half see-through would blend with the key into pink.
    int soft = 0;
    for (uint32_t c : background.argb) soft += ((c >> 24) != 0 && (c >> 24) != 0xFF) ? 1 : 0;
    EXPECT_EQ(soft, 0);

    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(main, &key, &alpha, &flags));
    EXPECT_EQ(key, RGB(255, 0, 255));
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_COLORKEY));

    // The skin's corners are left magenta, and no magenta reaches the screen.
    EXPECT_EQ(background.At(0, 0) >> 24, 0u);
    POINT corner = OnScreen(main, 0, 0);
    EXPECT_NE(ReadScreen({corner.x, corner.y, corner.x + 1, corner.y + 1}).At(0, 0), 0xFFFF00FFu);
}

TEST_F(SkinTest, HoverShrinksThePictureAndShowsTheTooltip) {
    struct Case {
        int id;
        const char* image;
        const char* tooltip;
    } cases[] = {
        {IDC_PLAY, "play", "播放/暂停"},    {IDC_STOP, "stop", "停止"},
        {IDC_SLOWER, "slower", "减速"},     {IDC_FASTER, "faster", "加速"},
        {IDC_JUMP, "jump", "回合跳转"},     {IDC_OPEN, "open", "打开录像"},
        {IDC_NAME, "name", "添加名称"},     {IDC_SEND, "send", "发送评论"},
        {IDC_MUTE, "unmuted", "静音/取消静音"}, {IDC_COMMENTS, "comments_shown", "显示/隐藏评论"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tooltip);
        HWND button = GetDlgItem(main, c.id);
        Look look = ExpectedLook(c.image);
        ASSERT_TRUE(WaitFor([&] { return ShowsLook(button, look); }, kWaitMs));
        RECT r = ScreenRectOf(button);
        Pixels normal = ReadScreen(r);

        SetCursorPos(r.left + 12, r.top + 12);
        EXPECT_TRUE(WaitFor([&] { return CountDifferent(ReadScreen(r), normal) > 20; }, kWaitMs));
        // The pointer moves on a little and rests: the tooltip counts its delay
        // from the last move over the button.
        SetCursorPos(r.left + 13, r.top + 13);
        EXPECT_TRUE(WaitFor([&] {
            HWND tooltip = FindVisibleTooltip(pid);
            return tooltip && WindowTextOf(tooltip) == c.tooltip;
        }, kWaitMs));

        ParkCursor();
        EXPECT_TRUE(WaitFor([&] { return CountDifferent(ReadScreen(r), normal) == 0; }, kWaitMs));
        EXPECT_TRUE(WaitFor([&] { return FindVisibleTooltip(pid) == nullptr; }, kWaitMs));
    }
}

TEST_F(SkinTest, PressesFlipTheTwoStateButtons) {
    // Each press without a record flips the picture, asks (the file dialog or
    // "open a record first") and, answered, shows the first picture again.
    struct Case {
        int id;
        const char* first;
        const char* second;
    } cases[] = {
        {IDC_PLAY, "play", "pause"},
        {IDC_MUTE, "unmuted", "muted"},
        {IDC_COMMENTS, "comments_shown", "comments_hidden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        HWND button = GetDlgItem(main, c.id);
        Look first = ExpectedLook(c.first), second = ExpectedLook(c.second);
        ASSERT_TRUE(WaitFor([&] { return ShowsLook(button, first); }, kWaitMs));

        ClickButton(button);
        HWND asked = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            asked = c.id == IDC_PLAY ? FindOpenDialog(main) : WaitForMessageBox(pid, 0);
            return asked != nullptr;
        }, kWaitMs));
        MoveAside(asked);
        EXPECT_TRUE(WaitFor([&] { return ShowsLook(button, second); }, kWaitMs));
        EXPECT_FALSE(ShowsLook(button, first));

        PressButton(asked, c.id == IDC_PLAY ? IDCANCEL : IDOK);
        ASSERT_TRUE(WaitUntilClosed(asked, kWaitMs));
        EXPECT_TRUE(WaitFor([&] { return ShowsLook(button, first); }, kWaitMs));
    }
}

// With a record playing, each command leaves its button showing the state it
// made: open shows pause on the play button, play and pause alternate, comments
// flip and flip back, and stop shows play again.
TEST(SkinPlayback, ButtonsShowThePlaybackStateAfterEachCommand) {
    wingui::GdiplusSession gdiplus;
    ParkCursor();
    GameFolder game;
    PlayerInstall install(game.GamePath());
    std::string record = install.dir() + "第一 场.mhw";
    WriteFileBytes(record, "rounds=4\nround_seconds=30\n");
    CacheSilentCommentary(install.ConfigDir(), "rounds=4\nround_seconds=30\n");
    DWORD pid = install.Start();
    HWND main = install.WaitForMainWindow(pid);
    ASSERT_NE(main, nullptr);
    HWND play = GetDlgItem(main, IDC_PLAY), comments = GetDlgItem(main, IDC_COMMENTS);
    auto shows = [](HWND button, const char* image) {
        Look look = ExpectedLook(image);
        return WaitFor([&] { return ShowsLook(button, look); }, kWaitMs);
    };
    ASSERT_TRUE(shows(play, "play"));

    ClickButton(GetDlgItem(main, IDC_OPEN));
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (dialog = FindOpenDialog(main)) != nullptr; }, kWaitMs));
    ChooseInOpenDialog(dialog, record);
    ASSERT_TRUE(WaitFor([&] { return FindProcessWindow(pid, "#32770", "Dialog") != nullptr; }, kWaitMs))
        << "the playback's overlay";
    ParkCursor();
    EXPECT_TRUE(shows(play, "pause"));

    const struct {
        HWND button;
        const char* after;
    } presses[] = {
        {play, "play"}, {play, "pause"}, {comments, "comments_hidden"}, {comments, "comments_shown"},
    };
    for (const auto& press : presses) {
        ClickButton(press.button);
        EXPECT_TRUE(shows(press.button, press.after)) << press.after;
    }
    EXPECT_EQ(WaitForMessageBox(pid, 0), nullptr);

    ClickButton(GetDlgItem(main, IDC_STOP));
    EXPECT_TRUE(WaitFor([&] { return game.GameProcesses().empty(); }, kWaitMs));
    EXPECT_TRUE(shows(play, "play"));
}

}  // namespace
