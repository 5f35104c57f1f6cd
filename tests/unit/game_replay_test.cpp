#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "standins/game/replay.h"

namespace {

using game_replay::Battle;
using game_replay::ParseBattle;
using game_replay::ReplayClock;

TEST(StandInBattleFile, ReadsItsTextFormat) {
    // The text mixes CRLF and bare LF line ends, a '#' comment line, blanks around '=' and an
    // unknown key. Every known key is expected to take its value, and the unknown key is ignored
    // without making the result default.
    Battle b = ParseBattle("# a short battle\r\nrounds = 5\r\nround_seconds=2\r\nshow_window_after_ms=1500\r\n"
                           "never_show=1\nfixed_round=4\nexit_at_once=1\ntitle_after_ms=3000\njump_settle_ms=2500\n"
                           "unknown=7");
    EXPECT_FALSE(b.isDefault);
    EXPECT_EQ(b.rounds, 5);
    EXPECT_EQ(b.roundSeconds, 2);
    EXPECT_EQ(b.showAfterMs, 1500);
    EXPECT_TRUE(b.neverShow);
    EXPECT_EQ(b.fixedRound, 4);
    EXPECT_TRUE(b.exitAtOnce);
    EXPECT_EQ(b.titleAfterMs, 3000);
    EXPECT_EQ(b.jumpSettleMs, 2500);

    // Here 0, -4 and 1000 are all rejected like "abc", so rounds keeps 30. The one valid
    // round_seconds line is enough for isDefault to be false.
    Battle partly = ParseBattle("rounds=abc\nround_seconds=3\nrounds=0\nrounds=-4\nrounds=1000");
    EXPECT_FALSE(partly.isDefault);
    EXPECT_EQ(partly.rounds, 30) << "bad values leave the default";
    EXPECT_EQ(partly.roundSeconds, 3);
}

TEST(StandInBattleFile, FallsBackToTheDefaultBattle) {
    // The explicit length keeps the bytes after the embedded NUL, which the C-string constructor
    // would drop.
    const std::string binary("MHW\x01\x00rounds=5\n", 13);
    const std::string cases[] = {
        "",
        binary,
        "rounds=5\n\xB5\xDA\xD2\xBB\n",  // bytes beyond ASCII: not our text
        "just some text\nwithout settings\n",
        "colour=blue\n",
    };
    // Every case must give the whole default battle, even those that hold a valid rounds line.
    for (const std::string& text : cases) {
        Battle b = ParseBattle(text);
        EXPECT_TRUE(b.isDefault) << text;
        EXPECT_EQ(b.rounds, 30) << text;
        EXPECT_EQ(b.roundSeconds, 20) << text;
        EXPECT_FALSE(b.neverShow) << text;
    }
}

TEST(StandInBattleFile, EnvironmentSettingsOverrideTheRecord) {
    Battle b = ParseBattle("show_window_after_ms=100\n");
    // A setting applied after parsing overwrites the record's value. A non-numeric value or an
    // unknown key returns false and leaves the field unchanged.
    EXPECT_TRUE(game_replay::ApplySetting(b, "show_window_after_ms", "55000"));
    EXPECT_EQ(b.showAfterMs, 55000);
    EXPECT_FALSE(game_replay::ApplySetting(b, "show_window_after_ms", "soon"));
    EXPECT_EQ(b.showAfterMs, 55000);
    EXPECT_FALSE(game_replay::ApplySetting(b, "colour", "1"));
}

TEST(StandInCommandLine, TakesEverythingAfterTheProgramName) {
    struct Case {
        const char* commandLine;
        const char* path;
    } cases[] = {
        {"my.exe C:\\Sunvale Player\\config\\WorkSpace\\main.mhw", "C:\\Sunvale Player\\config\\WorkSpace\\main.mhw"},
        {"my.exe main.mhw", "main.mhw"},
        {"\"C:\\Program Files\\Sunvale\\my.exe\" D:\\a b.mhw", "D:\\a b.mhw"},
        {"my.exe \"D:\\a b.mhw\"", "D:\\a b.mhw"},
        {"my.exe", ""},
        {"\"C:\\Program Files\\Sunvale\\my.exe\"", ""},
        {"\"unterminated my.exe x", ""},
    };
    // An unquoted tail is taken whole, spaces included, and one surrounding pair of quotes is
    // removed. A missing argument or an unterminated quoted program name gives an empty path.
    for (const Case& c : cases)
        EXPECT_EQ(game_replay::RecordPathFromCommandLine(c.commandLine), c.path) << c.commandLine;
}

TEST(StandInReplayClock, RunsRoundsAtTheRequestedSpeed) {
    struct Case {
        int rate;
        std::int64_t msToRoundTwo;
    } cases[] = {{30, 20000}, {60, 10000}, {10, 60000}, {100, 6000}};
    // With 20-second rounds, rate 30 runs at real time, so rate r reaches round two after
    // 20000*30/r ms: for example 60 gives 10000. The round must change on exactly that
    // millisecond.
    for (const Case& c : cases) {
        ReplayClock clock(30, 20);
        clock.SetRate(c.rate);
        clock.Advance(c.msToRoundTwo - 1);
        EXPECT_EQ(clock.Round(), 1) << "rate " << c.rate;
        clock.Advance(1);
        EXPECT_EQ(clock.Round(), 2) << "rate " << c.rate;
        EXPECT_EQ(clock.SecondInRound(), 0);
    }
}

TEST(StandInReplayClock, SmallStepsAddUpExactly) {
    ReplayClock clock(30, 20);
    clock.SetRate(10);  // a third of real time: no whole game milliseconds per real one
    // At rate 10, 59999 one-millisecond steps come to 19999.67 game ms, so the clock must carry
    // fractions between calls. Rounding each step down would leave it at zero.
    for (int i = 0; i < 59999; ++i) clock.Advance(1);
    EXPECT_EQ(clock.Round(), 1);
    EXPECT_EQ(clock.SecondInRound(), 19);
    clock.Advance(1);
    EXPECT_EQ(clock.Round(), 2);
}

TEST(StandInReplayClock, PausesResumesAndJumps) {
    ReplayClock clock(10, 20);
    // 5000 ms at rate 30 is 5 game seconds. Rate 0 pauses, so the 100000 ms adds nothing, and
    // after resuming another 15000 ms reaches 20 s, which is round 2.
    clock.Advance(5000);
    clock.SetRate(0);
    EXPECT_TRUE(clock.Paused());
    clock.Advance(100000);
    EXPECT_EQ(clock.Round(), 1);
    EXPECT_EQ(clock.SecondInRound(), 5);
    clock.SetRate(30);
    clock.Advance(15000);
    EXPECT_EQ(clock.Round(), 2);

    clock.JumpTo(7);
    EXPECT_EQ(clock.Round(), 7);
    EXPECT_EQ(clock.SecondInRound(), 0) << "a jump starts the round afresh";
    // Jumps clamp to the range 1 through the round count: 99 goes to 10, while 0 and -3 go to 1.
    clock.JumpTo(99);
    EXPECT_EQ(clock.Round(), 10);
    clock.JumpTo(0);
    EXPECT_EQ(clock.Round(), 1);
    clock.JumpTo(-3);
    EXPECT_EQ(clock.Round(), 1);

    clock.SetRate(0);
    clock.JumpTo(4);
    EXPECT_EQ(clock.Round(), 4) << "a jump while paused still moves";
    EXPECT_TRUE(clock.Paused());
}

TEST(StandInReplayClock, StaysOnTheLastRoundHoweverLongItRuns) {
    ReplayClock clock(3, 20);
    // Rates above kMaxRate clamp to it. Two advances of INT64_MAX/2 at that rate must neither
    // overflow nor pass the last round, and a negative rate counts as paused.
    clock.SetRate(ReplayClock::kMaxRate + 500);
    EXPECT_EQ(clock.Rate(), ReplayClock::kMaxRate);
    clock.Advance(INT64_MAX / 2);
    EXPECT_EQ(clock.Round(), 3);
    clock.Advance(INT64_MAX / 2);
    EXPECT_EQ(clock.Round(), 3);
    clock.SetRate(-30);
    EXPECT_TRUE(clock.Paused());
}

}  // namespace
