// The record page in the main window, against our service and the fault
// server: the page drawn where its layout puts it, a record fetched once and
// played, other pages followed, the keyboard and the wheel, downloads that
// fail or stall, and hostile pages.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "player/widgets/web_browser.h"
#include "tests/support/button_looks.h"
#include "tests/support/files.h"
#include "tests/support/game_harness.h"
#include "tests/support/message_boxes.h"
#include "tests/support/page_view.h"
#include "tests/support/player_harness.h"
#include "tests/support/record_packages.h"
#include "tests/support/service_harness.h"
#include "tests/support/solid_png.h"
#include "tests/support/silent_commentary.h"
#include "wingui/text.h"

using namespace testsupport;

namespace {

// Upper bound in milliseconds for each wait on the player, the game or the service in these tests;
// the slow cases of the hostile-page test use it too, so a page that lays out slowly but does
// finish still passes.
const int kLaunchMs = 60000;
// Served as the first record and cached as commentary in SetUp; the game journals its two values,
// so "battle rounds=4 round_seconds=30 default=0" shows that this record played rather than a
// default battle.
const char kRecord[] = "rounds=4\nround_seconds=30\n";
// Compared whole with EXPECT_EQ against a box's text, so the player's box must say exactly this
// and nothing more.
const char kNetworkFailure[] = "网络连接失败";
const char kDownloadFailed[] = "下载失败";

using sunvale::kPageFocusedLink;

// ElementBox gives a negative left for an element the page does not have yet, so this polls until
// the element is laid out or kLaunchMs runs out.
bool WaitForElement(HWND page, const wchar_t* id) {
    return WaitFor([&] { return ElementBox(page, id).left >= 0; }, kLaunchMs);
}

// Posted straight to the page control, without moving focus and without waiting for it to be
// handled, so callers must wait for the effect, as each test does with WaitFor.
void PressKey(HWND page, WPARAM key) {
    PostMessageW(page, WM_KEYDOWN, key, 0);
    PostMessageW(page, WM_KEYUP, key, 0);
}

// The window still answers (a hung one is given up on at the limit).
bool Answers(HWND window) {
    DWORD_PTR result = 0;
    // SMTO_ABORTIFHUNG returns at once for a window the system already counts as hung; otherwise
    // the reply must come within 1000 ms, and a zero result means it did not.
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result) != 0;
}

// What the page control shows on the screen, in its client coordinates.
Pixels Shown(HWND page) {
    RECT client;
    GetClientRect(page, &client);
    // ReadScreen takes screen coordinates; the RECT is passed as its two corner POINTs, so both
    // corners move by the control's screen offset.
    MapWindowPoints(page, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return ReadScreen(client);
}

// Pixels of exactly that colour inside and outside a box (view coordinates).
std::pair<int, int> CountInside(const Pixels& p, uint32_t colour, const RECT& box) {
    int inside = 0, outside = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // Only exact ARGB matches count, so blended edge pixels of text are in neither count;
            // the callers' thresholds allow for that.
            if (p.At(x, y) != colour) continue;
            POINT at = {x, y};
            (PtInRect(&box, at) ? inside : outside)++;
        }
    return {inside, outside};
}

// The page of the tests: a heading, a picture, a table of three records with
// their players and dates, and a link far below the view.
const char kHeadingColour[] = "#c81e1e";
// Must stay the same colour as kHeadingColour with full alpha, or the heading check finds no
// pixels.
const uint32_t kHeadingArgb = 0xFFC81E1E;
// The colour SolidPng is asked to fill pic.png with, again with full alpha.
const uint32_t kPictureArgb = 0xFF14A028;
// Four links in document order: the first has a percent-encoded address with a space (%20) and
// text with &amp;, and the fourth sits under a 900px margin so it starts below the view.
std::string FixturePage() {
    return u8"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>录像</title>"
           u8"<style>h1 { color: " + std::string(kHeadingColour) + u8"; font-size: 26px; margin: 2px 0 }"
           u8" td, th { font-size: 12px }</style></head><body style=\"margin: 4px\">"
           u8"<h1 id=\"title\">录像精选</h1><img id=\"pic\" src=\"pic.png\" alt=\"\">"
           u8"<table id=\"records\" border=\"1\" cellspacing=\"0\"><tr><th>录像</th><th>选手</th><th>日期</th></tr>"
           u8"<tr><td><a href=\"records/%E7%AC%AC%E4%B8%80%20%E5%9C%BA.dmhw\">第一场 &amp; 决赛</a></td>"
           u8"<td>甲 vs 乙</td><td>2026-12-01</td></tr>"
           u8"<tr><td><a href=\"records/two.mhw\">第二场</a></td><td>丙 vs 丁</td><td>2026-12-02</td></tr>"
           u8"<tr><td><a href=\"records/three.mhw\">第三场</a></td><td>戊 vs 己</td><td>2026-12-03</td></tr>"
           u8"</table><p style=\"margin-top: 900px\"><a id=\"far\" href=\"/recplayer/more.html\">更多 录像</a></p>"
           u8"</body></html>";
}
// Indexes into the page's links in document order, as ClickLink, LinkBox and kPageFocusedLink
// count them.
const int kFirstRecord = 0;
const int kFarLink = 3;

