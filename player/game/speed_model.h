// What the faster, slower and resume commands tell the game and how they move
// the speed step. The game takes a speed as step x 10; 30 is the normal speed.
#pragma once
#include <optional>

namespace sunvale {

constexpr int kMinSpeedStep = 1;
constexpr int kMaxSpeedStep = 10;
constexpr int kNormalSpeedStep = 3;

// lParam of the speed message that resumes a paused replay. Resuming always
// returns the game to normal speed, whatever step the player shows.
constexpr int kResumeSpeedParam = 30;

struct SpeedChange {
    bool changed = false;          // the step moved: update the sound and the notice
    int step = kNormalSpeedStep;   // the step after the press
    std::optional<int> gameParam;  // lParam to send to the game, if any
};

// While paused nothing is sent: the game would start playing again.
SpeedChange Faster(int step, bool paused);
SpeedChange Slower(int step, bool paused);

}  // namespace sunvale
