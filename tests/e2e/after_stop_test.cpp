// What a stopped playback leaves behind must not stop the next one: its
// commentary still downloads, and record links still download and play.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "player/app/config.h"
#include "player/audio/sound_cueing.h"
#include "player/records/record_md5.h"
#include "player/res/resource.h"
#include "tests/support/message_boxes.h"
#include "tests/support/overlay_harness.h"
#include "tests/support/service_harness.h"
#include "tests/support/silent_commentary.h"

using namespace testsupport;

namespace {

const int kWaitMs = 30000;
// The game shows round 1 for ever: a round fetched ahead of it never begins,
// so nothing but the fetch ahead can bring its sound.
const char kRecord[] = "rounds=3\nround_seconds=600\nfixed_round=1\n";

std::string Fixture(const char* name) {
    return ReadFileBytes(UnixToDos(std::string(SUNVALE_FIXTURE_DIR "/") + name));
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += "[" + line + "] ";
    return all;
}

// The open sound as the player reads it back ("none", or "round=R ...").
std::string SoundState(const PlaybackRig& rig) {
    std::string path = rig.gameFolder().dir() + "sound state.txt";
    DeleteFileA(path.c_str());
    COPYDATASTRUCT request = {sunvale::kSoundStateCopyData, static_cast<DWORD>(path.size() + 1),
                              const_cast<char*>(path.c_str())};
    DWORD_PTR written = 0;
    if (!SendMessageTimeoutA(rig.main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&request), SMTO_NORMAL, 5000,
                             &written) ||
        written != 1)
        return "no answer";
    return ReadFileBytes(path);
}

// Stops the playback, then plays the same record again through the play
// button's file dialog; the rig then follows the new overlay.
::testing::AssertionResult StopAndPlayAgain(PlaybackRig& rig) {
    rig.Press(IDC_STOP);
    if (!rig.gameFolder().WaitForJournalLines("close", 1, kWaitMs) ||
        !WaitFor([&] { return !IsWindow(rig.overlay) && rig.gameFolder().GameProcesses().empty(); }, kWaitMs))
        return ::testing::AssertionFailure() << "the first playback did not end";
    rig.PressLater(IDC_PLAY);
    HWND dialog = nullptr;
    if (!WaitFor([&] { return (dialog = FindOpenDialog(rig.main)) != nullptr; }, kWaitMs))
        return ::testing::AssertionFailure() << "play asked for no record";
    ChooseInOpenDialog(dialog, rig.RecordPath());
    if (!WaitFor([&] { return (rig.overlay = FindProcessWindow(rig.playerPid, "#32770", "Dialog")) != nullptr; },
                 kWaitMs) ||
        !rig.gameFolder().WaitForJournalLines("battle ", 2, kWaitMs))
        return ::testing::AssertionFailure() << "the record did not play again";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(AfterStop, CommentaryNotCachedIsStillDownloadedForTheNextPlayback) {
    struct Case {
        const char* name;
        int uncached;    // the round whose sound goes from the cache after the stop
        bool neverHeld;  // its download may not hold the replay
    };
    const Case cases[] = {
        {"the sound of the round on screen", 1, false},
        {"the sound of the next round, fetched ahead", 2, true},
    };
    const std::string served = Fixture("round_mono_2s.mp3"), cached = Fixture("round_20s.mp3");
    ASSERT_FALSE(served.empty() || cached.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostServer service;
        ASSERT_TRUE(service.Start());
        PlaybackRig rig(kRecord, "", true);
        sunvale::WriteProfileString(rig.install().ConfigIni(), "Servers", "Sound", service.BaseUrl());
        sunvale::WriteProfileString(rig.install().ConfigIni(), "Servers", "Comment", service.CommentUrl());
        const std::string md5 = sunvale::RecordMd5(rig.RecordPath());
        const std::string cacheDir = rig.install().ConfigDir() + "tempSoundFile\\" + md5 + "\\";
        auto cachePath = [&](int round) { return cacheDir + std::to_string(round) + ".mp3"; };
        const std::string serverPath =
            "sunvale/TarvoReelmax/sounds/" + md5.substr(0, 2) + "/" + md5 + "/" + std::to_string(c.uncached) + ".mp3";
        // The first playback finds every sound it needs in the cache.
        CreateDirectoryA((rig.install().ConfigDir() + "tempSoundFile\\").c_str(), nullptr);
        CreateDirectoryA(cacheDir.c_str(), nullptr);
        for (int round = 0; round <= 2; ++round) ASSERT_TRUE(WriteFileBytes(cachePath(round), cached));
        ASSERT_TRUE(service.PutFile(serverPath, served));

        ASSERT_TRUE(rig.Start()) << rig.failure;
        ASSERT_TRUE(WaitFor([&] { return SoundState(rig).find("round=1 ") == 0; }, kWaitMs)) << SoundState(rig);
        ASSERT_TRUE(DeleteFileA(cachePath(c.uncached).c_str()));
        const size_t controlsBefore = rig.ControlMessages().size();
        ASSERT_TRUE(StopAndPlayAgain(rig));

        EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(cachePath(c.uncached)) == served; }, kWaitMs))
            << "requests: " << Joined(service.RequestLines());
        EXPECT_TRUE(WaitFor([&] { return SoundState(rig).find("round=1 ") == 0; }, kWaitMs)) << SoundState(rig);
        // Whether round 1 had to wait for its sound depends on how soon the game's
        // round was read; either way the replay plays on, and the round fetched
        // ahead never held it.
        auto controls = [&] {
            std::vector<std::string> all = rig.ControlMessages();
            return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(controlsBefore, all.size())),
                                            all.end());
        };
        auto playsOn = [&] {
            std::vector<std::string> control = controls();
            return std::count(control.begin(), control.end(), "1,0") == std::count(control.begin(), control.end(), "1,30");
        };
        EXPECT_TRUE(WaitFor(playsOn, kWaitMs)) << Joined(controls());
        if (c.neverHeld) EXPECT_TRUE(controls().empty()) << Joined(controls());
        EXPECT_EQ(WaitForMessageBox(rig.playerPid, 0), nullptr);
    }
}

