// Failures during a playback that the viewer is told of, each with its own
// text, once, and after which the replay goes on.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "player/settings/config.h"
#include "player/records/record_md5.h"
#include "tests/support/message_boxes.h"
#include "tests/support/overlay_harness.h"
#include "tests/support/service_harness.h"
#include "wingui/profile_text.h"
#include "wingui/text.h"

using namespace testsupport;

namespace {

const int kWaitMs = 30000;

std::string SoundCacheDir(const PlaybackRig& rig) {
    return rig.install().ConfigDir() + "tempSoundFile\\" + sunvale::RecordMd5(wingui::GbkToWide(rig.RecordPath()));
}

}  // namespace

TEST(PlaybackMessages, EachFailureShowsItsOwnTextOnceAndTheReplayGoesOn) {
    struct Case {
        const char* name;
        const char* record;
        bool withCommentary;
        bool roundsGoOn;  // false: the game shows round 1 for ever
        // Before the start: what makes the failure certain; returns the text expected.
        std::function<std::string(PlaybackRig&, HostServer&)> arrange;
        // After the start: what brings the failure about.
        std::function<void(PlaybackRig&, HostServer&)> provoke;
    };
    const Case cases[] = {
        // Round 0's sound is missing (404, silent): only round 1, which the game
        // shows for certain, has one to save.
        {"the sound cache cannot be created", "rounds=3\nround_seconds=600\nfixed_round=1\n", true, false,
         [](PlaybackRig& rig, HostServer& service) {
             // A file where the record's cache folder belongs.
             CreateDirectoryA((rig.install().ConfigDir() + "tempSoundFile\\").c_str(), nullptr);
             WriteFileBytes(SoundCacheDir(rig), "in the way");
             const std::string md5 = sunvale::RecordMd5(wingui::GbkToWide(rig.RecordPath()));
             service.PutFile("sunvale/TarvoReelmax/sounds/" + md5.substr(0, 2) + "/" + md5 + "/1.mp3",
                             std::string(20000, 'x'));
             return SoundCacheDir(rig) + "\\1.mp3创建失败";
         },
         [](PlaybackRig&, HostServer&) {}},
        {"the comment service goes away during the playback", "rounds=30\nround_seconds=3\n", false, true,
         [](PlaybackRig&, HostServer&) { return std::string("网络连接失败"); },
         [](PlaybackRig& rig, HostServer& service) {
             ASSERT_TRUE(WaitFor([&] { return rig.OverlayRound() >= 1; }, kWaitMs));
             ASSERT_TRUE(service.Stop());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostServer service;
        ASSERT_TRUE(service.Start());
        PlaybackRig rig(c.record, "", c.withCommentary);
        wingui::WriteProfileValue(wingui::GbkToWide(rig.install().ConfigIni()), L"Servers", L"Sound", wingui::GbkToWide(service.BaseUrl()));
        wingui::WriteProfileValue(wingui::GbkToWide(rig.install().ConfigIni()), L"Servers", L"Comment", wingui::GbkToWide(service.CommentUrl()));
        const std::string expected = c.arrange(rig, service);
        ASSERT_TRUE(rig.Start()) << rig.failure;
        c.provoke(rig, service);

        HWND box = WaitForMessageBox(rig.playerPid, kWaitMs);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(MessageBoxText(box), expected);
        PressButton(box, IDOK);
        ASSERT_TRUE(WaitUntilClosed(box, 5000));
        // The replay goes on: not held, and its rounds go by without another box.
        EXPECT_TRUE(WaitFor([&] {
            std::vector<std::string> control = rig.ControlMessages();
            return control.empty() || control.back() == "1,30";
        }, kWaitMs));
        const int round = rig.OverlayRound();
        if (c.roundsGoOn) {
            EXPECT_TRUE(WaitFor([&] { return rig.OverlayRound() >= round + 2; }, kWaitMs));
        }
        EXPECT_EQ(WaitForMessageBox(rig.playerPid, 3000), nullptr) << "told once";
    }
}
