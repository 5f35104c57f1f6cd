/*
 * Computes speed steps for the faster and slower commands. Each press moves the step by one within
 * 1..10; out-of-range or edge steps stay unchanged.
 */
#include "player/game/speed_model.h"

namespace sunvale {
namespace {

SpeedChange MoveTo(int newStep, bool paused) {
    SpeedChange change;
    change.changed = true;
    change.step = newStep;
    // Step 4 sends 40. While paused, the step still moves but no parameter is sent.
    if (!paused) change.gameParam = newStep * 10;
    return change;
}

SpeedChange Unchanged(int step) {
    SpeedChange change;
    change.step = step;
    return change;
}

}  // namespace

SpeedChange Faster(int step, bool paused) {
    if (step < kMinSpeedStep || step >= kMaxSpeedStep) return Unchanged(step);
    return MoveTo(step + 1, paused);
}

SpeedChange Slower(int step, bool paused) {
    if (step <= kMinSpeedStep || step > kMaxSpeedStep) return Unchanged(step);
    return MoveTo(step - 1, paused);
}

}  // namespace sunvale
