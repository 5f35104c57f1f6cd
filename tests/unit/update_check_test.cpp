// The player's side of updating: which server versions start the updater, and
// the command line it gets.
#include <gtest/gtest.h>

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
    EXPECT_EQ(UpdaterCommandLine("C:\\Program Files\\播放器\\Updater.exe"),
              "\"C:\\Program Files\\播放器\\Updater.exe\" 1.0");
}
