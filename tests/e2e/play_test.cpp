// Opening a record and playing it in the stand-in game: what WorkSpace holds,
// the game's command line and working folder, where the windows go, the game's
// style setting during and after play, the launch failures, and the file-type
// association every start writes.
#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>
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

const char kRecord[] = "rounds=4\nround_seconds=30\n";
const char kSettings[] = "[RecordInfo]\r\nAuthor=解说员乙\r\n";
const char kNotARecord[] = "该文件不是Sunvale对战录像文件，请打开后缀为\"*.mhw\"或\"*.dmhw\"文件";
const int kLaunchMs = 60000;

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::string WithoutTrailingBackslash(std::string dir) {
    dir.pop_back();
    return dir;
}

std::string Describe(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
           std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

// The game window at the top centre of the screen, the player just below it at
// the x it got at start-up; both keep their sizes.
std::string ExpectedPlacement(HWND game, HWND player) {
    RECT g, p;
    GetWindowRect(game, &g);
    GetWindowRect(player, &p);
    int screen = GetSystemMetrics(SM_CXSCREEN);
    int gw = g.right - g.left, gh = g.bottom - g.top, pw = p.right - p.left, ph = p.bottom - p.top;
    RECT game_ = {(screen - gw) / 2, 0, (screen - gw) / 2 + gw, gh};
    RECT player_ = {(screen - pw) / 2, gh + 5, (screen - pw) / 2 + pw, gh + 5 + ph};
    return "game " + Describe(game_) + ", player " + Describe(player_);
}

std::string ActualPlacement(HWND game, HWND player) {
    RECT g, p;
    GetWindowRect(game, &g);
    GetWindowRect(player, &p);
    return "game " + Describe(g) + ", player " + Describe(p);
}

void ExpectPlaced(HWND game, HWND player) {
    WaitFor([&] { return ActualPlacement(game, player) == ExpectedPlacement(game, player); },
            kLaunchMs);
    EXPECT_EQ(ActualPlacement(game, player), ExpectedPlacement(game, player));
}

// The texts of the next `count` message boxes owned by `owner`, each answered
// with OK before the next is awaited.
std::vector<std::string> AnswerMessageBoxes(HWND owner, int count, int timeoutMs) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        HWND box = WaitForMessageBox(owner, timeoutMs);
        if (!box) break;
        texts.push_back(MessageBoxText(box));
        PressButton(box, IDOK);
        WaitUntilClosed(box, 5000);
    }
    return texts;
}

// A player whose game is the stand-in in a game folder of its own. The player
// ends before the game folder ends its games.
class PlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateDirectoryA(Records().c_str(), nullptr);
        CreateDirectoryA(install.WorkSpace().c_str(), nullptr);
        CacheSilentCommentary(install.ConfigDir(), kRecord);
    }

    // Records live in a folder whose name holds a blank and Chinese text.
    std::string Records() const { return install.dir() + "对战 录像\\"; }
    std::string WorkSpaceRecord() const { return install.WorkSpace() + "main.mhw"; }

    std::string WriteRecord(const std::string& name) {
        WriteFileBytes(Records() + name, kRecord);
        return Records() + name;
    }

    std::string WritePackage(const std::string& name) {
        WriteFileBytes(Records() + name,
                       Disguised(MakeZip({{"main.mhw", kRecord},
                                          {"settings.ini", kSettings},
                                          {"说明/notes.txt", "notes"}},
                                         kPackagePassword)));
        return Records() + name;
    }

    // Opens the record at start-up from the command line, or hands it to a
    // running player from a second start. The opening player's main window.
    HWND Open(const std::string& record, bool secondInstance) {
        if (!secondInstance) {
            playerPid = install.Start(Quoted(record));
            return install.WaitForMainWindow(playerPid);
        }
        playerPid = install.Start();
        HWND main = install.WaitForMainWindow(playerPid);
        if (!main) return nullptr;
        DWORD second = install.Start(Quoted(record));
        EXPECT_TRUE(install.WaitForExit(second, kLaunchMs));
        return main;
    }

    // The overlay shows once the playback is under way.
    bool WaitForOverlay() const {
        return WaitFor([&] { return FindProcessWindow(playerPid, "#32770", "Dialog") != nullptr; },
                       kLaunchMs);
    }

    std::string ExpectedStart() const {
        return "start cmdline=my.exe " + WorkSpaceRecord() +
               " cwd=" + WithoutTrailingBackslash(game.dir());
    }

    GameFolder game;
    PlayerInstall install{game.GamePath()};
    DWORD playerPid = 0;
};