// Answers the next message box of the player with OK; its text, or "<none>".
std::string AnswerMessageBox(HWND main, int timeoutMs) {
    HWND box = WaitForMessageBox(main, timeoutMs);
    if (!box) return "<none>";
    std::string text = MessageBoxText(box);
    PressButton(box, IDOK);
    WaitUntilClosed(box, 5000);
    return text;
}

size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    size_t n = 0;
    for (const std::string& l : lines) n += l == line;
    return n;
}

// Playing a record makes the player fetch that record's comments, so those requests are dropped
// before comparing request lists.
std::vector<std::string> RequestsBesideComments(const HostServer& server) {
    std::vector<std::string> lines;
    for (const std::string& line : server.RequestLines())
        if (line.find("action=getcomments") == std::string::npos) lines.push_back(line);
    return lines;
}

std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    wingui::FindHandle search(FindFirstFileA((folder + "*").c_str(), &found));
    // A folder that does not exist lists as empty, as tempRecordFile does before any download.
    if (!search) return names;
    do {
        std::string name = found.cFileName;
        // Names come in the order the search returns them, so comparisons with more than one name
        // would depend on that order.
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search.Get(), &found));
    return names;
}

// A player whose record page comes from our service; the stand-in game plays
// what it opens.
class RecordPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The service must run before its address is written into the installation the player
        // reads at start.
        ASSERT_TRUE(service.Start());
        install.UseCommentService(service.CommentUrl());
        // With commentary for kRecord already cached, playing it needs no sound download, whose
        // failure would raise a box the tests do not expect.
        CacheSilentCommentary(install.ConfigDir(), kRecord);
    }

    HWND StartPlayer() {
        playerPid = install.Start();
        return install.WaitForMainWindow(playerPid);
    }

    std::string TempRecords() const { return install.ConfigDir() + "tempRecordFile\\"; }

    // Members are built in declaration order, so game must come before install, which takes its
    // game path.
    GameFolder game;
    PlayerInstall install{game.GamePath()};
    HostServer service;
    DWORD playerPid = 0;
};

}  // namespace

