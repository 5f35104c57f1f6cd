/*
 * Tests for a CommentTimeline driven frame by frame, checking when scrolling comments launch,
 * which lane and height they take, how far they move per frame, when a user's own comment shows at
 * once or waits its turn, what a round change or a clear discards, and that comments added from a
 * Win32 worker thread while frames run are all kept. The Player helper turns its fields into
 * FrameStepParams on each Step, collects every line the timeline hands to its callback, and
 * records the frame at which each text first sits at the right edge as that text's launch frame.
 * Fields changed between steps take effect at the next Step. A separate test covers RoundStarts
 * staleness.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "player/overlay/comment_timeline.h"
#include "player/overlay/round_starts.h"

using namespace sunvale;

namespace {


// Lines start at x equal to the overlay width, so the launch check in Player compares against this
// value.
constexpr int kWidth = 800;
// 16 lanes: enough that the per-second cap, not the lanes, limits launches.
constexpr int kTallOverlay = 300;

// Steps frames like the overlay does and records what it was asked to draw.
struct Player {
    explicit Player(CommentTimeline& t) : timeline(t) {}

    CommentTimeline& timeline;
    int round = 0;
    int speed = 3;
    int width = kWidth;
    bool show = true;
    bool fallback = false;
    std::map<std::wstring, int> launchFrame;  // first frame a text was drawn at the right edge

    // Params are rebuilt from the fields on every call, so a test can change round, speed, width
    // or visibility between frames.
    std::vector<CommentLine> Step(int frame) {
        FrameStepParams params;
        params.round = round;
        params.frame = frame;
        params.speedStep = speed;
        params.overlayWidth = width;
        params.showComments = show;
        params.fallbackFont = fallback;
        std::vector<CommentLine> lines;
        timeline.FrameStep(params, [&](const CommentLine& line) { lines.push_back(line); });
        // A launched line is drawn at x == width only on the frame it launches, since each later
        // frame moves it left. emplace keeps the first frame seen for a text, and the map is keyed
        // by text, so tests give every comment a distinct text.
        for (const CommentLine& line : lines)
            if (line.x == width) launchFrame.emplace(line.text, frame);
        return lines;
    }
    void StepRange(int first, int last) {
        for (int frame = first; frame <= last; ++frame) Step(frame);
    }
    // Uses count rather than operator[], which would insert a zero entry for a text that never
    // launched.
    bool Launched(const std::wstring& text) const { return launchFrame.count(text) != 0; }
};

// Distinct texts c0, c1, ... keep each comment's launch frame apart in the text-keyed map.
std::wstring Label(int i) { return L"c" + std::to_wstring(i); }

TEST(CommentTimelineLaunch, OneEveryFiveFramesFromTheSecondsFirstFrameAtMostTen) {
    CommentTimeline timeline(kTallOverlay);
    // The arguments are text, round and second. At 50 frames a second, second 1 begins at frame
    // 50, so c0..c9 launch at 50, 55, ..., 95. The ten-per-second cap drops c10 and c11, and
    // "next" at second 2 launches at frame 100.
    for (int i = 0; i < 12; ++i) timeline.AddFetchedComment(Label(i), 0, 1);
    timeline.AddFetchedComment(L"next", 0, 2);
    Player player{timeline};

    player.StepRange(0, 149);

    for (int i = 0; i < 10; ++i) EXPECT_EQ(player.launchFrame[Label(i)], 50 + 5 * i) << Label(i);
    EXPECT_FALSE(player.Launched(Label(10)));
    EXPECT_FALSE(player.Launched(Label(11)));
    EXPECT_EQ(player.launchFrame[L"next"], 100);
}

// Only comments whose round matches the player's round launch. A comment at the same second of
// round 0 stays unlaunched.
TEST(CommentTimelineLaunch, OnlyTheCurrentRoundsKeyIsLaunched) {
    CommentTimeline timeline(kTallOverlay);
    timeline.AddFetchedComment(L"round0", 0, 0);
    timeline.AddFetchedComment(L"round1", 1, 0);
    Player player{timeline};
    player.round = 1;

    player.StepRange(0, 9);

    EXPECT_TRUE(player.Launched(L"round1"));
    EXPECT_FALSE(player.Launched(L"round0"));
}

TEST(CommentTimelineLanes, TenCharacterLineHoldsItsLaneFor200PixelsAndRetiresAfterWidthMore) {
    // At speed step 3 a line moves 4 px a frame. A ten-character line holds its lane until its
    // offset passes 200 px and is retired once it passes 200 plus the 300 px width, that is 500
    // px.
    constexpr int kNarrow = 300;
    CommentTimeline timeline(kTallOverlay);
    timeline.AddFetchedComment(L"0123456789", 0, 0);
    Player player{timeline};
    player.width = kNarrow;

    // Step k draws the line at offset 4k.
    for (int k = 0; k <= 50; ++k) {
        auto lines = player.Step(k);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].x, kNarrow - 4 * k);
    }
    EXPECT_TRUE(timeline.LaneBusy(0)) << "offset 200 has not passed 200";
    player.Step(51);
    EXPECT_FALSE(timeline.LaneBusy(0)) << "offset 204 frees the lane";

    // Offsets reach 4 * 125 = 500 at frame 125, still not past 500. Frame 126 gives 504 and
    // retires the line.
    player.StepRange(52, 125);
    EXPECT_EQ(timeline.ActiveCount(), 1u) << "offset 500 has not passed 200 + width";
    player.Step(126);
    EXPECT_EQ(timeline.ActiveCount(), 0u);
    EXPECT_TRUE(player.Step(127).empty());
    EXPECT_EQ(timeline.CommentsAt(0), 1u) << "a retired line stays in the timeline";
}

TEST(CommentTimelineLanes, LaunchTakesTheLowestFreeLaneAndSkipsWhenAllAreBusy) {
    // A 20 px tall overlay yields two lanes.
    CommentTimeline timeline(20);
    ASSERT_EQ(timeline.LaneCount(), 2);
    timeline.AddFetchedComment(L"first line", 0, 0);
    timeline.AddFetchedComment(L"second one", 0, 0);
    timeline.AddFetchedComment(L"third one!", 0, 0);
    Player player{timeline};

    std::map<std::wstring, int> lanes;
    for (int frame = 0; frame < 150; ++frame)
        for (const CommentLine& line : player.Step(frame)) lanes[line.text] = (line.y - 30) / 24;

    EXPECT_EQ(lanes[L"first line"], 0);
    EXPECT_EQ(lanes[L"second one"], 1);
    // The third comment's turn is frame 10. Both ten-character lines hold their lanes until their
    // offsets pass 200 px, around frame 51, so it is skipped and is not retried later.
    EXPECT_EQ(lanes.count(L"third one!"), 0u) << "no free lane at its turn: never shown";
}

TEST(CommentTimelineLanes, TextTopDependsOnTheFontFamilyOwnFrameDoesNot) {
    for (bool fallback : {false, true}) {
        CommentTimeline timeline(kTallOverlay);
        timeline.AddFetchedComment(L"0123456789", 0, 0);
        timeline.AddFetchedComment(L"lane one", 0, 0);
        Player player{timeline};
        player.fallback = fallback;
        // The first comment launches at frame 0, and frames up to 4 keep the second waiting, so it
        // launches on the next frame, 5.
        player.StepRange(0, 4);

        auto lines = player.Step(5);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1].text, L"lane one");
        // Lane 1 sits one 24 px pitch below a top of 30, or 34 with the fallback font.
        EXPECT_EQ(lines[1].y, 24 + (fallback ? 34 : 30));
        EXPECT_FALSE(lines[1].own);
    }
}

TEST(CommentTimelineSpeed, PixelsPerFrameFollowsTheSpeedStep) {
    // Steps 8, 9 and 10 move 4 px a frame, the same as steps 1 and 3.
    const int expected[][2] = {{1, 4}, {2, 2}, {3, 4}, {4, 5}, {5, 6},
                               {6, 8}, {7, 9}, {8, 4}, {9, 4}, {10, 4}};
    for (const auto& row : expected) {
        const int step = row[0];
        const int pixels = row[1];
        EXPECT_EQ(PixelsPerFrame(step), pixels) << "step " << step;

        CommentTimeline timeline(kTallOverlay);
        timeline.AddFetchedComment(L"x", 0, 0);
        Player player{timeline};
        player.speed = step;
        // Frame 0 launches at x == width, and frame 1 moves it once, so the distance from the edge
        // is one frame's pixels.
        player.Step(0);
        auto lines = player.Step(1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(kWidth - lines[0].x, pixels) << "step " << step;
    }
}

TEST(CommentTimelineSpeed, HiddenLinesKeepMovingAndHoldingLanes) {
    CommentTimeline timeline(kTallOverlay);
    timeline.AddFetchedComment(L"0123456789", 0, 0);
    Player player{timeline};
    player.show = false;

    // With comments hidden nothing is drawn, yet the line launched at frame 0 still takes its lane
    // and keeps moving.
    for (int frame = 0; frame < 10; ++frame) EXPECT_TRUE(player.Step(frame).empty());
    EXPECT_TRUE(timeline.LaneBusy(0));

    player.show = true;
    auto lines = player.Step(10);
    ASSERT_EQ(lines.size(), 1u);
    // Ten frames at 4 px put the line at 800 - 40 = 760 when it is shown again.
    EXPECT_EQ(lines[0].x, kWidth - 40) << "shown again in mid-flight";
}

TEST(CommentTimelineOwn, SentWithNothingPendingShowsAtOnceWithAFrame) {
    CommentTimeline timeline(kTallOverlay);
    // The arguments are text, round and frame.
    CommentItem* item = timeline.AddOwnComment(L"你好世界", 2, 77);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->own, 1);
    // The time key is round * 3600 + second. Frame 77 falls in second 1 at 50 frames a second,
    // giving 2 * 3600 + 1 = 7201.
    EXPECT_EQ(item->timeKey, 2 * 3600 + 1);
    // With nothing waiting, the own comment takes lane 0 at once, before any frame is stepped.
    EXPECT_EQ(item->lane, 0);
    EXPECT_EQ(timeline.ActiveCount(), 1u);

    Player player{timeline};
    player.round = 2;
    auto lines = player.Step(77);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].own);
    // Four Chinese characters are eight GBK bytes but four UTF-16 units.
    EXPECT_EQ(lines[0].frame.x, kWidth);
    EXPECT_EQ(lines[0].frame.y, 32);
    // Four characters at 20 px each plus 7 gives a frame 87 px wide.
    EXPECT_EQ(lines[0].frame.width, 4 * 20 + 7);
    EXPECT_EQ(lines[0].frame.height, 25);
}

TEST(CommentTimelineOwn, SentOnTheFirstFrameOfASecondWaitsForItsTurn) {
    CommentTimeline timeline(kTallOverlay);
    Player player{timeline};
    player.StepRange(0, 49);

    // Frame 50 is the first frame of second 1, so the own comment is left unlaunched and the frame
    // step launches it instead.
    CommentItem* item = timeline.AddOwnComment(L"mine", 0, 50);
    EXPECT_EQ(item->lane, kUnlaunchedLane);
    EXPECT_EQ(timeline.ActiveCount(), 0u);

    player.Step(50);
    EXPECT_EQ(player.launchFrame[L"mine"], 50);
}

TEST(CommentTimelineOwn, SentWhileTheSecondsCommentsWaitQueuesBehindThem) {
    CommentTimeline timeline(kTallOverlay);
    for (int i = 0; i < 3; ++i) timeline.AddFetchedComment(Label(i), 0, 0);
    Player player{timeline};
    // Frame 0 launches c0. c1 and c2 still wait for frames 5 and 10, so the own comment added at
    // frame 1 goes after them, at frame 15.
    player.Step(0);

    CommentItem* item = timeline.AddOwnComment(L"mine", 0, 1);
    EXPECT_EQ(item->lane, kUnlaunchedLane);

    player.StepRange(1, 20);
    EXPECT_EQ(player.launchFrame[Label(1)], 5);
    EXPECT_EQ(player.launchFrame[Label(2)], 10);
    EXPECT_EQ(player.launchFrame[L"mine"], 15);
}

TEST(CommentTimelineOwn, CommentsDroppedInAnEarlierSecondDoNotHoldBackOrReplaceIt) {
    CommentTimeline timeline(kTallOverlay);
    for (int i = 0; i < 12; ++i) timeline.AddFetchedComment(Label(i), 0, 0);
    Player player{timeline};
    // By frame 59, c0..c9 have launched and the cap has dropped c10 and c11.
    player.StepRange(0, 59);

    CommentItem* item = timeline.AddOwnComment(L"mine", 0, 60);
    // Frame 60 is in second 1. The leftovers of second 0 neither block the own comment from
    // launching at once nor get launched in its place.
    EXPECT_GE(item->lane, 0) << "second 1 has nothing waiting";
    player.StepRange(60, 99);
    EXPECT_FALSE(player.Launched(Label(10)));
    EXPECT_FALSE(player.Launched(Label(11)));
}

TEST(CommentTimelineRound, NewRoundKeepsOnlyTheNextRoundAndLinesOnScreenAndTakesItsOwnOff) {
    CommentTimeline timeline(kTallOverlay);
    timeline.AddFetchedComment(L"zero", 0, 0);
    // Neither on screen nor the next round: a long replay must not hold these.
    timeline.AddFetchedComment(L"zero-unseen", 0, 5);
    timeline.AddFetchedComment(L"five", 5, 0);
    timeline.AddFetchedComment(L"one", 1, 0);
    timeline.AddFetchedComment(L"one-later", 1, 1);
    timeline.AddFetchedComment(L"one-last", 1, 3599);
    timeline.AddFetchedComment(L"two", 2, 0);
    Player player{timeline};
    player.Step(0);
    player.round = 1;
    player.Step(0);
    // "zero" launched under round 0 and "one" under round 1, both still on screen.
    ASSERT_EQ(timeline.ActiveCount(), 2u);

    // NewRound(1) removes all of round 1 (keys 3600 to 7199) including its line on screen, keeps
    // round 2's key 7200 and the on-screen "zero", and frees every lane.
    timeline.NewRound(1);

    EXPECT_EQ(timeline.CommentsAt(3600), 0u);
    EXPECT_EQ(timeline.CommentsAt(3601), 0u);
    EXPECT_EQ(timeline.CommentsAt(7199), 0u);
    EXPECT_EQ(timeline.CommentsAt(0), 1u);
    EXPECT_EQ(timeline.CommentsAt(7200), 1u);
    EXPECT_EQ(timeline.CommentsAt(5), 0u);
    EXPECT_EQ(timeline.CommentsAt(5 * 3600), 0u);
    EXPECT_EQ(timeline.CommentCount(), 2u);
    for (int lane = 0; lane < timeline.LaneCount(); ++lane) EXPECT_FALSE(timeline.LaneBusy(lane));

    // Only the surviving "zero" line is still drawn, though the player is on round 1.
    auto lines = player.Step(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, L"zero");
}

TEST(CommentTimelineRound, RefillAfterDiscardingTheWaitingSecondLaunchesNothingStale) {
    CommentTimeline timeline(kTallOverlay);
    for (int i = 0; i < 3; ++i) timeline.AddFetchedComment(Label(i), 1, 0);
    Player player{timeline};
    player.round = 1;
    // Frame 0 launches c0, while c1 and c2 wait their turns at frames 5 and 10.
    player.Step(0);

    timeline.NewRound(1);
    timeline.AddFetchedComment(L"refetched", 1, 0);
    // The refetched comment is not launched by frames 1 to 49, and neither the discarded waiting
    // comments nor c0 come back.
    for (int frame = 1; frame < 50; ++frame) EXPECT_TRUE(player.Step(frame).empty()) << frame;
}

// The round restarts its frames after a round change: the refill of its first
// second plays, and nothing of the discarded lists does.
TEST(CommentTimelineRound, RestartedRoundPlaysOnlyWhatWasRefilled) {
    struct Case {
        const char* name;
        // Captureless lambdas convert to this plain function pointer.
        void (*discard)(CommentTimeline&);
        bool refill;
    };
    const Case cases[] = {
        {"new round, refetched", [](CommentTimeline& t) { t.NewRound(1); }, true},
        {"new round, nothing refetched", [](CommentTimeline& t) { t.NewRound(1); }, false},
        {"clear, refilled", [](CommentTimeline& t) { t.Clear(); }, true},
        {"clear", [](CommentTimeline& t) { t.Clear(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommentTimeline timeline(kTallOverlay);
        for (int i = 0; i < 3; ++i) timeline.AddFetchedComment(Label(i), 1, 0);
        Player player{timeline};
        player.round = 1;
        player.StepRange(0, 3);

        c.discard(timeline);
        if (c.refill) timeline.AddFetchedComment(L"refetched", 1, 0);
        // Stepping frame 0 again restarts the round, and only a refilled comment launches there.
        auto lines = player.Step(0);
        ASSERT_EQ(lines.size(), c.refill ? 1u : 0u);
        if (c.refill) {
            EXPECT_EQ(lines[0].text, L"refetched");
        }
        for (int frame = 1; frame < 50; ++frame)
            for (const CommentLine& line : player.Step(frame)) EXPECT_EQ(line.text, L"refetched") << frame;
    }
}

TEST(CommentTimelineRound, ClearFreesEverythingAndLaterFramesDrawNothing) {
    CommentTimeline timeline(kTallOverlay);
    for (int i = 0; i < 3; ++i) timeline.AddFetchedComment(Label(i), 0, 0);
    Player player{timeline};
    // Frame 0 launches c0, so the clear has an active line and waiting comments to remove.
    player.Step(0);

    timeline.Clear();

    EXPECT_EQ(timeline.CommentCount(), 0u);
    EXPECT_EQ(timeline.ActiveCount(), 0u);
    for (int frame = 1; frame < 50; ++frame) EXPECT_TRUE(player.Step(frame).empty());
}

// Shared with the worker thread. started lets the main loop begin frames only once adds are under
// way, and done ends the loop.
struct FetchJob {
    CommentTimeline* timeline;
    int comments;
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
};

DWORD WINAPI FetchWorker(LPVOID param) {
    auto* job = static_cast<FetchJob*>(param);
    job->started = true;
    for (int i = 0; i < job->comments; ++i)
        job->timeline->AddFetchedComment(Label(i), 0, (i * 7) % 3600);
    job->done = true;
    return 0;
}

// The fetch runs on a Win32 thread, as in the player: under Wine a bare
// pthread cannot call into Win32.
TEST(CommentTimelineThreads, FetchedCommentsAddedWhileFramesRunAreAllKept) {
    CommentTimeline timeline(kTallOverlay);
    FetchJob job;
    job.timeline = &timeline;
    job.comments = 50000;
    wingui::UniqueHandle worker(CreateThread(nullptr, 0, FetchWorker, &job, 0, nullptr));
    ASSERT_TRUE(worker);
    while (!job.started) SwitchToThread();

    Player player{timeline};
    std::size_t own = 0;
    // Frames launch from the seconds being filled while both threads grow the map.
    for (int frame = 0; !job.done || frame < 2000; ++frame) {
        player.Step(frame % 2000);
        // Every own comment has the same text, so the count check also shows that duplicate texts
        // are all stored.
        timeline.AddOwnComment(L"mine", 1, frame);
        ++own;
    }
    WaitForSingleObject(worker.Get(), INFINITE);

    // Every fetched and own comment must survive the concurrent inserts.
    EXPECT_EQ(timeline.CommentCount(), static_cast<std::size_t>(job.comments) + own);
}

}  // namespace

// Serial is taken when a fetch is asked. Stale(round, serial) is true only if that round was
// started again after that serial was taken.
TEST(RoundStarts, AReplyForARoundBegunAgainSinceItWasAskedIsStale) {
    sunvale::RoundStarts starts;
    unsigned opening = starts.Serial();  // round 0's fetch on opening
    starts.Started(1);
    unsigned firstOfRound1 = starts.Serial();
    EXPECT_FALSE(starts.Stale(0, opening)) << "round 0 never began again";
    EXPECT_FALSE(starts.Stale(1, firstOfRound1));

    // A jump back to round 1 while its first fetch is still out.
    starts.Started(2);
    starts.Started(1);
    unsigned secondOfRound1 = starts.Serial();
    EXPECT_TRUE(starts.Stale(1, firstOfRound1));
    EXPECT_FALSE(starts.Stale(1, secondOfRound1));
    EXPECT_FALSE(starts.Stale(0, opening)) << "only the round begun again";
    EXPECT_FALSE(starts.Stale(3, opening)) << "a round never begun";
}
