// The overlay over the stand-in game and the game control of the real player:
// the overlay's place and minimising, the round read from the game, the
// messages the buttons send, the closing of a playback, and what the overlay
// draws (read back through its diagnostic snapshot, never from the screen).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "player/res/resource.h"
#include "tests/support/overlay_harness.h"
#include "wingui/handles.h"

using namespace testsupport;

namespace {

// Rounds long enough that the player has taken up a jump's round before the
// game moves on by itself.
const char kShortBattle[] = "rounds=5\nround_seconds=8\n";
const char kLongBattle[] = "rounds=5\nround_seconds=600\n";

std::string ItemText(HWND dialog, int id) {
    char text[64] = {0};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// Answers the round dialog the jump button opens with `text` and `button`.
void AnswerJump(const PlaybackRig& rig, const std::string& text, int button = IDOK) {
    rig.PressLater(IDC_JUMP);
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (dialog = FindProcessWindow(rig.playerPid, "#32770", "设置跳转回合数")) != nullptr; },
                        5000));
    SetDlgItemTextA(dialog, IDC_DLG_EDIT, text.c_str());
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); }, 5000));
}

void JumpTo(const PlaybackRig& rig, int round) { AnswerJump(rig, std::to_string(round)); }

// A window of the test's own in the foreground, whose thread answers its
// messages as the thread of any live window does.
class CoverWindow {
public:
    CoverWindow() {
        wingui::UniqueHandle ready(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        ready_ = ready.Get();
        thread_.Reset(CreateThread(nullptr, 0, Run, this, 0, &threadId_));
        WaitForSingleObject(ready_, 5000);
        ready_ = nullptr;
    }
    ~CoverWindow() {
        PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
        WaitForSingleObject(thread_.Get(), 5000);
    }
    CoverWindow(const CoverWindow&) = delete;
    CoverWindow& operator=(const CoverWindow&) = delete;

    HWND hwnd() const { return hwnd_; }

private:
    static DWORD WINAPI Run(LPVOID param) {
        auto* self = static_cast<CoverWindow*>(param);
        self->hwnd_ = CreateWindowExA(0, "STATIC", "cover", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 1024, nullptr,
                                      nullptr, nullptr, nullptr);
        SetForegroundWindow(self->hwnd_);
        SetEvent(self->ready_);
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
        if (self->hwnd_) DestroyWindow(self->hwnd_);
        return 0;
    }

    HANDLE ready_ = nullptr;
    HWND hwnd_ = nullptr;
    DWORD threadId_ = 0;
    wingui::UniqueHandle thread_;
};

bool WaitForRound(const PlaybackRig& rig, int round, int timeoutMs) {
    return WaitFor([&] { return rig.OverlayRound() == round; }, timeoutMs);
}

// What the game showed and was told, and the round the overlay holds.
std::string RoundTrace(const PlaybackRig& rig) {
    std::string trace = "overlay at round " + std::to_string(rig.OverlayRound()) + "; game:";
    for (const std::string& line : rig.gameFolder().Journal())
        if (line.compare(0, 6, "round ") == 0 || line.compare(0, 8, "control ") == 0) trace += " [" + line + "]";
    return trace;
}

}  // namespace

TEST(OverlayWindow, CoversTheGameFollowsItAndMinimisesIt) {
    PlaybackRig rig(kLongBattle);
    ASSERT_TRUE(rig.Start()) << rig.failure;

    RECT g;
    GetWindowRect(rig.game, &g);
    int w = g.right - g.left, h = g.bottom - g.top;
    MoveWindow(rig.game, 130, 90, w, h, TRUE);
    EXPECT_TRUE(WaitFor([&] { return SameRect(rig.overlay, rig.game); }, 2000)) << "the overlay follows the game";

    // Dragging the overlay drags the game.
    MoveWindow(rig.overlay, 60, 40, w, h, TRUE);
    EXPECT_TRUE(WaitFor([&] {
        RECT r;
        GetWindowRect(rig.game, &r);
        return r.left == 60 && r.top == 40;
    }, 2000)) << "the game follows the overlay";
    EXPECT_TRUE(WaitFor([&] { return SameRect(rig.overlay, rig.game); }, 2000));

    ShowWindow(rig.overlay, SW_MINIMIZE);
    EXPECT_TRUE(WaitFor([&] { return IsIconic(rig.game) != FALSE; }, 2000)) << "minimising the overlay minimises the game";
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(rig.overlay); }, 2000)) << "a minimised game hides the overlay";

    ShowWindow(rig.game, SW_RESTORE);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(rig.overlay) && !IsIconic(rig.overlay); }, 3000))
        << "the overlay comes back with the game";
    EXPECT_TRUE(WaitFor([&] { return SameRect(rig.overlay, rig.game); }, 2000));
}

