// What one overlay frame and one round recognition cost. The overlay draws 50
// frames a second and reads the round once a second, so these figures say how
// much of the user-interface thread playback takes. A frame is compared with
// layered_blit_baseline (the bare full-window layered update), run first.
// Prints figures only. Run it with no game window open: the overlay would
// follow that window.
#include <windows.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/bench_support.h"
#include "player/app/main_dialog.h"
#include "player/game/round_recogniser.h"
#include "player/overlay/srt_dialog.h"
#include "standins/game/round_glyphs.h"

using namespace sunvale;

namespace {

const int kWidth = 1024;
const int kHeight = 768;
const int kFrames = 300;
const int kRecognitions = 2000;

using bench::Stopwatch;

struct Figures {
    double mean = 0, median = 0, worst = 0;
};

Figures Summarise(std::vector<double> ms) {
    Figures f;
    if (ms.empty()) return f;
    std::sort(ms.begin(), ms.end());
    for (double m : ms) f.mean += m;
    f.mean /= ms.size();
    f.median = ms[ms.size() / 2];
    f.worst = ms.back();
    return f;
}

// Times frames of an overlay of the given size; before each frame (untimed)
// tops the scrolling lines up to `lines` with fresh own comments.
Figures TimeFrames(sunvale::CSrtDlg& overlay, size_t lines, double& meanActive) {
    std::vector<double> ms;
    double active = 0;
    auto topUp = [&] {
        // A comment only starts when a lane is free: some frames add nothing.
        if (overlay.Timeline().ActiveCount() < lines) overlay.AddOwnComment("弹幕评论 bench");
    };
    for (int i = 0; i < 2000 && overlay.Timeline().ActiveCount() < lines; ++i) {
        topUp();
        overlay.DrawFrame();
    }
    for (int i = 0; i < kFrames; ++i) {
        topUp();
        active += static_cast<double>(overlay.Timeline().ActiveCount());
        Stopwatch watch;
        overlay.DrawFrame();
        ms.push_back(watch.ElapsedMs());
    }
    meanActive = active / kFrames;
    return Summarise(ms);
}

StripPixels RenderedStrip(int round, int total) {
    round_glyphs::RgbImage image = round_glyphs::RenderDisplay(round_glyphs::RoundText(round, total));
    StripPixels strip;
    for (int y = 0; y < kStripHeight; ++y)
        for (int x = 0; x < kStripWidth; ++x)
            strip[y * kStripWidth + x] =
                x < image.width && y < image.height ? image.At(x, y) : round_glyphs::kBackground;
    return strip;
}

}  // namespace

int main() {
    const double blit = bench::ResultFigure(bench::RunSibling("layered_blit_baseline.exe"), "layered_blit");
    Gdiplus::GdiplusStartupInput input = {};
    input.GdiplusVersion = 1;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    {
        // The overlay only reads the speed step and the show-comments flag of
        // its main window, which therefore need not exist as a window.
        sunvale::CSunvalePlayerDlg owner;
        owner.m_bShowComments = 1;
        sunvale::CSrtDlg overlay(&owner);
        if (!overlay.Create(nullptr)) {
            printf("the overlay window could not be created\n");
            return 1;
        }
        MoveWindow(overlay.hwnd(), 0, 0, kWidth, kHeight, FALSE);

        printf("overlay frame at %d x %d, %d frames each:\n", kWidth, kHeight, kFrames);
        const size_t lineCounts[] = {0, 40};
        for (size_t lines : lineCounts) {
            double active = 0;
            Figures f = TimeFrames(overlay, lines, active);
            printf("  %2zu lines (%.1f on screen on average): mean %.3f ms, median %.3f ms, worst %.3f ms\n",
                   lines, active, f.mean, f.median, f.worst);
            bench::Result(lines ? "overlay_frame_40_lines" : "overlay_frame_0_lines", f.median, "ms", blit,
                          lines ? 1.0 : 0.25);
        }
    }

    StripPixels strip = RenderedStrip(12, 30);
    std::string read = RecogniseStrip(strip);
    std::vector<double> ms;
    for (int i = 0; i < kRecognitions; ++i) {
        Stopwatch watch;
        RecogniseStrip(strip);
        ms.push_back(watch.ElapsedMs());
    }
    Figures f = Summarise(ms);
    printf("round recognition of \"%s\", %d runs: mean %.4f ms, median %.4f ms, worst %.4f ms\n", read.c_str(),
           kRecognitions, f.mean, f.median, f.worst);

    Gdiplus::GdiplusShutdown(token);
    return 0;
}