TEST_F(RecordPageTest, ShowsThePageOpensARecordFetchedOnceAndFollowsOtherPages) {
    // The package travels as a disguised, password-protected zip holding main.mhw; the player must
    // unpack it to hand main.mhw to the game.
    const std::string package = Disguised(MakeZip({{"main.mhw", kRecord}}, kPackagePassword));
    ASSERT_TRUE(service.PutFile("recplayer/records/第一 场.dmhw", package));
    ASSERT_TRUE(service.PutFile("recplayer/index.html", FixturePage()));
    ASSERT_TRUE(service.PutFile("recplayer/more.html",
        "<meta charset=gbk><p id=back><a href=\"index.html\">\xB7\xB5\xBB\xD8</a><a href=x.mhw>x</a>"));  // "返回" in GBK
    // The exact request line of the first link, to count how often the record itself is fetched.
    const std::string recordRequest =
        "GET /recplayer/records/%E7%AC%AC%E4%B8%80%20%E5%9C%BA.dmhw HTTP/1.1";

    HWND main = StartPlayer();
    ASSERT_NE(main, nullptr);
    HWND page = PageControl(main);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitForElement(page, L"title"));
    EXPECT_EQ(LinkCount(page), 4);

    ClickLink(page, kFirstRecord);
    ASSERT_TRUE(game.WaitForJournalLines("battle ", 1, kLaunchMs));
    EXPECT_EQ(game.JournalLines("battle "), std::vector<std::string>{"battle rounds=4 round_seconds=30 default=0"});
    // The kept copy carries the server's file name with the percent escapes undone, space
    // included.
    EXPECT_EQ(Listing(TempRecords()), std::vector<std::string>{"第一 场.dmhw"});
    EXPECT_EQ(Count(service.RequestLines(), recordRequest), 1u);
    EXPECT_EQ(PageQuery(page, kPageFocusedLink), kFirstRecord) << "the clicked link has the focus";

    // The second time (Enter on the focused link) the kept copy plays, and
    // the server hears nothing of it but the opened record's comment fetch.
    const std::vector<std::string> before = RequestsBesideComments(service);
    PressKey(page, VK_RETURN);
    ASSERT_TRUE(game.WaitForJournalLines("battle ", 2, kLaunchMs));
    EXPECT_EQ(RequestsBesideComments(service), before);
    EXPECT_EQ(Count(service.RequestLines(), recordRequest), 1u);

    // A link to a page shows that page (declared GBK).
    ClickLink(page, kFarLink);
    EXPECT_TRUE(WaitForElement(page, L"back"));
    // more.html has exactly two links; this shows the new page replaced the old one rather than
    // adding to it.
    EXPECT_TRUE(WaitFor([&] { return LinkCount(page) == 2; }, kLaunchMs));
    EXPECT_TRUE(service.WaitForRequestLine("GET /recplayer/more.html HTTP/1.1", kLaunchMs));
    // A short wait: no box of any kind came up during the whole test.
    EXPECT_EQ(WaitForMessageBox(main, 200), nullptr);
}

TEST_F(RecordPageTest, DrawsTheHeadingAndThePictureWhereTheLayoutPutsThem) {
    ASSERT_TRUE(service.PutFile("recplayer/index.html", FixturePage()));
    ASSERT_TRUE(service.PutFile("recplayer/pic.png", SolidPng(40, 24, 0x14, 0xA0, 0x28)));
    HWND main = StartPlayer();
    ASSERT_NE(main, nullptr);
    HWND page = PageControl(main);
    ASSERT_TRUE(WaitForElement(page, L"title"));
    // The boxes are then compared with pixels read from the screen, so the page must be at its top
    // for both to describe the same spot.
    ASSERT_EQ(ScrollTo(page, 0), 0);
    RECT heading = ElementBox(page, L"title");
    RECT picture = ElementBox(page, L"pic");
    // 40 by 24 is the size SolidPng drew, so the layout used the picture's own size, neither
    // scaled nor empty.
    ASSERT_EQ(picture.right - picture.left, 40) << "the picture's own size";
    ASSERT_EQ(picture.bottom - picture.top, 24);
    ASSERT_LT(picture.bottom, ViewHeight(page));
    ASSERT_GE(picture.top, heading.bottom) << "below the heading";

    Pixels shown;
    ASSERT_TRUE(WaitFor([&] {
        shown = Shown(page);
        // Layout can come before painting, so the screen is read again until all 40 * 24 = 960
        // pixels of the picture's box show its colour.
        return CountInside(shown, kPictureArgb, picture).first == 40 * 24;
    }, kLaunchMs)) << "the picture fills its box";
    EXPECT_EQ(CountInside(shown, kPictureArgb, picture).second, 0) << "and nothing else";
    std::pair<int, int> text = CountInside(shown, kHeadingArgb, heading);
    // More than 30 exact heading pixels inside its box; anti-aliasing keeps the edges out of the
    // count, so this is a floor, not the glyph area.
    EXPECT_GT(text.first, 30) << "the heading's text colour inside its box";
    EXPECT_EQ(text.second, 0) << "and nowhere else";
}