struct OpenCase {
    const char* name;
    bool package;
    bool secondInstance;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class PlayOpen : public PlayTest, public ::testing::WithParamInterface<OpenCase> {};

}  // namespace

TEST_P(PlayOpen, RecordReachesTheGameWhichPlaysAtTheTopWithItsStyleForcedThenRestored) {
    const OpenCase& c = GetParam();
    // What an earlier record left in WorkSpace.
    const std::string ws = install.WorkSpace();
    WriteFileBytes(ws + "main.mhw", "earlier record");
    WriteFileBytes(ws + "settings.ini", "[RecordInfo]\r\nAuthor=earlier\r\n");
    WriteFileBytes(ws + "earlier.txt", "earlier");

    std::string record = c.package ? WritePackage("第一 场.dmhw") : WriteRecord("第一 场.mhw");
    HWND main = Open(record, c.secondInstance);
    ASSERT_NE(main, nullptr);

    HWND gameWindow = game.WaitForGameWindow(kLaunchMs);
    ASSERT_NE(gameWindow, nullptr);
    EXPECT_EQ(game.JournalLines("start "), std::vector<std::string>{ExpectedStart()});
    EXPECT_EQ(game.JournalLines("style="), std::vector<std::string>{"style=1"});
    EXPECT_EQ(ReadFileBytes(ws + "main.mhw"), kRecord);
    if (c.package) {
        EXPECT_EQ(ReadFileBytes(ws + "settings.ini"), kSettings);
        EXPECT_EQ(ReadFileBytes(ws + "说明\\notes.txt"), "notes");
        EXPECT_FALSE(FileExists(ws + "earlier.txt"));
        EXPECT_EQ(ReadFileBytes(record).substr(0, 2), "XY") << "the user's package is never written";
    } else {
        EXPECT_FALSE(FileExists(ws + "settings.ini"));
        EXPECT_EQ(ReadFileBytes(ws + "earlier.txt"), "earlier");
        EXPECT_EQ(ReadFileBytes(record), kRecord);
    }

    ExpectPlaced(gameWindow, main);
    EXPECT_EQ(game.Style(), "1");
    // The launch thread logs its start, the command line it gave and its end, in order.
    const std::string launchLines[] = {"PlayThread begin", "my.exe " + WorkSpaceRecord(), "PlayThread end"};
    EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(install.LogFile()).find("PlayThread end") != std::string::npos; },
                        kLaunchMs));
    // Each entry ends where the next one's "\r\n" begins, the last at the end.
    std::string log = ReadFileBytes(install.LogFile()) + "\r\n";
    size_t at = 0;
    for (const std::string& line : launchLines) {
        at = log.find("\xA3\xBA" + line + "\r\n", at);
        EXPECT_NE(at, std::string::npos) << line;
        if (at == std::string::npos) break;
        ++at;
    }

    // Closing the game ends the player's window tracking, which restores the style.
    ASSERT_TRUE(WaitForOverlay());
    PostMessageA(gameWindow, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return game.Style() == "3"; }, 10000)) << game.Style();
    EXPECT_TRUE(WaitFor([&] { return game.GameProcesses().empty(); }, 5000));
    EXPECT_NE(FindProcessWindow(playerPid, "#32770", kPlayerCaption), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Play, PlayOpen,
                         ::testing::Values(OpenCase{"PlainFromCommandLine", false, false},
                                           OpenCase{"PlainFromSecondStart", false, true},
                                           OpenCase{"PackageFromCommandLine", true, false},
                                           OpenCase{"PackageFromSecondStart", true, true}),
                         [](const ::testing::TestParamInfo<OpenCase>& info) {
                             return std::string(info.param.name);
                         });

