// What a long replay holds in comments: every round's fetch brings a flood
// (far more comments than any round has, in a reply of several MB), and the
// overlay files them as the player does. The figures are the comments held
// and the process's committed memory after the last round, against the same
// after the second (the heap has its working size once a round was dropped
// and refilled): a replay must not hold more the longer it runs.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "player/net/comment_service.h"
#include "player/overlay/comment_timeline.h"

using namespace sunvale;

namespace {

const int kRounds = 12;
const int kPerRound = 40000;

// Committed memory (Wine leaves the private-usage counter at 0).
double CommittedMb() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PagefileUsage / (1024.0 * 1024.0);
}

// The reply to a fetch of `round`: a flood for it and for the next round, and
// some for rounds the overlay does not hold.
std::string Reply(int round) {
    std::string reply = "[";
    for (int i = 0; i < kPerRound; ++i) {
        int r = round + i % 3;
        reply += "{\"text\":\"\xE5\xBC\xB9\xE5\xB9\x95 flood comment number " + std::to_string(i) +
                 "\",\"second\":\"" + std::to_string(i % 3600) + "\",\"round\":\"" + std::to_string(r) + "\"},";
    }
    reply.back() = ']';
    return reply;
}

}  // namespace

int main() {
    CommentTimeline timeline(480);
    double firstMb = 0, lastMb = 0;
    size_t firstHeld = 0, lastHeld = 0;
    for (int round = 0; round < kRounds; ++round) {
        timeline.NewRound(round);
        for (const FetchedComment& c : ReadCommentsReply(Reply(round), round))
            timeline.AddFetchedComment(c.text, c.round, c.second);
        lastMb = CommittedMb();
        lastHeld = timeline.CommentCount();
        if (round == 1) {
            firstMb = lastMb;
            firstHeld = lastHeld;
        }
        std::printf("round %2d: %6zu comments held, %7.1f MB committed\n", round, lastHeld, lastMb);
    }
    bench::Result("comments_held_after_12_rounds", static_cast<double>(lastHeld), "comments",
                  static_cast<double>(firstHeld), 1.0);
    bench::Result("comment_memory_after_12_rounds", lastMb, "MB", firstMb, 1.1);
    return 0;
}