TEST_F(RecordPageTest, TabReachesTheFarLinkAndTheWheelAndKeysScroll) {
    ASSERT_TRUE(service.PutFile("recplayer/index.html", FixturePage()));
    HWND main = StartPlayer();
    ASSERT_NE(main, nullptr);
    HWND page = PageControl(main);
    ASSERT_TRUE(WaitForElement(page, L"far"));
    RECT farBox = LinkBox(page, kFarLink);
    ASSERT_GT(farBox.top, ViewHeight(page)) << "the far link starts out of view";
    ASSERT_EQ(ScrollTop(page), 0);

    // Four Tab presses for indexes 0 to 3: the first press focuses link 0, so the fourth lands on
    // the far link.
    for (int i = 0; i <= kFarLink; ++i) PressKey(page, VK_TAB);
    ASSERT_TRUE(WaitFor([&] { return PageQuery(page, kPageFocusedLink) == kFarLink; }, kLaunchMs));
    int top = ScrollTop(page);
    // The view's top must not pass the link's top, and its bottom must reach the link's bottom:
    // the whole link is visible.
    EXPECT_LE(top, farBox.top);
    EXPECT_GE(top + ViewHeight(page), farBox.bottom) << "scrolled into view";

    PressKey(page, VK_HOME);
    EXPECT_TRUE(WaitFor([&] { return ScrollTop(page) == 0; }, kLaunchMs));
    PressKey(page, VK_NEXT);
    EXPECT_TRUE(WaitFor([&] { return ScrollTop(page) > 0; }, kLaunchMs));
    PressKey(page, VK_HOME);
    ASSERT_TRUE(WaitFor([&] { return ScrollTop(page) == 0; }, kLaunchMs));

    // Turned over the page while the window, not the page, has the input.
    RECT r;
    GetWindowRect(page, &r);
    // Minus 2 * WHEEL_DELTA is two notches towards the reader; the position is the page's centre
    // in screen coordinates, so the main window has to pass the wheel to the page under the
    // cursor.
    PostMessageW(main, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA * 2)),
                 MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    EXPECT_TRUE(WaitFor([&] { return ScrollTop(page) > 0; }, kLaunchMs));
    // End must bring the far link's bottom into view, whatever the wheel scrolled.
    PressKey(page, VK_END);
    EXPECT_TRUE(WaitFor([&] { return ScrollTop(page) + ViewHeight(page) >= farBox.bottom; }, kLaunchMs));
}

TEST_F(RecordPageTest, FailedDownloadsLeaveNoFileAndSayTheNetworkFailed) {
    HostServer faults(HostServer::Kind::FaultServer);
    ASSERT_TRUE(faults.Start());
    // One missing file on our service and two fault-server addresses; each must end in the same
    // network-failure box.
    struct Case {
        const char* text;
        std::string url;
    } cases[] = {
        {"missing", service.BaseUrl() + "/recplayer/records/missing.dmhw"},
        {"error", faults.BaseUrl() + "/status/500/error.dmhw"},
        {"cut", faults.BaseUrl() + "/cut/50000/20000/cut.mhw"},
    };
    std::string html = "<html><body>";
    for (const Case& c : cases) html += std::string("<p><a href=\"") + c.url + "\">" + c.text + "</a>";
    // A name that would put the file beside the player's settings.
    html += "<p id=evil><a href=\"records/..%5C..%5Cevil.dmhw\">evil</a>";
    ASSERT_TRUE(service.PutFile("recplayer/index.html", html + "</body></html>"));

    HWND main = StartPlayer();
    ASSERT_NE(main, nullptr);
    HWND page = PageControl(main);
    ASSERT_TRUE(WaitForElement(page, L"evil"));
    // The links follow the cases' order; after each box no file, partial or whole, may be left in
    // tempRecordFile.
    for (int i = 0; i < 3; ++i) {
        ClickLink(page, i);
        EXPECT_EQ(AnswerMessageBox(main, kLaunchMs), kNetworkFailure) << cases[i].text;
        EXPECT_EQ(Listing(TempRecords()), std::vector<std::string>{}) << cases[i].text;
    }
    ClickLink(page, 3);
    EXPECT_EQ(AnswerMessageBox(main, kLaunchMs), "录像地址的文件名无效");
    // The bad name is refused before any request is made, so no request line mentions it.
    for (const std::string& line : service.RequestLines()) EXPECT_EQ(line.find("evil"), std::string::npos) << line;
    EXPECT_FALSE(FileExists(install.ConfigDir() + "evil.dmhw"));
    EXPECT_FALSE(FileExists(install.dir() + "evil.dmhw"));
    // Half a second with no further box: each failure gave exactly one.
    EXPECT_EQ(WaitForMessageBox(main, 500), nullptr) << "one box for each failure";
    EXPECT_TRUE(game.JournalLines("start ").empty()) << "nothing was opened";
}