// config.ini as a user's editor may have saved it: the Chinese game path reads
// back whole and the game starts from it.
TEST_F(PlayTest, AConfigSavedAsUTF8OrUTF16StillStartsTheGameAtItsChinesePath) {
    const std::wstring config = wingui::GbkToWide(ReadFileBytes(install.ConfigIni()));
    ASSERT_NE(config.find(wingui::GbkToWide(game.GamePath())), std::wstring::npos);
    std::string utf16 = "\xFF\xFE";
    for (wchar_t c : config) utf16 += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    struct Case {
        const char* form;
        std::string bytes;
    } cases[] = {
        {"UTF-8", wingui::WideToUtf8(config)},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + wingui::WideToUtf8(config)},
        {"UTF-16 LE with a byte-order mark", utf16},
    };
    std::string record = WriteRecord("第一 场.mhw");
    size_t starts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        ASSERT_TRUE(WriteFileBytes(install.ConfigIni(), c.bytes));
        ASSERT_NE(Open(record, false), nullptr);
        EXPECT_TRUE(game.WaitForJournalLines("start ", ++starts, kLaunchMs));
        EXPECT_NE(game.WaitForGameWindow(kLaunchMs), nullptr);
        install.KillAll();
        game.KillGames();
    }
    EXPECT_EQ(game.JournalLines("start "), std::vector<std::string>(starts, ExpectedStart()));
}

TEST_F(PlayTest, NextRecordClosesTheRunningGameAndTheOriginalStyleComesBackAtTheEnd) {
    HWND main = Open(WriteRecord("第一 场.mhw"), false);
    ASSERT_NE(main, nullptr);
    HWND firstGame = game.WaitForGameWindow(kLaunchMs);
    ASSERT_NE(firstGame, nullptr);
    ExpectPlaced(firstGame, main);

    ASSERT_TRUE(WaitForOverlay());

    DWORD second = install.Start(Quoted(WritePackage("第二 场.dmhw")));
    EXPECT_TRUE(install.WaitForExit(second, kLaunchMs));
    ASSERT_TRUE(WaitUntilClosed(firstGame, kLaunchMs));
    HWND secondGame = game.WaitForGameWindow(kLaunchMs);
    ASSERT_NE(secondGame, nullptr);
    // The first game was told to close before the second one started.
    std::vector<std::string> events;
    for (const std::string& line : game.Journal())
        if (line == "close" || line.compare(0, 6, "start ") == 0) events.push_back(line);
    EXPECT_EQ(events, (std::vector<std::string>{ExpectedStart(), "close", ExpectedStart()}));
    EXPECT_EQ(game.JournalLines("style="), (std::vector<std::string>{"style=1", "style=1"}));
    ExpectPlaced(secondGame, main);
    EXPECT_EQ(game.Style(), "1");
    ASSERT_TRUE(WaitForOverlay());
    PostMessageA(secondGame, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return game.Style() == "3"; }, 10000)) << game.Style();
}

TEST_F(PlayTest, GameClosedTheMomentItShowsStillGetsItsStyleBack) {
    ASSERT_NE(Open(WriteRecord("第一 场.mhw"), false), nullptr);
    HWND gameWindow = game.WaitForGameWindow(kLaunchMs);
    ASSERT_NE(gameWindow, nullptr);
    // Gone before the player has laid its overlay over it, or just after.
    PostMessageA(gameWindow, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return game.Style() == "3"; }, 10000)) << game.Style();
}

