// The player against services that misbehave: replies that hold, trickle or
// vanish. Nothing the viewer sends is lost without a word, nothing holds the
// window or the close for longer than its bound, and comments go on once the
// service answers again.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "player/res/resource.h"
#include "tests/support/game_harness.h"
#include "tests/support/message_boxes.h"
#include "tests/support/overlay_harness.h"
#include "tests/support/player_harness.h"
#include "tests/support/service_harness.h"
#include "tests/support/wait_for.h"

using namespace testsupport;

namespace {

// Round 1 comes at once, round 2 after 20 s: a fetch after a failure.
const char kShortRounds[] = "rounds=5\nround_seconds=20\n";
const char kPostPath[] = "GET /recplayer/comment.php?action=postcomment";
const char kFetchPath[] = "GET /recplayer/comment.php?action=getcomments";

size_t CountLines(const HostServer& server, const std::string& prefix, const std::string& part = "") {
    size_t n = 0;
    for (const std::string& line : server.RequestLines())
        if (line.compare(0, prefix.size(), prefix) == 0 && line.find(part) != std::string::npos) ++n;
    return n;
}

// Answers every message box of `pid` that comes, keeping their texts.
struct Boxes {
    DWORD pid = 0;
    std::vector<std::string> texts;
    void Answer() {
        if (HWND box = WaitForMessageBox(pid, 0)) {
            texts.push_back(MessageBoxText(box));
            PressButton(box, IDOK);
            WaitUntilClosed(box, 5000);
        }
    }
    size_t Count(const std::string& text) const {
        size_t n = 0;
        for (const std::string& t : texts) n += t == text;
        return n;
    }
};

// Starts the rig on a thread of its own: its Start waits for the overlay,
// which may come only after a message box is answered.
bool StartAnswering(PlaybackRig& rig, Boxes& boxes) {
    HANDLE starter = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
        static_cast<PlaybackRig*>(p)->Start();
        return 0;
    }, &rig, 0, nullptr);
    if (!starter) return false;
    bool started = WaitFor([&] {
        boxes.pid = rig.playerPid;
        if (boxes.pid) boxes.Answer();
        return WaitForSingleObject(starter, 0) == WAIT_OBJECT_0;
    }, 120000);
    CloseHandle(starter);
    return started && rig.overlay != nullptr;
}

void Send(const PlaybackRig& rig, const char* text) {
    SetDlgItemTextA(rig.main, IDC_COMMENT_EDIT, text);
    rig.Press(IDC_SEND);
}

}  // namespace