TEST_F(RecordPageTest, ASlowDownloadTheUserWasToldFailedIsStoppedAndAskedAfreshNextTime) {
    HostServer faults(HostServer::Kind::FaultServer);
    ASSERT_TRUE(faults.Start());
    // 60 bytes at 2 a second: half a minute, far beyond the window's wait.
    ASSERT_TRUE(service.PutFile("recplayer/index.html",
                                "<p id=slow><a href=\"" + faults.BaseUrl() + "/slow/60/2/slow.dmhw\">slow</a>"));
    // Counted later: two requests show the second try asked the server again rather than reusing
    // the first attempt.
    const std::string request = "GET /slow/60/2/slow.dmhw HTTP/1.1";

    HWND main = StartPlayer();
    ASSERT_NE(main, nullptr);
    HWND page = PageControl(main);
    ASSERT_TRUE(WaitForElement(page, L"slow"));
    ClickLink(page, 0);
    // A stalled download gives kDownloadFailed, not kNetworkFailure.
    EXPECT_EQ(AnswerMessageBox(main, kLaunchMs), kDownloadFailed);
    // Told it failed, so it has: nothing goes on behind the viewer's back.
    EXPECT_TRUE(WaitFor([&] { return Listing(TempRecords()).empty(); }, 15000)) << "no partial file left";
    // The next go (Enter on the link the click focused) asks again.
    PressKey(page, VK_RETURN);
    EXPECT_EQ(AnswerMessageBox(main, kLaunchMs), kDownloadFailed);
    // Exactly two requests: one per try, and no retry behind the viewer's back.
    EXPECT_EQ(Count(faults.RequestLines(), request), 2u);
    EXPECT_TRUE(WaitFor([&] { return Listing(TempRecords()).empty(); }, 15000));
    EXPECT_TRUE(game.JournalLines("start ").empty());
    EXPECT_EQ(WaitForMessageBox(main, 200), nullptr);
}

