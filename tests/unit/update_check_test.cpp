// The player's side of updating: which server versions start the updater, the
// command line it gets, and the mark by which the updater's own start of the
// player skips the check once.
#include <gtest/gtest.h>

#include <windows.h>

#include "player/app/update_check.h"

using namespace sunvale;

TEST(UpdateCheck, OnlyAVersionAboveThePlayersStartsTheUpdater) {
    struct Case { std::string text; bool newer; };
    const Case cases[] = {
        {"1.1", true},   {"2", true},         {" 1.5", true}, {"1.2\r\n", true},
        {"1.0", false},  {"0.9", false},      {"", false},    {"abc", false},
        {"1.00", false}, {std::string("1.0\0" "9", 4), false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsNewerThanPlayer(c.text), c.newer) << c.text;
}

TEST(UpdateCheck, UpdaterGetsThePlayersVersionAfterItsQuotedPath) {
    EXPECT_EQ(UpdaterCommandLine(L"C:\\Program Files\\播放器\\Updater.exe"),
              L"\"C:\\Program Files\\播放器\\Updater.exe\" 1.0");
}

TEST(UpdateCheck, TheUpdatersMarkSkipsOneCheckAndReachesNoLaterProgram) {
    SetEnvironmentVariableW(kUpdateCheckedVariable, nullptr);
    EXPECT_FALSE(TakeUpdateCheckedMark());
    SetEnvironmentVariableW(kUpdateCheckedVariable, L"1");
    EXPECT_TRUE(TakeUpdateCheckedMark());
    EXPECT_FALSE(TakeUpdateCheckedMark());
    EXPECT_EQ(GetEnvironmentVariableW(kUpdateCheckedVariable, nullptr, 0), 0u);
}
