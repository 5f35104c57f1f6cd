/*
 * Tests DecideRound, which turns one reading of the game's round display into a decision: whether
 * the window was covered, whether a new round appeared, and whether a pending jump was reached or
 * abandoned. The table checks single readings against the current round, the jump target (-1 when
 * there is none) and how many readings the jump has already waited. Replay then repeats the calls
 * across several readings, updating the state between calls, to show how reached or abandoned
 * jumps affect the following readings.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "player/game/playback_threads.h"

using namespace sunvale;

namespace {


// jumpReadings is how many readings the jump has already waited. covered means the text had no
// slash, and round is then left unchecked.
struct Reading {
    const char* name;
    const char* text;
    int current;
    int jump;
    int jumpReadings;
    bool covered, newRound, jumpReached, jumpAbandoned;
    int round;  // checked when the reading had a slash
};

TEST(RoundDecision, OneReadingOfTheRoundDisplay) {
    // The final reading within the allowed patience: a target still not shown at this count is
    // abandoned, while at last - 1 it is still awaited.
    const int last = kJumpPatienceReadings - 1;
    // With no jump pending, any differing round before the first slash is new, even a lower one,
    // and an empty round reads as 0. While a jump is pending, no round is reported as new until
    // the target is reached or abandoned.
    const Reading readings[] = {
        {"a new round", "12/30", 11, -1, 0, false, true, false, false, 12},
        {"the same round", "12/30", 12, -1, 0, false, false, false, false, 12},
        {"a lower round after a misread", "3/30", 8, -1, 0, false, true, false, false, 3},
        {"nothing before the slash", "/5", 4, -1, 0, false, true, false, false, 0},
        {"round 0 while at round 0", "/5", 0, -1, 0, false, false, false, false, 0},
        {"only the first slash counts", "7/1/2", 0, -1, 0, false, true, false, false, 7},
        {"no game window", "", 4, -1, 0, true, false, false, false, 0},
        {"digits without a slash", "1230", 4, -1, 0, true, false, false, false, 0},
        {"jump target on screen", "12/30", 3, 12, 0, false, false, true, false, 12},
        {"jump target reached on the last reading", "12/30", 3, 12, last, false, false, true, false, 12},
        {"jump pending, other round", "4/30", 3, 12, 0, false, false, false, false, 4},
        {"jump pending, covered", "", 3, 12, 0, true, false, false, false, 0},
        {"jump pending, still the current round", "3/30", 3, 12, last - 1, false, false, false, false, 3},
        {"jump never shown", "30/30", 3, 31, last, false, false, false, true, 30},
        {"jump never shown, covered", "", 3, 12, last, true, false, false, true, 0},
        {"jump to round 0 clamped by the game", "1/30", 5, 0, last, false, false, false, true, 1},
        {"long overdue jump", "4/30", 3, 12, 25, false, false, false, true, 4},
    };
    for (const Reading& r : readings) {
        SCOPED_TRACE(r.name);
        RoundDecision d = DecideRound(r.text, r.current, r.jump, r.jumpReadings);
        EXPECT_EQ(d.covered, r.covered);
        EXPECT_EQ(d.newRound, r.newRound);
        EXPECT_EQ(d.jumpReached, r.jumpReached);
        EXPECT_EQ(d.jumpAbandoned, r.jumpAbandoned);
        if (!r.covered) {
            EXPECT_EQ(d.round, r.round);
        }
    }
}

// RoundThread's use of the decisions, cycle by cycle, with the jump cleared on
// reaching or abandoning it and a round change applied when asked for.
struct Replay {
    // current starts at 0, and jump = -1 means no jump is pending; changes counts the round
    // changes applied.
    int current = 0;
    int jump = -1;
    int jumpReadings = 0;
    int changes = 0;

    void Read(const char* text) {
        RoundDecision d = DecideRound(text, current, jump, jumpReadings);
        // The count rises after the decision, so the n-th reading of a pending jump is decided
        // with n-1 earlier readings.
        if (jump != -1) ++jumpReadings;
        if (d.newRound) {
            current = d.round;
            ++changes;
        }
        // Clearing the jump lets the next reading report a new round again.
        if (d.jumpReached || d.jumpAbandoned) {
            jump = -1;
            jumpReadings = 0;
        }
    }
};

TEST(RoundDecision, AReachedJumpChangesTheRoundOnTheNextReading) {
    Replay replay;
    replay.current = 3;
    replay.jump = 12;
    replay.Read("3/30");
    replay.Read("12/30");
    EXPECT_EQ(replay.jump, -1);
    // Reaching the jump only clears it; the round itself changes on the following reading, because
    // 12 then differs from 3.
    EXPECT_EQ(replay.current, 3);
    replay.Read("12/30");
    EXPECT_EQ(replay.current, 12);
    EXPECT_EQ(replay.changes, 1);
}

TEST(RoundDecision, AJumpTheGameNeverShowsGivesUpAndRoundsMoveOnAgain) {
    Replay replay;
    replay.current = 28;
    replay.jump = 31;  // past the last round: the game stays at 30
    // These kJumpPatienceReadings - 1 readings are decided with counts 0 to last - 1, so the jump
    // is kept through all of them.
    for (int i = 1; i < kJumpPatienceReadings; ++i) {
        replay.Read("30/30");
        ASSERT_EQ(replay.jump, 31) << "reading " << i;
        ASSERT_EQ(replay.current, 28);
    }
    // Decided with count last, so the jump is abandoned; the next reading then moves the round
    // from 28 to 30.
    replay.Read("30/30");
    EXPECT_EQ(replay.jump, -1);
    replay.Read("30/30");
    EXPECT_EQ(replay.current, 30);
    EXPECT_EQ(replay.changes, 1);
}

}  // namespace
