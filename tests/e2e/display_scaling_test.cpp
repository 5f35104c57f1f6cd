// The player at 150 % display scaling (144 DPI), as most laptops run: the
// skin, its controls and their pictures laid out for the DPI, a new DPI
// laying them out again, the record page laid out for the DPI, and a playback
// whose overlay lies on the game and reads its rounds. Run by the e2e_dpi144 group in a prefix at 144 DPI
// (scripts/env.sh, SUNVALE_DPI=144).
#include <gtest/gtest.h>

#include <windows.h>
#include "wingui/gdiplus.h"

#include <stdint.h>

#include <string>
#include <vector>

#include "player/res/resource.h"
#include "tests/support/button_looks.h"
#include "tests/support/overlay_harness.h"
#include "tests/support/page_view.h"
#include "tests/support/player_harness.h"
#include "updater/updater_window.h"
#include "wingui/dpi.h"
#include "wingui/gdiplus_session.h"
#include "wingui/handles.h"
#include "wingui/text.h"

using namespace testsupport;

namespace {

const int kWaitMs = 20000;
const UINT kDpi = 144;

struct ButtonImage {
    int id;
    const char* image;
} const kButtonImages[] = {
    {IDC_PLAY, "play"},    {IDC_STOP, "stop"}, {IDC_SLOWER, "slower"}, {IDC_FASTER, "faster"},
    {IDC_JUMP, "jump"},    {IDC_OPEN, "open"}, {IDC_NAME, "name"},     {IDC_SEND, "send"},
    {IDC_MUTE, "unmuted"}, {IDC_COMMENTS, "comments_shown"},
};

// Pure green, which neither the skin nor the controls show: a window of the
// test's own behind the player, so what is see-through on the player's window
// shows it on the screen.
const uint32_t kBackdropColour = 0xFF00FF00u;

class Backdrop {
public:
    Backdrop() {
        wingui::UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ready_ = ready.Get();
        thread_.Reset(CreateThread(nullptr, 0, Run, this, 0, &threadId_));
        WaitForSingleObject(ready_, 5000);
        ready_ = nullptr;
    }
    ~Backdrop() {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        WaitForSingleObject(thread_.Get(), 5000);
    }
    Backdrop(const Backdrop&) = delete;
    Backdrop& operator=(const Backdrop&) = delete;

private:
    static DWORD WINAPI Run(LPVOID param) {
        auto* self = static_cast<Backdrop*>(param);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = CreateSolidBrush(RGB(0, 255, 0));
        wc.lpszClassName = L"SunvaleTestBackdrop";
        RegisterClassW(&wc);
        HWND hwnd = CreateWindowExW(WS_EX_NOACTIVATE, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0,
                                    GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                                    wc.hInstance, nullptr);
        UpdateWindow(hwnd);
        SetEvent(self->ready_);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        DestroyWindow(hwnd);
        UnregisterClassW(wc.lpszClassName, wc.hInstance);
        DeleteObject(wc.hbrBackground);
        return 0;
    }