TEST_F(PlayTest, NextRecordBeforeTheGameShowsClosesThatGameAndKeepsTheGamesOwnStyle) {
    ScopedEnvironment late("SUNVALE_GAME_SHOW_AFTER_MS", "2000");
    ASSERT_NE(Open(WriteRecord("第一 场.mhw"), false), nullptr);
    ASSERT_TRUE(game.WaitForJournalLines("style=", 1, kLaunchMs));
    // The first game has not shown its window when the next record comes.
    DWORD second = install.Start(Quoted(WriteRecord("第二 场.mhw")));
    EXPECT_TRUE(install.WaitForExit(second, kLaunchMs));
    ASSERT_TRUE(game.WaitForJournalLines("style=", 2, kLaunchMs));
    EXPECT_EQ(game.JournalLines("style="), (std::vector<std::string>{"style=1", "style=1"}));
    // The player closes the first game once it shows; the second one plays.
    EXPECT_TRUE(game.WaitForJournalLines("close", 1, kLaunchMs));
    EXPECT_TRUE(WaitFor([&] { return game.GameProcesses().size() == 1; }, kLaunchMs));
    ASSERT_TRUE(WaitForOverlay());
    HWND remaining = game.WaitForGameWindow(kLaunchMs);
    ASSERT_NE(remaining, nullptr);
    EXPECT_EQ(game.Style(), "1");
    PostMessageA(remaining, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return game.Style() == "3"; }, kLaunchMs)) << game.Style();
}

TEST_F(PlayTest, StopBeforeTheGameShowsClosesItAndGivesTheStyleBack) {
    ScopedEnvironment late("SUNVALE_GAME_SHOW_AFTER_MS", "2000");
    HWND main = Open(WriteRecord("第一 场.mhw"), false);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(game.WaitForJournalLines("style=", 1, kLaunchMs));
    PressButton(main, 1002);
    EXPECT_EQ(WaitForMessageBox(playerPid, 500), nullptr) << "a record is open: stop needs no answer";
    EXPECT_TRUE(game.WaitForJournalLines("close", 1, kLaunchMs));
    EXPECT_TRUE(WaitFor([&] { return game.GameProcesses().empty(); }, kLaunchMs));
    EXPECT_TRUE(WaitFor([&] { return game.Style() == "3"; }, kLaunchMs)) << game.Style();
    EXPECT_EQ(FindProcessWindow(playerPid, "#32770", "Dialog"), nullptr) << "no overlay is left";
}

namespace {

// The file dialog `owner` opened, once it shows.
HWND WaitForOpenDialog(HWND owner) {
    HWND found = nullptr;
    WaitFor([&] { return (found = FindOpenDialog(owner)) != nullptr; }, kLaunchMs);
    return found;
}

}  // namespace

TEST_F(PlayTest, PlayAndOpenChooseTheRecordInTheFileDialog) {
    std::string record = WriteRecord("第一 场.mhw");
    WriteRecord("第二 场.mhw");
    playerPid = install.Start();
    HWND main = install.WaitForMainWindow(playerPid);
    ASSERT_NE(main, nullptr);

    // Open, then cancel: nothing happens.
    PressButton(main, 1012);
    HWND dialog = WaitForOpenDialog(main);
    ASSERT_NE(dialog, nullptr);
    PressButton(dialog, IDCANCEL);
    ASSERT_TRUE(WaitUntilClosed(dialog, 5000));
    EXPECT_EQ(WaitForMessageBox(playerPid, 500), nullptr);

    // Several files: the dialog gives their folder first, which is no record.
    PressButton(main, 1012);
    ASSERT_NE(dialog = WaitForOpenDialog(main), nullptr);
    ChooseInOpenDialog(dialog, Records() + "\"第一 场.mhw\" \"第二 场.mhw\"");
    EXPECT_EQ(AnswerMessageBoxes(main, 1, kLaunchMs), std::vector<std::string>{kNotARecord});
    EXPECT_FALSE(game.WaitForJournalLines("start ", 1, 500));

    // Play with no record open asks for one, and the chosen one plays.
    PressButton(main, 1001);
    ASSERT_NE(dialog = WaitForOpenDialog(main), nullptr);
    ChooseInOpenDialog(dialog, record);
    ASSERT_NE(game.WaitForGameWindow(kLaunchMs), nullptr);
    EXPECT_EQ(game.JournalLines("start "), std::vector<std::string>{ExpectedStart()});
    EXPECT_EQ(ReadFileBytes(WorkSpaceRecord()), kRecord);
}

