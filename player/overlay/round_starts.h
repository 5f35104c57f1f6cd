// Which round starts a comment fetch's reply may still be filed after. A round
// seen again drops its comments and fetches them anew; a reply to the earlier
// fetch arriving after that would show each comment twice.
#pragma once
#include <unordered_map>

namespace sunvale {

class RoundStarts {
public:
    // A round (re)started: returns the new serial.
    unsigned Started(int round) { return starts_[round] = ++serial_; }
    // The serial to hand a fetch asked for now.
    unsigned Serial() const { return serial_; }
    // A reply for `round` to a fetch asked for at `serial` is stale when the
    // round started again since.
    bool Stale(int round, unsigned serial) const {
        auto it = starts_.find(round);
        return it != starts_.end() && it->second > serial;
    }

private:
    unsigned serial_ = 0;
    std::unordered_map<int, unsigned> starts_;
};

}  // namespace sunvale