    HANDLE ready_ = nullptr;
    DWORD threadId_ = 0;
    wingui::UniqueHandle thread_;
};

// The harness gives its paths in the system's code page.
std::wstring Wide(const std::string& acp) {
    std::u16string wide = wingui::AnsiToWide(acp);
    return std::wstring(wide.begin(), wide.end());
}

Pixels Background() { return ReadPng(std::string(SUNVALE_SOURCE_DIR) + "/player/res/background.png"); }

std::string Rendering(const char* image, int percent) {
    return percent == 100 ? image : std::string(image) + "@" + std::to_string(percent);
}

SIZE ClientSize(HWND window) {
    RECT r;
    GetClientRect(window, &r);
    return {r.right, r.bottom};
}

uint32_t ScreenAt(HWND main, int x, int y) {
    POINT p = {x, y};
    ClientToScreen(main, &p);
    return ReadScreen({p.x, p.y, p.x + 1, p.y + 1}).At(0, 0);
}

// Every visible control of the main window lies where the skin, drawn for
// 100 % and scaled to `dpi`, is opaque, and the screen shows neither the
// colour key nor the backdrop at its centre and just outside its edges:
// nothing floats over the see-through part of the window.
void ExpectControlsOnTheSkin(HWND main, UINT dpi, const Pixels& background) {
    ASSERT_EQ(ScreenAt(main, 0, 0), kBackdropColour) << "the backdrop shows through the skin's corner";
    int controls = 0;
    for (HWND child = GetWindow(main, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child)) continue;
        ++controls;
        RECT r;
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
        SCOPED_TRACE("control " + std::to_string(GetDlgCtrlID(child)) + " at " + std::to_string(r.left) + "," +
                     std::to_string(r.top) + " to " + std::to_string(r.right) + "," + std::to_string(r.bottom));
        POINT centre = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        int x = wingui::UnscaleForDpi(centre.x, dpi), y = wingui::UnscaleForDpi(centre.y, dpi);
        ASSERT_TRUE(x >= 0 && y >= 0 && x < background.width && y < background.height);
        EXPECT_EQ(background.At(x, y) >> 24, 0xFFu) << "the skin is see-through behind the control";
        for (POINT p : {centre, POINT{r.left - 2, centre.y}, POINT{r.right + 1, centre.y}, POINT{centre.x, r.top - 2},
                        POINT{centre.x, r.bottom + 1}}) {
            uint32_t shown = ScreenAt(main, p.x, p.y);
            EXPECT_TRUE(shown != 0xFFFF00FFu && shown != kBackdropColour)
                << std::hex << shown << " at " << std::dec << p.x << "," << p.y;
        }
    }
    EXPECT_GE(controls, 13);
}

// The skin on the screen is background.png scaled to `dpi`: plain places of
// it, the close mark and the far edge included, show its colours.
void ExpectScaledSkin(HWND main, UINT dpi, const Pixels& background) {
    for (POINT p : {POINT{590, 32}, POINT{10, 135}, POINT{300, 255}, POINT{600, 135}, POINT{610, 200}}) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y) + " at 100 %");
        uint32_t expected = background.At(p.x, p.y);
        ASSERT_EQ(expected >> 24, 0xFFu);
        int x = wingui::ScaleForDpi(p.x, dpi), y = wingui::ScaleForDpi(p.y, dpi);
        EXPECT_TRUE(WaitFor([&] { return Near(ScreenAt(main, x, y), expected, 6); }, kWaitMs))
            << std::hex << ScreenAt(main, x, y) << " for " << expected;
    }
}

void ExpectButtonsShow(HWND main, int percent) {
    for (const ButtonImage& b : kButtonImages) {
        SCOPED_TRACE(Rendering(b.image, percent));
        HWND button = GetDlgItem(main, b.id);
        Pixels wanted = ReadPng(ButtonPng(Rendering(b.image, percent).c_str()));
        ASSERT_GT(wanted.width, 0);
        EXPECT_TRUE(WaitFor([&] { return ShowsImagePixels(button, wanted); }, kWaitMs));
        // Not another rendering stretched or cut to the button's size.
        for (int other : {100, 125, 150, 200}) {
            if (other == percent) continue;
            EXPECT_FALSE(ShowsImagePixels(button, ReadPng(ButtonPng(Rendering(b.image, other).c_str()))))
                << other << " %";
        }
    }
}

// WM_DPICHANGED as the system sends it: its suggested rectangle lies in the
// receiver's memory (no marshalling carries a pointer across processes).
void SendDpiChanged(DWORD pid, HWND window, UINT dpi, const RECT& suggested) {
    wingui::UniqueHandle process(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid));
    ASSERT_TRUE(process);
    void* remote = VirtualAllocEx(process.Get(), nullptr, sizeof suggested, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(remote, nullptr);
    ASSERT_TRUE(WriteProcessMemory(process.Get(), remote, &suggested, sizeof suggested, nullptr));
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(remote));
    VirtualFreeEx(process.Get(), remote, 0, MEM_RELEASE);
}

}  // namespace

class Dpi144 : public ::testing::Test {
protected:
    void SetUp() override {
        HDC screen = GetDC(nullptr);
        int dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
        ASSERT_EQ(dpi, static_cast<int>(kDpi)) << "run in the 144 DPI prefix (SUNVALE_DPI=144)";
        SetCursorPos(2, 2);
    }

    wingui::GdiplusSession gdiplus;
};