namespace {

// The record page's links as the main window lists them.
HWND LinkList(HWND main) {
    HWND browser = GetDlgItem(main, IDC_BROWSER);
    return browser ? FindWindowExA(browser, nullptr, "ListBox", nullptr) : nullptr;
}

// Follows the page's link at `index`, chosen with the keyboard.
void FollowLink(HWND list, int index) {
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    PostMessageA(list, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageA(list, WM_KEYUP, VK_RETURN, 0);
}

}  // namespace

TEST(AfterStop, ARecordLinkNotYetDownloadedStillDownloadsAndPlays) {
    const std::string first = "rounds=4\nround_seconds=600\n", second = "rounds=5\nround_seconds=600\n";
    HostServer service;
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(service.PutFile("recplayer/records/first.mhw", first));
    ASSERT_TRUE(service.PutFile("recplayer/records/second.mhw", second));
    ASSERT_TRUE(service.PutFile("recplayer/index.html",
                                "<a href=\"records/first.mhw\">first</a><a href=\"records/second.mhw\">second</a>"));
    GameFolder game;
    PlayerInstall install(game.GamePath());
    install.UseCommentService(service.CommentUrl());
    for (const std::string* record : {&first, &second}) CacheSilentCommentary(install.ConfigDir(), *record);

    DWORD pid = install.Start();
    HWND main = install.WaitForMainWindow(pid);
    ASSERT_NE(main, nullptr);
    HWND list = LinkList(main);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(WaitFor([&] { return SendMessageA(list, LB_GETCOUNT, 0, 0) == 2; }, kWaitMs));

    FollowLink(list, 0);
    ASSERT_TRUE(game.WaitForJournalLines("battle ", 1, kWaitMs));
    ASSERT_NE(game.WaitForGameWindow(kWaitMs), nullptr);
    DWORD_PTR done = 0;
    SendMessageTimeoutA(main, WM_COMMAND, MAKEWPARAM(IDC_STOP, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(main, IDC_STOP)), SMTO_NORMAL, kWaitMs, &done);
    ASSERT_TRUE(game.WaitForJournalLines("close", 1, kWaitMs));

    FollowLink(list, 1);
    EXPECT_TRUE(service.WaitForRequestLine("GET /recplayer/records/second.mhw HTTP/1.1", kWaitMs));
    ASSERT_TRUE(game.WaitForJournalLines("battle ", 2, kWaitMs)) << "the second record was never played";
    EXPECT_EQ(game.JournalLines("battle ").back(), "battle rounds=5 round_seconds=600 default=0");
    EXPECT_EQ(ReadFileBytes(install.ConfigDir() + "tempRecordFile\\second.mhw"), second);
    EXPECT_EQ(WaitForMessageBox(pid, 0), nullptr);
}