TEST_F(PlayTest, UpperCaseExtensionIsNoRecordAndStartsNoGame) {
    playerPid = install.Start(Quoted(WriteRecord("第一 场.MHW")));
    HWND box = WaitForMessageBox(playerPid, kLaunchMs);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MessageBoxText(box), kNotARecord);
    PressButton(box, IDOK);
    EXPECT_NE(install.WaitForMainWindow(playerPid), nullptr);
    EXPECT_FALSE(game.WaitForJournalLines("start ", 1, 2000));
    EXPECT_FALSE(FileExists(WorkSpaceRecord()));
    EXPECT_EQ(game.Style(), "3");
}

// A package that gives no record is named damaged and plays nothing: no game,
// and no comments asked for or sent under the digest of an empty record.
TEST_F(PlayTest, DamagedPackageIsReportedAndStartsNoGameNorComments) {
    HostServer service;
    ASSERT_TRUE(service.Start());
    install.UseCommentService(service.CommentUrl());
    std::vector<ZipEntry> tooMany;
    for (int i = 0; i <= 1000; ++i) tooMany.push_back({"part" + std::to_string(i), "x"});
    const std::string good = Disguised(MakeZip({{"main.mhw", kRecord}}, kPackagePassword));
    // The record unpacks, then the entry after it fails its check.
    std::string midway = MakeZip({{"main.mhw", kRecord}, {"settings.ini", std::string(3000, 's')}},
                                 kPackagePassword);
    const std::size_t second = midway.find("settings.ini");
    for (std::size_t i = second + 30; i < second + 40; ++i) midway[i] = static_cast<char>(~midway[i]);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"not an archive", "DMthis is no archive at all"},
        {"cut short", good.substr(0, good.size() / 2)},
        {"wrong password", Disguised(MakeZip({{"main.mhw", kRecord}}, "another"))},
        {"no record inside", Disguised(MakeZip({{"settings.ini", kSettings}}, kPackagePassword))},
        {"more entries than a record has", Disguised(MakeZip(tooMany, kPackagePassword))},
        {"damaged after the record", Disguised(midway)},
    };
    HWND main = Open(WritePackage("好.dmhw"), false);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(game.WaitForGameWindow(kLaunchMs), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(Records() + "坏.dmhw", c.bytes);
        EXPECT_TRUE(install.WaitForExit(install.Start(Quoted(Records() + "坏.dmhw")), kLaunchMs));
        HWND box = WaitForMessageBox(playerPid, kLaunchMs);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(MessageBoxText(box), "录像文件已损坏，无法打开");
        PressButton(box, IDOK);
        EXPECT_TRUE(WaitUntilClosed(box, 5000));
        EXPECT_EQ(ReadFileBytes(Records() + "坏.dmhw"), c.bytes);
        // The game still plays from WorkSpace: nothing of it may be lost.
        EXPECT_EQ(ReadFileBytes(WorkSpaceRecord()), kRecord);
        EXPECT_EQ(ReadFileBytes(install.WorkSpace() + "settings.ini"), kSettings);
        EXPECT_EQ(ReadFileBytes(install.WorkSpace() + "说明\\notes.txt"), "notes");
        EXPECT_EQ(GetFileAttributesA((install.ConfigDir() + "WorkSpace.new").c_str()), INVALID_FILE_ATTRIBUTES);
    }
    // A good record opened after them is fetched for: by then a fetch started
    // for any of them would have been asked too.
    WriteFileBytes(install.dir() + "good record", kRecord);
    const std::string md5 = sunvale::RecordMd5(wingui::GbkToWide(install.dir() + "good record"));
    EXPECT_TRUE(install.WaitForExit(install.Start(Quoted(WritePackage("好 二.dmhw"))), kLaunchMs));
    EXPECT_TRUE(WaitFor([&] { return game.JournalLines("start ").size() == 2; }, kLaunchMs));
    EXPECT_TRUE(service.WaitForRequestLine(
        "GET /recplayer/comment.php?action=getcomments&&md5=" + md5 + "&&round=0 HTTP/1.1", kLaunchMs));
    for (const std::string& line : service.RequestLines())
        EXPECT_EQ(line.find("md5=d41d8cd98f00b204e9800998ecf8427e"), std::string::npos) << line;
    EXPECT_EQ(game.JournalLines("start ").size(), 2u) << "only the good packages started the game";
}