TEST_F(RecordPageTest, HostilePagesNeitherHangNorCrashNorOpenAnything) {
    std::string manyLinks;
    for (int i = 0; i < 100000; ++i) manyLinks += "<a href=p" + std::to_string(i) + ".html>" + std::to_string(i) + "</a> ";
    std::string deep;
    // One hundred thousand nested openings, never closed.
    for (int i = 0; i < 100000; ++i) deep += "<div><table><tr><td>";
    // A PNG header claiming 100 000 pixels a side, and the rest of a small one.
    std::string huge = SolidPng(8, 8, 1, 2, 3);
    // A PNG's IHDR width and height are 4-byte big-endian fields at byte 16, after the 8-byte
    // signature and the chunk's length and type.
    huge.replace(16, 8, std::string("\x00\x01\x86\xA0\x00\x01\x86\xA0", 8));
    ASSERT_TRUE(service.PutFile("recplayer/huge.png", huge));
    struct Case {
        const char* name;
        std::string html;
        bool shown;
    } cases[] = {
        {"unclosed.html", "<table><tr><td><b><i><a href=x.html>x<div><p><ul><li>y<td><table>", true},
        {"links.html", manyLinks, true},
        {"big.html", "<p>" + std::string(50u << 20, 'a'), false},
        {"picture.html", "<img src=huge.png><img src=huge.png width=100000 height=100000>", true},
        {"deep.html", deep, true},
        {"gbk.html", "<p>\xC2\xBC\xCF\xF1 <a href=\"\xC2\xBC.html\">\xC2\xBC</a>", true},
        {"schemes.html", "<p><a href=\"javascript:alert(1)\">js</a> <a href=\"file:///C:/windows/notepad.exe\">file</a>"
                         " <a href=\"file:///C:/windows/x.mhw\">record</a> <a href=\"mailto:a@b.c\">mail</a>", true},
    };
    // Index links follow the cases' order, so ClickLink(i) opens cases[i].
    std::string index = "<div id=home>";
    for (const Case& c : cases) {
        // Each page's first link leads back to the list.
        ASSERT_TRUE(service.PutFile(std::string("recplayer/") + c.name,
                                    "<a id=back href=index.html>back</a>" + c.html)) << c.name;
        index += std::string("<p><a href=\"") + c.name + "\">" + c.name + "</a>";
    }
    ASSERT_TRUE(service.PutFile("recplayer/index.html", index + "</div>"));
    HWND main = StartPlayer();
    ASSERT_NE(main, nullptr);
    HWND page = PageControl(main);
    ASSERT_TRUE(WaitForElement(page, L"home"));

    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        ClickLink(page, static_cast<int>(i));
        ASSERT_TRUE(service.WaitForRequestLine(std::string("GET /recplayer/") + c.name + " HTTP/1.1", kLaunchMs))
            << c.name;
        // The window answers while the page is read and laid out.
        bool answered = true;
        // Once the window stops answering, the predicate returns true to end the wait early;
        // answered stays false and the EXPECT below reports it.
        bool shown = WaitFor([&] {
            answered = answered && Answers(main);
            return !answered || ElementBox(page, L"back").left >= 0;
        }, c.shown ? kLaunchMs : 5000);
        EXPECT_TRUE(answered) << c.name;
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_EQ(WaitForMessageBox(main, 100), nullptr) << c.name;
        if (!shown) {
            // The list stays in place when a page is refused.
            EXPECT_GE(ElementBox(page, L"home").left, 0) << c.name << ": the page shown stays";
            continue;
        }
        if (std::string(c.name) == "links.html") {
            // Only more than 1000 of the 100 000 links are required, so the player may shorten the
            // page.
            EXPECT_GT(LinkCount(page), 1000) << "cut, and shown";
        }
        if (std::string(c.name) == "schemes.html") {
            // Not one of them goes anywhere or opens anything.
            ASSERT_EQ(LinkCount(page), 5);
            const size_t requests = service.RequestLines().size();
            // Links 1 to 4: each must open nothing, raise no box, keep the page and send no
            // request.
            for (int link = 1; link < 5; ++link) ClickLink(page, link);
            EXPECT_TRUE(Answers(main));
            EXPECT_EQ(WaitForMessageBox(main, 1000), nullptr);
            EXPECT_GE(ElementBox(page, L"back").left, 0) << "still the same page";
            EXPECT_EQ(service.RequestLines().size(), requests);
        }
        // Back to the list, so the next case's index points at the right link.
        ClickLink(page, 0);
        ASSERT_TRUE(WaitForElement(page, L"home")) << c.name;
    }
    EXPECT_TRUE(Answers(main));
    EXPECT_TRUE(game.JournalLines("start ").empty()) << "nothing was opened";
}

TEST(RecordPageSettings, ARecordAddressAsThePageIsNeitherFetchedNorPlayed) {
    // The service reports a record's address as the record page's address.
    HostServer service(HostServer::Kind::CommentService, {"--rec-page-url", "/recplayer/records/start.mhw"});
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(service.PutFile("recplayer/records/start.mhw", kRecord));
    GameFolder game;
    PlayerInstall install(game.GamePath());
    install.UseCommentService(service.CommentUrl());
    HWND main = install.WaitForMainWindow(install.Start());
    ASSERT_NE(main, nullptr);
    // Waiting for the log to name RecPageUrl shows the setting was read before the checks that
    // nothing was fetched.
    ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(install.LogFile()).find("RecPageUrl ") != std::string::npos; },
                        kLaunchMs));
    // Three seconds with no request for the record address.
    EXPECT_FALSE(service.WaitForRequestLine("GET /recplayer/records/start.mhw HTTP/1.1", 3000));
    EXPECT_EQ(WaitForMessageBox(main, 500), nullptr);
    // Nothing was downloaded and kept, and below no game was started.
    EXPECT_EQ(Listing(install.ConfigDir() + "tempRecordFile\\"), std::vector<std::string>{});
    EXPECT_TRUE(game.JournalLines("start ").empty());
}
