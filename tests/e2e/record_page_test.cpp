// The record page in the main window, against our service and the fault
// server: the page's links, a record fetched once and played, other pages
// followed, and downloads that fail or stall.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/message_boxes.h"
#include "tests/support/player_harness.h"
#include "tests/support/record_packages.h"
#include "tests/support/service_harness.h"
#include "tests/support/silent_commentary.h"
#include "wingui/text.h"

using namespace testsupport;

namespace {

const int kLaunchMs = 20000;
const int kBrowserId = 1018;
const char kRecord[] = "rounds=4\nround_seconds=30\n";
const char kNetworkFailure[] = "网络连接失败";
const char kDownloadFailed[] = "下载失败";

// The list the page's links are shown in.
HWND LinkList(HWND main) {
    HWND browser = GetDlgItem(main, kBrowserId);
    return browser ? FindWindowExA(browser, nullptr, "ListBox", nullptr) : nullptr;
}

// The items as automation reads them (wide, so double-byte text comes whole).
std::vector<std::string> Items(HWND list) {
    std::vector<std::string> items;
    LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        std::u16string text(static_cast<size_t>(length) + 1, u'\0');
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&text[0]));
        // The length may count the ANSI bytes: the text ends at its terminator.
        text.resize(text.find(u'\0'));
        items.push_back(wingui::WideToAnsi(text));
    }
    return items;
}

::testing::AssertionResult WaitForItems(HWND list, const std::vector<std::string>& expected) {
    if (WaitFor([&] { return Items(list) == expected; }, kLaunchMs)) return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "items:";
    for (const std::string& item : Items(list)) failure << " [" << item << "]";
    return failure;
}

int IndexOf(HWND list, const std::string& text) {
    std::vector<std::string> items = Items(list);
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == text) return static_cast<int>(i);
    return -1;
}

// A mouse click on the item, scrolled into view first.
void ClickItem(HWND list, const std::string& text) {
    int index = IndexOf(list, text);
    ASSERT_GE(index, 0) << text;
    SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
    LRESULT top = SendMessageA(list, LB_GETTOPINDEX, 0, 0);
    LRESULT height = SendMessageA(list, LB_GETITEMHEIGHT, 0, 0);
    ClickClient(list, 10, static_cast<int>((index - top) * height + height / 2));
}

// The item chosen with the keyboard and opened with Enter.
void EnterItem(HWND list, const std::string& text) {
    int index = IndexOf(list, text);
    ASSERT_GE(index, 0) << text;
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    PostMessageA(list, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageA(list, WM_KEYUP, VK_RETURN, 0);
}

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
    if (!search) return names;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search.Get(), &found));
    return names;
}

// A player whose record page comes from our service; the stand-in game plays
// what it opens.
class RecordPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Start());
        install.UseCommentService(service.CommentUrl());
        CacheSilentCommentary(install.ConfigDir(), kRecord);
    }

    HWND StartPlayer() {
        playerPid = install.Start();
        return install.WaitForMainWindow(playerPid);
    }

    std::string TempRecords() const { return install.ConfigDir() + "tempRecordFile\\"; }

    GameFolder game;
    PlayerInstall install{game.GamePath()};
    HostServer service;
    DWORD playerPid = 0;
};

}  // namespace

TEST_F(RecordPageTest, ShowsThePageOpensARecordFetchedOnceAndFollowsOtherPages) {
    const std::string package = Disguised(MakeZip({{"main.mhw", kRecord}}, kPackagePassword));
    ASSERT_TRUE(service.PutFile("recplayer/records/第一 场.dmhw", package));
    ASSERT_TRUE(service.PutFile("recplayer/index.html",
        u8"<html><head><meta charset=\"utf-8\"><title>录像</title></head><body><ul>"
        u8"<li><a href=\"records/%E7%AC%AC%E4%B8%80%20%E5%9C%BA.dmhw\">第一场 &amp; 决赛</a></li>"
        u8"<li><a href=\"/recplayer/more.html\"><b>更多</b> 录像</a></li>"
        u8"</ul></body></html>"));
    ASSERT_TRUE(service.PutFile("recplayer/more.html",
        "<meta charset=gbk><a href=\"index.html\">\xB7\xB5\xBB\xD8</a><a href=x.mhw>x</a>"));  // "返回" in GBK
    const std::string recordRequest =
        "GET /recplayer/records/%E7%AC%AC%E4%B8%80%20%E5%9C%BA.dmhw HTTP/1.1";

    HWND main = StartPlayer();
    ASSERT_NE(main, nullptr);
    HWND list = LinkList(main);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(WaitForItems(list, {"第一场 & 决赛", "更多 录像"}));

    ClickItem(list, "第一场 & 决赛");
    ASSERT_TRUE(game.WaitForJournalLines("battle ", 1, kLaunchMs));
    EXPECT_EQ(game.JournalLines("battle "), std::vector<std::string>{"battle rounds=4 round_seconds=30 default=0"});
    EXPECT_EQ(Listing(TempRecords()), std::vector<std::string>{"第一 场.dmhw"});
    EXPECT_EQ(Count(service.RequestLines(), recordRequest), 1u);

    // The second time the kept copy plays, and the server hears nothing of it
    // but the opened record's comment fetch.
    const std::vector<std::string> before = RequestsBesideComments(service);
    EnterItem(list, "第一场 & 决赛");
    ASSERT_TRUE(game.WaitForJournalLines("battle ", 2, kLaunchMs));
    EXPECT_EQ(RequestsBesideComments(service), before);
    EXPECT_EQ(Count(service.RequestLines(), recordRequest), 1u);

    // A link to a page shows that page's links (declared GBK).
    ClickItem(list, "更多 录像");
    EXPECT_TRUE(WaitForItems(list, {"返回", "x"}));
    EXPECT_TRUE(service.WaitForRequestLine("GET /recplayer/more.html HTTP/1.1", kLaunchMs));
    EXPECT_EQ(WaitForMessageBox(main, 200), nullptr);
}