TEST(HostileNetwork, AHeldOrResetCommentReplyIsToldOnceAndCommentsGoOnAfterAPause) {
    struct Case {
        const char* name;
        const char* fault;  // what the first fetch meets
    } cases[] = {
        {"announced 2 GB, 100 bytes sent, then held", "/stall/2147483648/100"},
        {"reset after 100 bytes", "/reset/100000/100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostServer service(HostServer::Kind::FaultServer, {"--comments-fault", c.fault, "--fault-count", "1"});
        ASSERT_TRUE(service.Start());
        PlaybackRig rig(kShortRounds);
        rig.install().UseCommentService(service.CommentUrl());
        Boxes boxes;
        ASSERT_TRUE(StartAnswering(rig, boxes)) << rig.failure;
        EXPECT_TRUE(WaitFor([&] {
            boxes.Answer();
            return boxes.Count("网络连接失败") == 1;
        }, 90000)) << "the failed fetch is given up and told";

        Send(rig, "after the failure");
        EXPECT_TRUE(WaitFor([&] {
            boxes.Answer();
            return CountLines(service, kPostPath, "after+the+failure") == 1 &&
                   CountLines(service, kFetchPath, "&&round=2 ") == 1;
        }, 90000)) << "a post and the next round's fetch on a new connection";
        EXPECT_EQ(boxes.texts, std::vector<std::string>({"网络连接失败"}));
        PostMessageA(rig.main, WM_CLOSE, 0, 0);
        EXPECT_TRUE(rig.install().WaitForExit(rig.playerPid, 30000));
    }
}

TEST(HostileNetwork, APostTheServiceCannotTakeWaitsForItOrIsGivenUpWithOneMessage) {
    HostServer service;
    ASSERT_TRUE(service.Start());
    PlaybackRig rig(kShortRounds);
    rig.install().UseCommentService(service.CommentUrl());
    ASSERT_TRUE(rig.Start()) << rig.failure;
    ASSERT_TRUE(WaitFor([&] { return rig.OverlayRound() == 1; }, 15000));

    // The service stops during playback: the comment waits and goes out
    // once it is back.
    ASSERT_TRUE(service.Stop());
    Send(rig, "while away");
    Sleep(3000);
    ASSERT_TRUE(service.Start());
    EXPECT_TRUE(WaitFor([&] { return CountLines(service, kPostPath, "while+away") == 1; }, 90000));

    // Stopped again, and the player closes before it is back: the comment is
    // given up, and the viewer is told so once.
    ASSERT_TRUE(service.Stop());
    Sleep(5500);  // the interval between two comments
    Send(rig, "never arrives");
    Sleep(3000);
    PostMessageA(rig.main, WM_CLOSE, 0, 0);
    Boxes boxes{rig.playerPid};
    EXPECT_TRUE(WaitFor([&] {
        boxes.Answer();
        return rig.install().WaitForExit(rig.playerPid, 0);
    }, 60000));
    EXPECT_EQ(boxes.Count("异常"), 1u) << "boxes: " << boxes.texts.size();
}

TEST(HostileNetwork, TrickledStartUpRepliesHoldTheWindowOnlyForTheirBound) {
    // A byte every 2 s of 4000 (a length the version text may have): the
    // window would wait for over two hours.
    const char kTrickle[] = "/trickle/4000/2000";
    struct Case {
        const char* name;
        bool settings;  // else the update check's version text
        const char* message;
    } cases[] = {
        {"settings", true, "网络连接失败"},
        {"version text", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        if (c.settings) args = {"--settings-fault", kTrickle};
        HostServer faults(HostServer::Kind::FaultServer, args);
        ASSERT_TRUE(faults.Start());
        GameFolder folder;
        PlayerInstall install(folder.GamePath());
        if (c.settings)
            install.UseCommentService(faults.CommentUrl());
        else
            install.SetUpdateServer(faults.BaseUrl() + kTrickle + "/~");
        DWORD pid = install.Start();
        ASSERT_NE(pid, 0u);
        Boxes boxes{pid};
        HWND main = nullptr;
        EXPECT_TRUE(WaitFor([&] {
            boxes.Answer();
            return (main = FindProcessWindow(pid, nullptr, kPlayerCaption)) != nullptr;
        }, 90000)) << "the window shows";
        EXPECT_EQ(boxes.texts, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        if (main) PostMessageA(main, WM_CLOSE, 0, 0);
        EXPECT_TRUE(install.WaitForExit(pid, 30000));
    }
}

TEST(HostileNetwork, ATricklingCommentFetchDoesNotKeepAClosedPlayerAlive) {
    HostServer service(HostServer::Kind::FaultServer, {"--comments-fault", "/trickle/100000/2000"});
    ASSERT_TRUE(service.Start());
    PlaybackRig rig(kShortRounds);
    rig.install().UseCommentService(service.CommentUrl());
    ASSERT_TRUE(rig.Start()) << rig.failure;
    ASSERT_TRUE(WaitFor([&] { return CountLines(service, kFetchPath) >= 1; }, 15000));
    Sleep(3000);
    PostMessageA(rig.main, WM_CLOSE, 0, 0);
    Boxes boxes{rig.playerPid};
    // Well within the fetch's own bound: the close does not wait for it.
    EXPECT_TRUE(WaitFor([&] {
        boxes.Answer();
        return rig.install().WaitForExit(rig.playerPid, 0);
    }, 20000));
    EXPECT_TRUE(boxes.texts.empty());
}
