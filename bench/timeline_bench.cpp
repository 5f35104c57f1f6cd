// What a comment timeline frame step costs when 100 000 comments are held for
// other seconds and rounds, against the same playback with none held: the
// cost of a frame must not grow with the comments a session collects.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "player/overlay/comment_timeline.h"

using namespace sunvale;

namespace {

const int kWidth = 1024;
const int kHeight = 768;
const int kPlayedSeconds = 60;
const int kHeld = 100000;
const int kBlocks = 10;

// Five comments in each of the first seconds of round 0: what plays.
void AddPlayed(CommentTimeline& timeline) {
    for (int second = 0; second < kPlayedSeconds; ++second)
        for (int i = 0; i < 5; ++i) timeline.AddFetchedComment(L"弹幕评论 bench " + std::to_wstring(i), 0, second);
}

// Held for later seconds of round 0 and for rounds 1 and on.
void AddHeld(CommentTimeline& timeline) {
    for (int i = 0; i < kHeld; ++i) {
        const int round = i % 20;
        const int second = round == 0 ? kPlayedSeconds + i % (3600 - kPlayedSeconds) : i % 3600;
        timeline.AddFetchedComment(L"held comment", round, second);
    }
}

// Per-frame times of one playback of the played seconds.
void Play(CommentTimeline& timeline, std::vector<double>& ms) {
    FrameStepParams params;
    params.overlayWidth = kWidth;
    size_t drawn = 0;
    for (int frame = 0; frame < kPlayedSeconds * 50; ++frame) {
        params.frame = frame;
        bench::Stopwatch watch;
        timeline.FrameStep(params, [&](const CommentLine&) { ++drawn; });
        ms.push_back(watch.ElapsedMs());
    }
    if (drawn == 0) std::printf("nothing was drawn\n");
}

}  // namespace

int main() {
    std::vector<double> bare, held;
    // Alternating blocks, so both see the same machine.
    for (int block = 0; block < kBlocks; ++block) {
        CommentTimeline baseline(kHeight), loaded(kHeight);
        AddPlayed(baseline);
        AddPlayed(loaded);
        AddHeld(loaded);
        Play(baseline, bare);
        Play(loaded, held);
    }
    const double bareMs = bench::Median(bare), heldMs = bench::Median(held);
    std::printf("timeline frame step, %d frames each: no comments held %.5f ms, %d held %.5f ms (medians)\n",
                kPlayedSeconds * 50 * kBlocks, bareMs, kHeld, heldMs);
    bench::Result("timeline_frame_100k_held", heldMs, "ms", bareMs, 1.2);
    return 0;
}
