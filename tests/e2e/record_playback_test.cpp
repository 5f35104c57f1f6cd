// Each opened record owns what lives and dies with it: the end of one record
// (its overlay closed by the stop button, by its game going away, or by the
// next record) stops its own workers and gives the game's style back once,
// and touches nothing that belongs to another record or to the player.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "player/app/record_playback.h"
#include "player/res/resource.h"
#include "tests/support/game_harness.h"
#include "tests/support/message_boxes.h"
#include "tests/support/page_view.h"
#include "tests/support/player_harness.h"
#include "tests/support/service_harness.h"
#include "tests/support/silent_commentary.h"
#include "tests/support/wait_for.h"

using namespace testsupport;

namespace {

const int kWaitMs = 30000;

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// How many workers of the current record and of the records ended before it
// the player still runs, as "current=C earlier=E"; empty without an answer.
std::string PlaybackWorkers(HWND main, const std::string& answerPath) {
    DeleteFileA(answerPath.c_str());
    COPYDATASTRUCT request = {sunvale::kPlaybackWorkersCopyData, static_cast<DWORD>(answerPath.size() + 1),
                              const_cast<char*>(answerPath.c_str())};
    DWORD_PTR written = 0;
    if (!SendMessageTimeoutA(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&request), SMTO_NORMAL, 5000,
                             &written) ||
        written != 1)
        return std::string();
    std::string line = ReadFileBytes(answerPath);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

bool EarlierWorkersEnded(const std::string& workers) {
    return workers.size() > 10 && workers.compare(workers.size() - 10, 10, " earlier=0") == 0;
}

HWND Overlay(DWORD playerPid) { return FindProcessWindow(playerPid, "#32770", "Dialog"); }

}  // namespace

// The next record opened while the one before is still ending: the game of
// the first has not shown yet (its launch is still waiting for it, and closes
// it once it shows), or it plays under its overlay with tracking and round
// reading running. Either way none of the first record's workers is left
// once it has ended, the first record gives the style back before the second
// takes it, and no late end of the first takes it from the second.
TEST(RecordPlayback, TheNextRecordLeavesNoWorkerOfThePreviousOneAndItsStyleIsGivenBackOnce) {
    struct Case {
        const char* name;
        const char* showAfterMs;  // how long the stand-in game waits before it shows
        bool firstShown;          // the first record's game shows before the next record opens
    };
    const Case cases[] = {
        {"the first game not shown yet", "2000", false},
        {"the first game playing under its overlay", "0", true},
    };
    const std::string first = "rounds=4\nround_seconds=600\n", second = "rounds=5\nround_seconds=600\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment late("SUNVALE_GAME_SHOW_AFTER_MS", c.showAfterMs);
        GameFolder game;
        PlayerInstall install(game.GamePath());
        CreateDirectoryA(install.WorkSpace().c_str(), nullptr);
        CacheSilentCommentary(install.ConfigDir(), first);
        CacheSilentCommentary(install.ConfigDir(), second);
        ASSERT_TRUE(WriteFileBytes(install.dir() + "first.mhw", first));
        ASSERT_TRUE(WriteFileBytes(install.dir() + "second.mhw", second));
        const std::string answer = install.dir() + "workers.txt";

        DWORD pid = install.Start(Quoted(install.dir() + "first.mhw"));
        HWND main = install.WaitForMainWindow(pid);
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(game.WaitForJournalLines("style=", 1, kWaitMs));
        if (c.firstShown) {
            ASSERT_NE(game.WaitForGameWindow(kWaitMs), nullptr);
            ASSERT_TRUE(WaitFor([&] { return Overlay(pid) != nullptr; }, kWaitMs));
            ASSERT_EQ(game.Style(), "1");
        }

        DWORD handing = install.Start(Quoted(install.dir() + "second.mhw"));
        EXPECT_TRUE(install.WaitForExit(handing, kWaitMs));
        ASSERT_TRUE(game.WaitForJournalLines("battle rounds=5", 1, kWaitMs));
        EXPECT_EQ(game.JournalLines("style="), (std::vector<std::string>{"style=1", "style=1"}))
            << "the second game found the style the first one forced, or none forced";

        std::string workers;
        EXPECT_TRUE(WaitFor([&] { return EarlierWorkersEnded(workers = PlaybackWorkers(main, answer)); }, kWaitMs))
            << workers;
        // Only the second game is left, and it plays on with the forced style.
        EXPECT_TRUE(WaitFor([&] { return game.GameProcesses().size() == 1; }, kWaitMs));
        HWND secondGame = game.WaitForGameWindow(kWaitMs);
        ASSERT_NE(secondGame, nullptr);
        ASSERT_TRUE(WaitFor([&] { return Overlay(pid) != nullptr; }, kWaitMs));
        EXPECT_EQ(game.Style(), "1") << "a late end of the first record gave the style back under the second";

        PostMessageA(secondGame, WM_CLOSE, 0, 0);
        EXPECT_TRUE(WaitFor([&] { return game.Style() == "3"; }, kWaitMs)) << game.Style();
        EXPECT_TRUE(WaitFor([&] { return PlaybackWorkers(main, answer) == "current=0 earlier=0"; }, kWaitMs))
            << PlaybackWorkers(main, answer);
        EXPECT_EQ(game.Style(), "3");
        EXPECT_EQ(WaitForMessageBox(pid, 0), nullptr);
    }
}