TEST_F(RecordPageTest, FailedDownloadsLeaveNoFileAndSayTheNetworkFailed) {
    HostServer faults(HostServer::Kind::FaultServer);
    ASSERT_TRUE(faults.Start());
    struct Case {
        const char* text;
        std::string url;
    } cases[] = {
        {"missing", service.BaseUrl() + "/recplayer/records/missing.dmhw"},
        {"error", faults.BaseUrl() + "/status/500/error.dmhw"},
        {"cut", faults.BaseUrl() + "/cut/50000/20000/cut.mhw"},
    };
    std::string page = "<html><body>";
    for (const Case& c : cases) page += std::string("<a href=\"") + c.url + "\">" + c.text + "</a>";
    // A name that would put the file beside the player's settings.
    page += "<a href=\"records/..%5C..%5Cevil.dmhw\">evil</a>";
    ASSERT_TRUE(service.PutFile("recplayer/index.html", page + "</body></html>"));

    HWND main = StartPlayer();
    ASSERT_NE(main, nullptr);
    HWND list = LinkList(main);
    ASSERT_TRUE(WaitForItems(list, {"missing", "error", "cut", "evil"}));
    for (const Case& c : cases) {
        ClickItem(list, c.text);
        EXPECT_EQ(AnswerMessageBox(main, kLaunchMs), kNetworkFailure) << c.text;
        EXPECT_EQ(Listing(TempRecords()), std::vector<std::string>{}) << c.text;
    }
    ClickItem(list, "evil");
    EXPECT_EQ(AnswerMessageBox(main, kLaunchMs), "录像地址的文件名无效");
    for (const std::string& line : service.RequestLines()) EXPECT_EQ(line.find("evil"), std::string::npos) << line;
    EXPECT_FALSE(FileExists(install.ConfigDir() + "evil.dmhw"));
    EXPECT_FALSE(FileExists(install.dir() + "evil.dmhw"));
    EXPECT_EQ(WaitForMessageBox(main, 500), nullptr) << "one box for each failure";
    EXPECT_TRUE(game.JournalLines("start ").empty()) << "nothing was opened";
}

TEST_F(RecordPageTest, ASlowDownloadTheUserWasToldFailedIsStoppedAndAskedAfreshNextTime) {
    HostServer faults(HostServer::Kind::FaultServer);
    ASSERT_TRUE(faults.Start());
    // 60 bytes at 2 a second: half a minute, far beyond the window's wait.
    ASSERT_TRUE(service.PutFile("recplayer/index.html",
                                "<a href=\"" + faults.BaseUrl() + "/slow/60/2/slow.dmhw\">slow</a>"));
    const std::string request = "GET /slow/60/2/slow.dmhw HTTP/1.1";

    HWND main = StartPlayer();
    ASSERT_NE(main, nullptr);
    HWND list = LinkList(main);
    ASSERT_TRUE(WaitForItems(list, {"slow"}));
    ClickItem(list, "slow");
    EXPECT_EQ(AnswerMessageBox(main, kLaunchMs), kDownloadFailed);
    // Told it failed, so it has: nothing goes on behind the viewer's back.
    EXPECT_TRUE(WaitFor([&] { return Listing(TempRecords()).empty(); }, 15000)) << "no partial file left";
    // The next click asks again.
    EnterItem(list, "slow");
    EXPECT_EQ(AnswerMessageBox(main, kLaunchMs), kDownloadFailed);
    EXPECT_EQ(Count(faults.RequestLines(), request), 2u);
    EXPECT_TRUE(WaitFor([&] { return Listing(TempRecords()).empty(); }, 15000));
    EXPECT_TRUE(game.JournalLines("start ").empty());
    EXPECT_EQ(WaitForMessageBox(main, 200), nullptr);
}

TEST_F(RecordPageTest, TheWheelOverTheLinksScrollsThem) {
    std::string page = "<ul>";
    for (int i = 0; i < 200; ++i) page += "<li><a href=\"p" + std::to_string(i) + ".html\">" + std::to_string(i) + "</a>";
    ASSERT_TRUE(service.PutFile("recplayer/index.html", page));
    HWND main = StartPlayer();
    ASSERT_NE(main, nullptr);
    HWND list = LinkList(main);
    ASSERT_TRUE(WaitFor([&] { return SendMessageA(list, LB_GETCOUNT, 0, 0) == 200; }, kLaunchMs));
    ASSERT_EQ(SendMessageA(list, LB_GETTOPINDEX, 0, 0), 0);
    // Turned over the links while the window, not the list, has the input.
    RECT r;
    GetWindowRect(list, &r);
    PostMessageA(main, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA * 2)),
                 MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    EXPECT_TRUE(WaitFor([&] { return SendMessageA(list, LB_GETTOPINDEX, 0, 0) > 0; }, kLaunchMs));
}