TEST(OverlayRound, FollowsTheGameAndAJumpHoldsRoundChangesOff) {
    PlaybackRig rig(kShortBattle);
    ASSERT_TRUE(rig.Start()) << rig.failure;

    EXPECT_TRUE(WaitForRound(rig, 1, 10000)) << RoundTrace(rig);
    ASSERT_TRUE(WaitForRound(rig, 2, 15000)) << RoundTrace(rig);

    JumpTo(rig, 4);
    EXPECT_TRUE(WaitFor([&] { return rig.JournalHas("control wparam=4 lparam=4"); }, 3000));
    ASSERT_TRUE(WaitForRound(rig, 4, 6000)) << RoundTrace(rig);

    // Past the last round: the game clamps to round 5 and never shows round 9.
    // The jump holds round changes off, then gives up waiting.
    JumpTo(rig, 9);
    ASSERT_TRUE(WaitFor([&] { return rig.JournalHas("round 5"); }, 3000)) << RoundTrace(rig);
    DWORD shown = GetTickCount();
    while (GetTickCount() - shown < 4000) {
        ASSERT_EQ(rig.OverlayRound(), 4) << "a round change during a pending jump; " << RoundTrace(rig);
        Sleep(100);
    }
    EXPECT_TRUE(WaitForRound(rig, 5, 20000))
        << "a jump whose target never shows must not block rounds for ever; " << RoundTrace(rig);
}

TEST(OverlayCommands, ButtonsSendExactlyTheirControlMessages) {
    PlaybackRig rig(kLongBattle);
    ASSERT_TRUE(rig.Start()) << rig.failure;

    rig.Press(IDC_FASTER);  // 3 -> 4
    rig.Press(IDC_PLAY);    // pause
    rig.Press(IDC_FASTER);  // paused: 4 -> 5, nothing sent
    rig.Press(IDC_SLOWER);  // paused: 5 -> 4, nothing sent
    rig.Press(IDC_PLAY);    // resume at normal speed
    // The resume is posted; a message sent later could overtake it.
    ASSERT_TRUE(WaitFor([&] { return rig.ControlMessages().size() == 3; }, 3000));
    rig.Press(IDC_SLOWER);  // 4 -> 3
    rig.Press(IDC_SLOWER);  // 3 -> 2
    rig.Press(IDC_SLOWER);  // 2 -> 1
    rig.Press(IDC_SLOWER);  // at 1: nothing
    JumpTo(rig, 2);
    AnswerJump(rig, "");            // left empty: no jump
    AnswerJump(rig, "3", IDCANCEL);  // cancelled: no jump
    JumpTo(rig, 0);

    ASSERT_TRUE(WaitFor([&] { return rig.JournalHas("control wparam=4 lparam=0"); }, 3000));
    std::vector<std::string> expected = {"1,40", "1,0", "1,30", "1,30", "1,20", "1,10", "4,2", "4,0"};
    EXPECT_EQ(rig.ControlMessages(), expected);
}

TEST(OverlayClosing, StopWhilePausedResumesThenClosesTheGame) {
    PlaybackRig rig(kLongBattle);
    ASSERT_TRUE(rig.Start()) << rig.failure;
    EXPECT_EQ(rig.gameFolder().Style(), "1") << "the game plays with the forced style";

    rig.Press(IDC_PLAY);
    rig.Press(IDC_STOP);

    EXPECT_TRUE(WaitFor([&] { return rig.JournalHas("close"); }, 5000));
    std::vector<std::string> expected = {"1,0", "1,30"};
    EXPECT_EQ(rig.ControlMessages(), expected);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(rig.game); }, 5000));
    EXPECT_FALSE(IsWindow(rig.overlay));
    EXPECT_TRUE(WaitFor([&] { return rig.gameFolder().Style() == "3"; }, 3000)) << "the game's own style restored";
    EXPECT_EQ(ItemText(rig.main, IDC_PLAY), "播放");
}

TEST(OverlayClosing, StopWithACommentStillUnpostedEndsThePlayback) {
    PlaybackRig rig(kLongBattle);
    ASSERT_TRUE(rig.Start()) << rig.failure;
    SetDlgItemTextA(rig.main, IDC_COMMENT_EDIT, "waiting to be posted");
    rig.Press(IDC_SEND);
    PostMessageA(rig.main, WM_COMMAND, MAKEWPARAM(IDC_STOP, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(rig.main, IDC_STOP)));
    EXPECT_TRUE(WaitFor([&] { return rig.JournalHas("close"); }, 15000));
    EXPECT_TRUE(WaitFor([&] { return ItemText(rig.main, IDC_PLAY) == "播放"; }, 5000));
}