TEST(PlayLaunch, MissingGameGivesTheErrorThenTheGamePathThenTheCommandLine) {
    GameFolder game(false);
    PlayerInstall install(game.GamePath());
    std::string record = install.dir() + "第一 场.mhw";
    WriteFileBytes(record, kRecord);
    DWORD pid = install.Start(Quoted(record));
    HWND main = install.WaitForMainWindow(pid);
    ASSERT_NE(main, nullptr);

    EXPECT_EQ(AnswerMessageBoxes(main, 3, kLaunchMs),
              (std::vector<std::string>{"error:2", game.GamePath(),
                                        "my.exe " + install.WorkSpace() + "main.mhw"}));
    EXPECT_EQ(WaitForMessageBox(main, 1000), nullptr);
    // No game runs, so nothing would ever put the game's own setting back.
    EXPECT_EQ(game.Style(), "3");
}

TEST_F(PlayTest, GameThatNeverShowsItsWindowGivesOpeningFailedAndMovesNothing) {
    ScopedEnvironment neverShow("SUNVALE_GAME_NEVER_SHOW", "1");
    HWND main = Open(WriteRecord("第一 场.mhw"), false);
    ASSERT_NE(main, nullptr);
    RECT before;
    GetWindowRect(main, &before);

    // The player waits 50 s for the window.
    HWND box = WaitForMessageBox(main, 70000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MessageBoxText(box), "打开失败");
    EXPECT_EQ(game.JournalLines("no window").size(), 1u);
    RECT after;
    GetWindowRect(main, &after);
    EXPECT_EQ(Describe(after), Describe(before));
    EXPECT_EQ(game.Style(), "3");
    // Nothing else would ever end the game the player started.
    EXPECT_TRUE(WaitFor([&] { return game.GameProcesses().empty(); }, 10000));
    PressButton(box, IDOK);
}

// A launcher may hand over and end, so an ended game is given a few seconds for
// a window to appear elsewhere, not the whole wait.
TEST_F(PlayTest, GameThatEndsAtOnceWithoutAWindowGivesOpeningFailedLongBeforeTheFullWait) {
    ScopedEnvironment exitAtOnce("SUNVALE_GAME_EXIT_AT_ONCE", "1");
    HWND main = Open(WriteRecord("第一 场.mhw"), false);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(game.WaitForJournalLines("exit", 1, kLaunchMs));

    HWND box = WaitForMessageBox(main, 30000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MessageBoxText(box), "打开失败");
    EXPECT_EQ(game.Style(), "3");
    PressButton(box, IDOK);
}

