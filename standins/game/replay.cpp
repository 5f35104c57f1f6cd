/*
 * Turns a text record of key=value lines into a Battle, takes the record path from a command line,
 * and keeps the replay clock. ParseBattle trims each line, skips blank and '#' lines, and passes
 * each key and value to ApplySetting, which finds the key in a fixed table and range-checks its
 * number. A record with a non-text byte, or with no accepted setting, gives the default Battle.
 * ReplayClock counts battle time in real milliseconds times the rate, and stops counting at end_,
 * so the last round never ends.
 */
#include "standins/game/replay.h"

#include <algorithm>
#include <optional>

namespace game_replay {
namespace {

std::optional<int> ParseNumber(const std::string& text, int min, int max) {
    // A limit of nine digits keeps value*10 inside int, since 999999999 is the largest value that
    // can be reached.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < min || value > max) return std::nullopt;
    return value;
}

std::string Trim(const std::string& s) {
    size_t begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    size_t end = s.find_last_not_of(" \t\r");
    // For "  a=1\r", begin is 2 and end is 4, which gives "a=1".
    return s.substr(begin, end - begin + 1);
}

// Our records are plain ASCII text; a control byte or a byte above 0x7E means a
// binary record, which the stand-in cannot read.
bool LooksLikeText(const std::string& text) {
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c > 0x7E) return false;
    return true;
}

}  // namespace

bool ApplySetting(Battle& battle, const std::string& key, const std::string& value) {
    struct Key {
        const char* name;
        int min;
        int max;
        void (*apply)(Battle&, int);
    };
    static const Key keys[] = {
        {"rounds", 1, 999, [](Battle& b, int v) { b.rounds = v; }},
        {"round_seconds", 1, 86400, [](Battle& b, int v) { b.roundSeconds = v; }},
        {"show_window_after_ms", 0, 600000, [](Battle& b, int v) { b.showAfterMs = v; }},
        {"never_show", 0, 1, [](Battle& b, int v) { b.neverShow = v != 0; }},
        {"fixed_round", 0, 999, [](Battle& b, int v) { b.fixedRound = v; }},
        {"exit_at_once", 0, 1, [](Battle& b, int v) { b.exitAtOnce = v != 0; }},
        {"title_after_ms", 0, 600000, [](Battle& b, int v) { b.titleAfterMs = v; }},
        {"jump_settle_ms", 0, 600000, [](Battle& b, int v) { b.jumpSettleMs = v; }},
    };
    // The first matching name decides. A known key with a bad value returns false without changing
    // battle.
    for (const Key& k : keys) {
        if (key != k.name) continue;
        std::optional<int> number = ParseNumber(value, k.min, k.max);
        if (!number) return false;
        k.apply(battle, *number);
        return true;
    }
    return false;
}

Battle ParseBattle(const std::string& text) {
    Battle battle;
    if (!LooksLikeText(text)) return battle;
    Battle parsed;
    bool any = false;
    size_t pos = 0;
    // Using <= reads a last line that has no newline. For "a=1" (size 3), end becomes 3 and pos
    // becomes 4, which ends the loop.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Settings apply in order, so a repeated key takes its last valid value.
        any |= ApplySetting(parsed, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
    }
    // A record holding only comments, unknown keys or bad values keeps isDefault true.
    if (!any) return battle;
    parsed.isDefault = false;
    return parsed;
}

std::string RecordPathFromCommandLine(const std::string& commandLine) {
    size_t programEnd = 0;
    if (!commandLine.empty() && commandLine[0] == '"') {
        programEnd = commandLine.find('"', 1);
        if (programEnd == std::string::npos) return "";
    }
    // With a quoted program name, the search starts at the closing quote, so blanks inside the
    // quotes are skipped. Any blanks after the first one stay in the path.
    size_t blank = commandLine.find(' ', programEnd);
    if (blank == std::string::npos) return "";
    std::string path = commandLine.substr(blank + 1);
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
    return path;
}

ReplayClock::ReplayClock(int rounds, int roundSeconds)
    : rounds_(std::max(1, rounds)),
      roundLength_(static_cast<std::int64_t>(std::max(1, roundSeconds)) * 1000 * kNormalRate),
      end_(rounds_ * roundLength_) {}

void ReplayClock::Advance(std::int64_t realMs) {
    if (realMs <= 0 || rate_ == 0) return;
    std::int64_t room = end_ - elapsed_;
    // Comparing realMs with room/rate avoids the overflow of realMs*rate. With rate 30 and room
    // 600000, 20000 ms lands exactly on end_, and anything more is capped there.
    elapsed_ = realMs > room / rate_ ? end_ : elapsed_ + realMs * rate_;
}

void ReplayClock::SetRate(std::int64_t rate) {
    rate_ = static_cast<int>(std::clamp<std::int64_t>(rate, 0, kMaxRate));
}

void ReplayClock::JumpTo(std::int64_t round) {
    elapsed_ = (std::clamp<std::int64_t>(round, 1, rounds_) - 1) * roundLength_;
}

int ReplayClock::Round() const {
    // At end_, elapsed/roundLength equals rounds_. For 3 rounds that gives 4, which the min cuts
    // back to 3.
    return static_cast<int>(std::min<std::int64_t>(rounds_, 1 + elapsed_ / roundLength_));
}

int ReplayClock::SecondInRound() const {
    std::int64_t within = elapsed_ - (Round() - 1) * roundLength_;
    // In the last round at end_, within equals roundLength, so the result equals roundSeconds.
    return static_cast<int>(within / (1000 * kNormalRate));
}

}  // namespace game_replay