TEST_F(Dpi144, TheSkinItsControlsAndTheirPicturesAreLaidOutFor150Percent) {
    Backdrop backdrop;
    PlayerInstall install;
    DWORD pid = install.Start();
    HWND main = install.WaitForMainWindow(pid);
    ASSERT_NE(main, nullptr);
    Pixels background = Background();
    ASSERT_GT(background.width, 0);

    SIZE client = ClientSize(main);
    EXPECT_EQ(client.cx, wingui::ScaleForDpi(background.width, kDpi));
    EXPECT_EQ(client.cy, wingui::ScaleForDpi(background.height, kDpi));
    // Centred, and as far above the screen's bottom as at 100 %: 70 pixels scaled.
    RECT placed;
    GetWindowRect(main, &placed);
    EXPECT_EQ(placed.left, (GetSystemMetrics(SM_CXSCREEN) - (placed.right - placed.left)) / 2);
    EXPECT_EQ(placed.bottom, GetSystemMetrics(SM_CYSCREEN) - wingui::ScaleForDpi(70, kDpi));
    ExpectScaledSkin(main, kDpi, background);
    ExpectControlsOnTheSkin(main, kDpi, background);
    ExpectButtonsShow(main, 150);

    // The close mark, where the scaled skin draws it, closes the player.
    ClickClient(main, wingui::ScaleForDpi(590, kDpi), wingui::ScaleForDpi(32, kDpi));
    EXPECT_TRUE(install.WaitForExit(pid, kWaitMs));
}

TEST_F(Dpi144, ANewDpiLaysTheWindowOutAgainWhereTheSystemSuggests) {
    Backdrop backdrop;
    PlayerInstall install;
    DWORD pid = install.Start();
    HWND main = install.WaitForMainWindow(pid);
    ASSERT_NE(main, nullptr);
    Pixels background = Background();
    ASSERT_GT(background.width, 0);

    // As the system tells a window moved to a monitor at 100 %, then back.
    struct Step {
        UINT dpi;
        int percent;
        RECT suggested;
    } steps[] = {{96, 100, {40, 30, 40 + 614, 30 + 270}}, {144, 150, {60, 50, 60 + 921, 50 + 405}}};
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.dpi) + " DPI");
        SendDpiChanged(pid, main, step.dpi, step.suggested);
        SIZE client = ClientSize(main);
        EXPECT_EQ(client.cx, wingui::ScaleForDpi(background.width, step.dpi));
        EXPECT_EQ(client.cy, wingui::ScaleForDpi(background.height, step.dpi));
        RECT window;
        GetWindowRect(main, &window);
        EXPECT_EQ(window.left, step.suggested.left);
        EXPECT_EQ(window.top, step.suggested.top);
        ExpectScaledSkin(main, step.dpi, background);
        ExpectControlsOnTheSkin(main, step.dpi, background);
        ExpectButtonsShow(main, step.percent);
    }
}

TEST_F(Dpi144, TheRecordPageIsLaidOutForTheDpiAndItsLinkAnswersWhereItIsDrawn) {
    HostServer service;
    ASSERT_TRUE(service.Start());
    // A box of 100 by 40 CSS pixels, and a picture link of 60 by 30 whose
    // centre at 150 % lies outside where it would be at 100 %.
    ASSERT_TRUE(service.PutFile("recplayer/index.html",
        "<body style='margin:0'><div id=box style='width:100px;height:40px;background:#ccc'></div>"
        "<p style='margin:0 0 0 80px'><a href=more.html><img id=pic src=none.png width=60 height=30></a></p>"));
    ASSERT_TRUE(service.PutFile("recplayer/more.html", "<p id=back>back</p>"));
    PlayerInstall install;
    install.UseCommentService(service.CommentUrl());
    DWORD pid = install.Start();
    HWND main = install.WaitForMainWindow(pid);
    ASSERT_NE(main, nullptr);
    HWND page = PageControl(main);
    ASSERT_NE(page, nullptr);
    auto boxSize = [&](const wchar_t* id) {
        RECT r = ElementBox(page, id);
        return SIZE{r.right - r.left, r.bottom - r.top};
    };
    auto boxIs = [&](const wchar_t* id, SIZE wanted) {
        SIZE size = boxSize(id);
        return size.cx == wanted.cx && size.cy == wanted.cy;
    };
    EXPECT_TRUE(WaitFor([&] { return boxIs(L"box", {150, 60}); }, kWaitMs))
        << boxSize(L"box").cx << " by " << boxSize(L"box").cy;

    // Moved to a monitor at 100 % the page is laid out again for it, and back.
    SendDpiChanged(pid, main, 96, {40, 30, 40 + 614, 30 + 270});
    EXPECT_TRUE(WaitFor([&] { return boxIs(L"box", {100, 40}); }, kWaitMs))
        << boxSize(L"box").cx << " by " << boxSize(L"box").cy << " at 96 DPI";
    SendDpiChanged(pid, main, 144, {60, 50, 60 + 921, 50 + 405});
    EXPECT_TRUE(WaitFor([&] { return boxIs(L"box", {150, 60}) && boxIs(L"pic", {90, 45}); }, kWaitMs))
        << boxSize(L"pic").cx << " by " << boxSize(L"pic").cy;

    RECT link = LinkBox(page, 0);
    ASSERT_EQ(link.left, 120);
    ASSERT_EQ(link.top, 60);
    ClickClient(page, (link.left + link.right) / 2, (link.top + link.bottom) / 2 - ScrollTop(page));
    EXPECT_TRUE(WaitFor([&] { return ElementBox(page, L"back").left >= 0; }, kWaitMs)) << "the link is followed";
    EXPECT_TRUE(service.WaitForRequestLine("GET /recplayer/more.html HTTP/1.1", kWaitMs));
}