// A launcher that starts the game as another process and ends is still
// followed: the game's window, shown seconds after the launcher ended, is placed
// and played.
TEST_F(PlayTest, LauncherThatHandsOverToAnotherProcessIsFollowed) {
    ScopedEnvironment handOver("SUNVALE_GAME_HAND_OVER", "1");
    ScopedEnvironment late("SUNVALE_GAME_SHOW_AFTER_MS", "2500");
    HWND main = Open(WriteRecord("第一 场.mhw"), false);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(game.WaitForJournalLines("hand over", 1, kLaunchMs));

    ASSERT_TRUE(WaitForOverlay());
    EXPECT_EQ(game.JournalLines("start ").size(), 2u);
    HWND gameWindow = FindWindowA("WSGame", "SunvaleONLINE");
    ASSERT_NE(gameWindow, nullptr);
    ExpectPlaced(gameWindow, main);
    EXPECT_EQ(WaitForMessageBox(main, 0), nullptr);
}

// A window of the game's class bearing another title (a loading screen) is not
// the game window yet: it is placed, and playback starts, once the title is the
// game's.
TEST_F(PlayTest, GameWindowIsTakenOnlyOnceItBearsTheGameTitle) {
    ScopedEnvironment title("SUNVALE_GAME_TITLE", "载入中");
    ScopedEnvironment titleLate("SUNVALE_GAME_TITLE_AFTER_MS", "3000");
    HWND main = Open(WriteRecord("第一 场.mhw"), false);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(game.WaitForJournalLines("window title=载入中", 1, kLaunchMs));

    ASSERT_TRUE(WaitForOverlay());
    EXPECT_EQ(game.JournalLines("title "), std::vector<std::string>{"title SunvaleONLINE"});
    HWND gameWindow = FindWindowA("WSGame", "SunvaleONLINE");
    ASSERT_NE(gameWindow, nullptr);
    ExpectPlaced(gameWindow, main);
}

TEST_F(PlayTest, PlayerClosedWhileWaitingForTheGameWindowPutsTheStyleBack) {
    ScopedEnvironment neverShow("SUNVALE_GAME_NEVER_SHOW", "1");
    HWND main = Open(WriteRecord("第一 场.mhw"), false);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(game.WaitForJournalLines("no window", 1, kLaunchMs));
    EXPECT_EQ(game.Style(), "1");

    PostMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(install.WaitForExit(playerPid, kLaunchMs));
    EXPECT_EQ(game.Style(), "3");
}

TEST_F(PlayTest, EveryStartMapsBothExtensionsToThisPlayerWithTheGameIcon) {
    const char* const keys[] = {".mhw", ".dmhw", "MHRFile\\DefaultIcon",
                                "MHRFile\\shell\\open\\command"};
    // What another installation left behind.
    for (const char* name : keys) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, name, &key), ERROR_SUCCESS);
        RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("stale"), 6);
        RegCloseKey(key);
    }

    playerPid = install.Start();
    ASSERT_NE(install.WaitForMainWindow(playerPid), nullptr);
    // The player's module file, as the player itself reads it.
    const std::string program = ProcessModulePath(playerPid);
    ASSERT_EQ(program.compare(0, install.dir().size(), install.dir()), 0) << program;

    struct Value {
        const char* key;
        DWORD type;
        std::string data;
    };
    const Value expected[] = {
        {keys[0], REG_EXPAND_SZ, "MHRFile"},
        {keys[1], REG_EXPAND_SZ, "MHRFile"},
        {keys[2], REG_SZ, game.dir() + "sunvaleplayer2.exe,0"},
        {keys[3], REG_EXPAND_SZ, program + "  \"%1\""},
    };
    for (const Value& v : expected) {
        SCOPED_TRACE(v.key);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, v.key, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
        char data[1024] = {0};
        DWORD type = 0, size = sizeof data;
        LONG status = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data),
                                       &size);
        RegCloseKey(key);
        ASSERT_EQ(status, ERROR_SUCCESS);
        EXPECT_EQ(type, v.type);
        // Stored with its terminating zero.
        EXPECT_EQ(std::string(data, size), v.data + '\0');
    }
}