// A record link followed after another record's overlay closed, or while it
// closes: the download is the link's own, and that close does not stop it.
TEST(RecordPlayback, ARecordDownloadKeepsRunningWhenAnotherRecordsOverlayCloses) {
    struct Case {
        const char* name;
        bool stopButton;    // the overlay closes by the stop button, else by its game going away
        bool beforeClick;   // it closed before the link was clicked, else while the record downloads
    };
    const Case cases[] = {
        {"stopped, then the link", true, true},
        {"the game gone, then the link", false, true},
        {"the game gone while the record downloads", false, false},
    };
    const std::string first = "rounds=4\nround_seconds=600\n";
    // The second record comes slowly from the fault server: 3000 bytes over
    // about one second, well within the 5 s the player waits for a link's
    // record even on a loaded machine.
    const size_t secondSize = 3000;
    // Its bytes as the fault server sends them: its commentary is cached
    // silence too, or the sound server the tests refuse would give a box.
    std::string second;
    for (size_t i = 0; i < secondSize; ++i) second += static_cast<char>('a' + i % 26);
    HostServer faults(HostServer::Kind::FaultServer);
    ASSERT_TRUE(faults.Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostServer service;
        ASSERT_TRUE(service.Start());
        ASSERT_TRUE(service.PutFile("recplayer/records/first.mhw", first));
        const std::string secondUrl = faults.BaseUrl() + "/slow/" + std::to_string(secondSize) + "/3000/second.mhw";
        ASSERT_TRUE(service.PutFile("recplayer/index.html",
                                    "<a href=\"records/first.mhw\">first</a><a href=\"" + secondUrl + "\">second</a>"));
        GameFolder game;
        PlayerInstall install(game.GamePath());
        install.UseCommentService(service.CommentUrl());
        CacheSilentCommentary(install.ConfigDir(), first);
        CacheSilentCommentary(install.ConfigDir(), second);

        DWORD pid = install.Start();
        HWND main = install.WaitForMainWindow(pid);
        ASSERT_NE(main, nullptr);
        HWND page = PageControl(main);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(WaitFor([&] { return LinkCount(page) == 2; }, kWaitMs));

        ClickLink(page, 0);
        HWND firstGame = game.WaitForGameWindow(kWaitMs);
        ASSERT_NE(firstGame, nullptr);
        ASSERT_TRUE(WaitFor([&] { return Overlay(pid) != nullptr; }, kWaitMs));

        auto closeOverlay = [&] {
            if (c.stopButton) {
                DWORD_PTR done = 0;
                SendMessageTimeoutA(main, WM_COMMAND, MAKEWPARAM(IDC_STOP, BN_CLICKED),
                                    reinterpret_cast<LPARAM>(GetDlgItem(main, IDC_STOP)), SMTO_NORMAL, kWaitMs, &done);
            } else {
                PostMessageA(firstGame, WM_CLOSE, 0, 0);
            }
        };
        if (c.beforeClick) {
            closeOverlay();
            ASSERT_TRUE(game.WaitForJournalLines("close", 1, kWaitMs));
            ASSERT_TRUE(WaitFor([&] { return Overlay(pid) == nullptr; }, kWaitMs));
            ClickLink(page, 1);
        } else {
            ClickLink(page, 1);
            ASSERT_TRUE(faults.WaitForRequestLine("GET /slow/3000/3000/second.mhw HTTP/1.1", kWaitMs));
            closeOverlay();
        }

        EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(install.ConfigDir() + "tempRecordFile\\second.mhw").size() ==
                                         secondSize; },
                            kWaitMs))
            << "the second record's download was stopped";
        EXPECT_TRUE(game.WaitForJournalLines("start ", 2, kWaitMs)) << "the second record was never played";
        // A failure would show within moments of the second game's start.
        HWND box = WaitForMessageBox(pid, 2000);
        EXPECT_EQ(box, nullptr) << MessageBoxText(box);
    }
}