TEST(OverlayClosing, ClosingTheGameByHandEndsThePlaybackAndRaisesThePlayer) {
    PlaybackRig rig(kLongBattle);
    ASSERT_TRUE(rig.Start()) << rig.failure;

    // A window of ours in front, which the end of the playback must put behind
    // the player.
    CoverWindow coverWindow;
    HWND cover = coverWindow.hwnd();
    ASSERT_NE(cover, nullptr);
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == cover; }, 2000));

    PostMessageA(rig.game, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(rig.overlay); }, 5000)) << "the overlay closes with the game";
    EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == rig.main; }, 3000)) << "the player comes to the front";
    EXPECT_TRUE(WaitFor([&] { return rig.gameFolder().Style() == "3"; }, 3000));
    EXPECT_EQ(ItemText(rig.main, IDC_PLAY), "播放");
}

namespace {

const std::uint32_t kYellow = 0xFFFFFF00;

bool WhiteIsh(std::uint32_t argb) {
    return (argb >> 24) >= 0xC0 && ((argb >> 16) & 0xFF) >= 0xC0 && ((argb >> 8) & 0xFF) >= 0xC0 &&
           (argb & 0xFF) >= 0xC0;
}

// The yellow outline of an own comment: the extent of its yellow pixels.
struct Outline {
    int left = 0, top = 0, right = -1, bottom = -1;
    int count = 0;
};

Outline FindYellow(const OverlayFrame& frame) {
    Outline o;
    o.left = frame.width;
    o.top = frame.height;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            if (frame.At(x, y) == kYellow) {
                ++o.count;
                o.left = std::min(o.left, x);
                o.right = std::max(o.right, x);
                o.top = std::min(o.top, y);
                o.bottom = std::max(o.bottom, y);
            }
    return o;
}

int CountWhiteIsh(const OverlayFrame& frame, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = std::max(top, 0); y <= std::min(bottom, frame.height - 1); ++y)
        for (int x = std::max(left, 0); x <= std::min(right, frame.width - 1); ++x)
            if (WhiteIsh(frame.At(x, y))) ++n;
    return n;
}

// The notice band (left edge, half-way down) of a frame shows exactly `text`
// as the overlay draws it; a notice of another text would not match.
void ExpectNoticeDrawn(const PlaybackRig& rig, const std::string& text) {
    OverlayFrame frame, expected;
    int mid = 0, differing = -1;
    bool matched = WaitFor([&] {
        if (!rig.Snapshot(frame) || CountWhiteIsh(frame, 0, frame.height / 2, 400, frame.height / 2 + 30) == 0)
            return false;
        mid = frame.height / 2;
        expected = RenderOverlayText(frame.width, frame.height, text, 0.0f, frame.height * 0.5f);
        differing = CountDifferent(frame, expected, 0, mid - 4, 400, mid + 30);
        return differing == 0;
    }, 5000);
    EXPECT_TRUE(matched) << "\"" << text << "\" drawn at the left edge, half-way down; " << differing
                         << " pixels differ";
    ASSERT_GT(CountWhiteIsh(expected, 0, mid, 400, mid + 30), 20);
    OverlayFrame other = RenderOverlayText(frame.width, frame.height, text + "!", 0.0f, frame.height * 0.5f);
    EXPECT_GT(CountDifferent(other, expected, 0, mid - 4, 400, mid + 30), 10) << "the comparison tells texts apart";
}

}  // namespace

