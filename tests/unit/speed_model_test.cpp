/*
 * Checks the speed step rules. Faster and Slower take the current step and whether the game is
 * paused, and return a SpeedChange with the new step, whether it moved, and an optional value for
 * the game. Steps run from 1 to 10 with 3 as normal, and a press at either end changes nothing.
 * The value sent is the step times ten, and nothing is sent while paused, so presses during a
 * pause only move the step.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "player/game/speed_model.h"

using namespace sunvale;

namespace {


struct Press {
    const char* name;
    SpeedChange (*command)(int, bool);
    int step;
    bool paused;
    bool changed;
    int newStep;
    int sent;  // -1: nothing sent to the game
};

TEST(SpeedModel, PressesMoveTheStepAndSendItUnlessPaused) {
    const Press presses[] = {
        {"faster from normal", Faster, 3, false, true, 4, 40},
        {"faster to the top", Faster, 9, false, true, 10, 100},
        {"faster at the top", Faster, 10, false, false, 10, -1},
        {"slower from normal", Slower, 3, false, true, 2, 20},
        {"slower to the bottom", Slower, 2, false, true, 1, 10},
        {"slower at the bottom", Slower, 1, false, false, 1, -1},
        {"faster while paused", Faster, 3, true, true, 4, -1},
        {"slower while paused", Slower, 3, true, true, 2, -1},
        {"faster at the top while paused", Faster, 10, true, false, 10, -1},
    };
    for (const Press& press : presses) {
        SpeedChange change = press.command(press.step, press.paused);
        EXPECT_EQ(change.changed, press.changed) << press.name;
        EXPECT_EQ(change.step, press.newStep) << press.name;
        // value_or(-1) turns a missing value into -1, so a mismatch is reported instead of
        // throwing.
        if (press.sent < 0)
            EXPECT_FALSE(change.gameParam.has_value()) << press.name;
        else
            EXPECT_EQ(change.gameParam.value_or(-1), press.sent) << press.name;
    }
}

// Steps taken while paused add up and none reaches the game; what resume then
// sends is checked end to end with the stand-in game.
TEST(SpeedModel, StepsWhilePausedAddUpAndSendNothing) {
    int step = kNormalSpeedStep;
    for (int i = 0; i < 2; ++i) {
        SpeedChange change = Faster(step, true);
        EXPECT_FALSE(change.gameParam.has_value());
        step = change.step;
    }
    // Normal step 3 plus two presses gives 5.
    EXPECT_EQ(step, 5);
}

}  // namespace