TEST_F(Dpi144, TheOverlayLiesOnTheGameReadsItsRoundsAndFetchesTheirComments) {
    HostServer service;
    ASSERT_TRUE(service.Start());
    PlaybackRig rig("rounds=3\nround_seconds=600\n");
    rig.install().UseCommentService(service.CommentUrl());
    ASSERT_TRUE(rig.Start()) << rig.failure;
    EXPECT_TRUE(SameRect(rig.overlay, rig.game));
    RECT g;
    GetWindowRect(rig.game, &g);
    MoveWindow(rig.game, 90, 70, g.right - g.left, g.bottom - g.top, TRUE);
    EXPECT_TRUE(WaitFor([&] { return SameRect(rig.overlay, rig.game); }, kWaitMs)) << "the overlay follows the game";

    // The round comes from the game's own pixels.
    EXPECT_TRUE(WaitFor([&] { return rig.OverlayRound() == 1; }, kWaitMs)) << "overlay at round " << rig.OverlayRound();
    const std::string fetch = "GET /recplayer/comment.php?action=getcomments&&md5=";
    EXPECT_TRUE(WaitFor([&] {
        for (const std::string& line : service.RequestLines())
            if (line.compare(0, fetch.size(), fetch) == 0 && line.find("&&round=1 ") != std::string::npos) return true;
        return false;
    }, kWaitMs)) << "round 1's comments are fetched";
}

TEST_F(Dpi144, TheUpdatersWindowIsLaidOutFor150Percent) {
    PlayerInstall install;
    ASSERT_TRUE(install.InstallUpdater());
    std::wstring path = Wide(install.UpdaterPath()), folder = Wide(install.dir());
    std::wstring line = L"\"" + path + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(path.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi));
    wingui::UniqueHandle process(pi.hProcess), thread(pi.hThread);
    HWND updater = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (updater = FindProcessWindow(pi.dwProcessId, "#32770", nullptr)) != nullptr; },
                        kWaitMs));
    if (updater) {
        // Its layout in pixels at 100 %, 414 by 248, every control scaled with it.
        SIZE client = ClientSize(updater);
        EXPECT_EQ(client.cx, 621);
        EXPECT_EQ(client.cy, 372);
        struct Place {
            int id;
            RECT at150;
        } places[] = {
            {updater::kLogBox, {14, 12, 614, 275}},       {updater::kTotalBar, {14, 306, 614, 326}},
            {updater::kUpdateButton, {365, 330, 485, 366}}, {updater::kStartButton, {494, 330, 614, 366}},
        };
        for (const Place& place : places) {
            RECT r;
            GetWindowRect(GetDlgItem(updater, place.id), &r);
            MapWindowPoints(nullptr, updater, reinterpret_cast<POINT*>(&r), 2);
            EXPECT_TRUE(EqualRect(&r, &place.at150) != FALSE)
                << place.id << ": " << r.left << "," << r.top << " to " << r.right << "," << r.bottom;
        }
    }
    TerminateProcess(process.Get(), 1);
    WaitForSingleObject(process.Get(), 10000);
}