TEST(OverlayDrawing, OwnCommentScrollsInWithAYellowFrameOnItsLane) {
    PlaybackRig rig(kLongBattle);
    ASSERT_TRUE(rig.Start()) << rig.failure;
    OverlayFrame frame;
    ASSERT_TRUE(WaitFor([&] { return rig.Snapshot(frame); }, 3000));
    EXPECT_EQ(FindYellow(frame).count, 0);

    const std::string text = "abcdefgh";
    const int frameWidth = 8 * 20 + 7;
    SetDlgItemTextA(rig.main, IDC_COMMENT_EDIT, text.c_str());
    rig.Press(IDC_SEND);

    // Wait until the whole outline has come in from the right edge.
    Outline o;
    ASSERT_TRUE(WaitFor([&] {
        if (!rig.Snapshot(frame)) return false;
        o = FindYellow(frame);
        return o.count > 0 && o.right < frame.width - 4 && o.right - o.left >= frameWidth - 2;
    }, 5000));

    // The 2-pixel pen covers the pixel before each edge coordinate and the one
    // at it: the outline is at x = width - offset, y = lane 0 * 24 + 32, and
    // 8 * 20 + 7 by 25 pixels.
    int x = o.left + 1, y = o.top + 1;
    EXPECT_EQ(y, 32);
    EXPECT_EQ(o.bottom - y, 25);
    EXPECT_EQ(o.right - x, frameWidth);
    EXPECT_EQ((frame.width - x) % 4, 0) << "at speed step 3 lines move 4 pixels a frame, x = " << x;
    EXPECT_EQ(frame.At(o.left, o.top + 12), kYellow) << "left edge";
    EXPECT_EQ(frame.At(o.right, o.top + 12), kYellow) << "right edge";

    EXPECT_GT(CountWhiteIsh(frame, o.left + 2, o.top + 2, o.right - 2, o.bottom - 2), 20) << "the text inside";
    EXPECT_EQ(CountWhiteIsh(frame, 0, o.bottom + 2, frame.width - 1, frame.height / 2 - 1), 0)
        << "nothing else drawn below the lane";

    // Hidden comments are not drawn.
    rig.Press(IDC_COMMENTS);
    EXPECT_TRUE(WaitFor([&] { return rig.Snapshot(frame) && FindYellow(frame).count == 0; }, 2000));
}

TEST(OverlayDrawing, CommentatorLineEndsFortyPixelsFromTheRightNearTheBottom) {
    for (const std::string author : {"甲乙", ""}) {
        PlaybackRig rig(kLongBattle, author);
        ASSERT_TRUE(rig.Start()) << rig.failure;
        OverlayFrame frame;
        ASSERT_TRUE(WaitFor([&] { return rig.Snapshot(frame); }, 3000));
        int w = frame.width, h = frame.height;
        // "解说：甲乙" is 5 characters of 17 pixels.
        int left = w - 5 * 17 - 40, top = h - 47;
        int inside = CountWhiteIsh(frame, left, top, w - 1, h - 1);
        if (author.empty()) {
            EXPECT_EQ(inside, 0) << "no commentator, no line";
            continue;
        }
        EXPECT_GT(inside, 40) << "the line is drawn";
        EXPECT_GT(CountWhiteIsh(frame, left, top, left + 16, h - 1), 0) << "its first character starts there";
        EXPECT_EQ(CountWhiteIsh(frame, 0, top - 20, left - 2, h - 1), 0) << "nothing left of its start";
        EXPECT_EQ(CountWhiteIsh(frame, left, 0, w - 1, top - 2), 0) << "nothing above it";
    }
}

TEST(OverlayDrawing, CoveredRoundDisplayShowsTheNoticeNotToCoverIt) {
    PlaybackRig rig(kLongBattle);
    ASSERT_TRUE(rig.Start()) << rig.failure;
    OverlayFrame frame;
    ASSERT_TRUE(WaitFor([&] { return rig.Snapshot(frame); }, 3000));
    int mid = frame.height / 2;
    ASSERT_EQ(CountWhiteIsh(frame, 0, mid, 300, mid + 30), 0);

    // The game's pixels are read from the screen: a window over the round
    // display hides it from the player.
    CoverWindow cover;
    ASSERT_NE(cover.hwnd(), nullptr);
    ExpectNoticeDrawn(rig, "请不要遮挡左下角的回合信息");
}

TEST(OverlayDrawing, FasterShowsTheSpeedNoticeForAbout50Frames) {
    PlaybackRig rig(kLongBattle);
    ASSERT_TRUE(rig.Start()) << rig.failure;

    OverlayFrame frame;
    ASSERT_TRUE(WaitFor([&] { return rig.Snapshot(frame); }, 3000));
    int mid = frame.height / 2;
    EXPECT_EQ(CountWhiteIsh(frame, 0, mid, 140, mid + 30), 0);

    rig.Press(IDC_FASTER);
    ExpectNoticeDrawn(rig, "播放速度:4");
    ASSERT_TRUE(rig.Snapshot(frame));
    EXPECT_EQ(CountWhiteIsh(frame, 0, 0, frame.width - 1, mid - 1), 0);

    EXPECT_TRUE(WaitFor([&] {
        return rig.Snapshot(frame) && CountWhiteIsh(frame, 0, mid, 140, mid + 30) == 0;
    }, 5000)) << "the notice goes after 50 frames";
}
