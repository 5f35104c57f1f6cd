// The stand-in game's model of a replay, free of windows: what a record file
// asks for, the record path on the command line, and the replay clock.
#pragma once
#include <cstdint>
#include <string>

namespace game_replay {

struct Battle {
    int rounds = 30;
    int roundSeconds = 20;
    int showAfterMs = 0;   // the main window is created this late
    bool neverShow = false;  // no main window at all
    int fixedRound = 0;    // > 0: the display shows this round whatever the clock says
    bool exitAtOnce = false;  // end at once without a window (exit code 1)
    int titleAfterMs = 0;  // > 0: the window first bears another title, for this long
    int jumpSettleMs = 0;  // a jump shows on the display this late
    bool isDefault = true;   // the record was not in our text format
};

// Applies one "key=value" setting; false (and nothing changed) for an unknown key
// or a value that is not a decimal number in the key's range.
bool ApplySetting(Battle& battle, const std::string& key, const std::string& value);

// A record in our text format (see README.md); anything else, a real binary
// record included, gives the default battle.
Battle ParseBattle(const std::string& text);

// The record path of a command line "my.exe <path>": everything after the first
// blank that follows the program name (which may be quoted). One pair of quotes
// around the path is removed.
std::string RecordPathFromCommandLine(const std::string& commandLine);

// Battle time of a replay driven by real time. The rate is the speed message's
// lParam: 30 runs at real time, 60 twice as fast, 0 pauses. Rounds count from 1
// and the last round lasts for ever.
class ReplayClock {
public:
    static constexpr int kNormalRate = 30;
    static constexpr int kMaxRate = 1000;

    ReplayClock(int rounds, int roundSeconds);

    void Advance(std::int64_t realMs);
    void SetRate(std::int64_t rate);    // clamped to 0..kMaxRate
    void JumpTo(std::int64_t round);    // clamped to 1..rounds, start of that round
    int Round() const;
    int SecondInRound() const;
    int Rate() const { return rate_; }
    bool Paused() const { return rate_ == 0; }

private:
    int rounds_;
    std::int64_t roundLength_;  // real milliseconds at rate 1
    std::int64_t end_;
    std::int64_t elapsed_ = 0;
    int rate_ = kNormalRate;
};

}  // namespace game_replay
