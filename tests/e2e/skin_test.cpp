// The player's face as a viewer sees it on the screen: the colour-keyed skin,
// the image buttons over it, their hover pictures, tooltips, the two-state
// buttons flipping on a press and following the playback.
#include <gtest/gtest.h>

#include <windows.h>
#include "wingui/gdiplus.h"

#include <stdint.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "player/res/resource.h"
#include "player/widgets/button_face.h"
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


// Pixels as 0xAARRGGBB, row by row.
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
    uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

Pixels ReadPng(const std::string& unixPath) {
    Pixels p;
    std::u16string path = wingui::AnsiToWide(UnixToDos(unixPath));
    Gdiplus::GpBitmap* bitmap = nullptr;
    if (gp::GdipCreateBitmapFromFile(reinterpret_cast<const WCHAR*>(path.c_str()), &bitmap) != Gdiplus::Ok)
        return p;
    UINT w = 0, h = 0;
    gp::GdipGetImageWidth(bitmap, &w);
    gp::GdipGetImageHeight(bitmap, &h);
    p.width = static_cast<int>(w);
    p.height = static_cast<int>(h);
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

// What the screen shows in `rect` (screen coordinates), alpha set to 0xFF.
Pixels ReadScreen(const RECT& rect) {
    Pixels p;
    p.width = rect.right - rect.left;
    p.height = rect.bottom - rect.top;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = p.width;
    info.bmiHeader.biHeight = -p.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    uint32_t* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, p.width, p.height, screen, rect.left, rect.top, SRCCOPY);
    GdiFlush();
    p.argb.assign(bits, bits + static_cast<size_t>(p.width) * p.height);
    for (uint32_t& c : p.argb) c |= 0xFF000000;
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return p;
}

bool Near(uint32_t a, uint32_t b, int tolerance = 3) {
    for (int shift = 0; shift <= 16; shift += 8)
        if (abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// The most frequent fully opaque colour of a picture, and how often it occurs.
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
    for (size_t i = 0; i < a.argb.size() && i < b.argb.size(); ++i) n += Near(a.argb[i], b.argb[i]) ? 0 : 1;
    return n;
}

std::string ButtonPng(const char* name) {
    return std::string(SUNVALE_SOURCE_DIR) + "/player/res/buttons/" + name + ".png";
}

// The image as the button shows it: its dominant colour through the
// brightening matrix, and how many pixels of it the image has.
struct Look {
    uint32_t colour;
    int count;
};
Look ExpectedLook(const char* name) {
    std::pair<uint32_t, int> dominant = DominantColour(ReadPng(ButtonPng(name)));
    return {ApplyColourMatrix(BrightenMatrix(), dominant.first), dominant.second};
}

RECT ScreenRectOf(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    return r;
}

// A point of the main window's client area on the screen.
POINT OnScreen(HWND main, int x, int y) {
    POINT pt = {x, y};
    ClientToScreen(main, &pt);
    return pt;
}

// Every fully opaque pixel of the image appears, brightened, where the button
// is (a few may differ where the glyph's soft edge meets them).
bool ShowsImagePixels(HWND button, const Pixels& image) {
    Pixels shown = ReadScreen(ScreenRectOf(button));
    int opaque = 0, matching = 0;
    for (int y = 0; y < image.height && y < shown.height; ++y)
        for (int x = 0; x < image.width && x < shown.width; ++x) {
            uint32_t c = image.At(x, y);
            if ((c >> 24) != 0xFF) continue;
            ++opaque;
            matching += Near(shown.At(x, y), ApplyColourMatrix(BrightenMatrix(), c)) ? 1 : 0;
        }
    return opaque > 0 && matching >= opaque * 97 / 100;
}

bool ShowsLook(HWND button, const Look& look) {
    return CountNear(ReadScreen(ScreenRectOf(button)), look.colour) >= look.count / 2;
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

struct OpenDialogSearch {
    HWND owner;
    HWND found;
};

BOOL CALLBACK VisitOpenDialog(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<OpenDialogSearch*>(param);
    if (GetWindow(hwnd, GW_OWNER) != search->owner || !IsWindowVisible(hwnd) || !GetDlgItem(hwnd, 0x47C))
        return TRUE;
    search->found = hwnd;
    return FALSE;
}

// The file dialog `owner` opened: the one with a file-name box.
HWND FindOpenDialog(HWND owner) {
    OpenDialogSearch search = {owner, nullptr};
    EnumWindows(VisitOpenDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct VisibleTooltip {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK VisitTooltip(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<VisibleTooltip*>(param);
    char cls[32] = {0};
    GetClassNameA(hwnd, cls, sizeof cls);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != search->pid || lstrcmpiA(cls, "tooltips_class32") != 0 || !IsWindowVisible(hwnd)) return TRUE;
    search->found = hwnd;
    return FALSE;
}

HWND FindVisibleTooltip(DWORD pid) {
    VisibleTooltip search = {pid, nullptr};
    EnumWindows(VisitTooltip, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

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
