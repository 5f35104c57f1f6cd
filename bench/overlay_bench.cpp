// What one overlay frame and one round recognition cost. The overlay draws 50
// frames a second and reads the round once a second, so these figures say how
// much of the user-interface thread playback takes. A frame is compared with
// layered_blit_baseline (the bare full-window layered update), run first.
// Prints figures only. Run it with no game window open: the overlay would
// follow that window.
#include <windows.h>
#include "wingui/gdiplus.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "player/playback/playback_session.h"
#include "player/game/round_recogniser.h"
#include "player/overlay/srt_dialog.h"
#include "standins/game/round_glyphs.h"

using namespace sunvale;

namespace {

const int kWidth = 1024;
const int kHeight = 768;
const int kBlocks = 9;
const int kBlockFrames = 30;
// Lines move 4 pixels a frame: by then the first have crossed the window.
const int kWarmUpFrames = 400;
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

// Before each frame (untimed) tops the scrolling lines up to `lines` with
// fresh own comments; a comment only starts when a lane is free, so some
// frames add nothing.
void TopUp(sunvale::CSrtDlg& overlay, size_t lines) {
    if (overlay.Timeline().ActiveCount() < lines) overlay.AddOwnComment(L"弹幕评论 bench");
}

void Fill(sunvale::CSrtDlg& overlay, size_t lines) {
    for (int i = 0; i < 2000 && overlay.Timeline().ActiveCount() < lines; ++i) {
        TopUp(overlay, lines);
        overlay.DrawFrame();
    }
}

// With `record`, each frame's pixels are appended to it, untimed.
void TimeFrames(sunvale::CSrtDlg& overlay, size_t lines, int frames, std::vector<double>& ms, double& active,
                FILE* record = nullptr) {
    std::string bgra;
    for (int i = 0; i < frames; ++i) {
        TopUp(overlay, lines);
        active += static_cast<double>(overlay.Timeline().ActiveCount());
        Stopwatch watch;
        overlay.DrawFrame();
        ms.push_back(watch.ElapsedMs());
        int width = 0, height = 0;
        if (record && overlay.CopyFramePixels(bgra, width, height)) fwrite(bgra.data(), 1, bgra.size(), record);
    }
}

StripPixels RenderedStrip(int round, int total) {
    round_glyphs::RgbImage image = round_glyphs::RenderDisplay(round_glyphs::RoundText(round, total));
    StripPixels strip;
    for (int y = 0; y < kStripHeight; ++y)
        for (int x = 0; x < kStripWidth; ++x)
            strip[y * kStripWidth + x] = image.At(round_glyphs::kFrame + x, round_glyphs::kFrame + y);
    return strip;
}

}  // namespace

int main() {
    Gdiplus::GdiplusStartupInput input = {};
    input.GdiplusVersion = 1;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    {
        // The overlay only reads its record's speed step: a record with no
        // window, no game and no owner will do.
        std::shared_ptr<sunvale::PlaybackSession> session =
            sunvale::MakePlaybackSession(sunvale::PlaybackSession::Setup());
        // Shown like the real overlay, and one at a time, as the baseline's window is.
        sunvale::CSrtDlg busy(*session, nullptr, true);
        if (!busy.Create(nullptr)) {
            printf("the overlay window could not be created\n");
            return 1;
        }
        MoveWindow(busy.hwnd(), 0, 0, kWidth, kHeight, FALSE);
        // Lines start at the right edge: until the first have crossed the
        // window, a frame shows fewer and shorter pieces of text than in
        // steady playback, and what the layered update costs depends on that.
        Fill(busy, 40);
        for (int i = 0; i < kWarmUpFrames; ++i) {
            TopUp(busy, 40);
            busy.DrawFrame();
        }
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        const std::string framePath = std::string(temp) + "sunvale overlay bench frames " +
                                      std::to_string(GetCurrentProcessId()) + ".bgra";

        // The machine is shared: both overlays and the baseline are timed in
        // turns, a block each, and compared by the medians of their blocks.
        // The baseline shows, in order, the very frames the busy overlay has
        // just shown: the same pixels changing in the same steps.
        std::vector<double> blitBlocks, emptyBlocks, busyBlocks, emptyMs, busyMs;
        double emptyActive = 0, busyActive = 0;
        for (int block = 0; block < kBlocks; ++block) {
            std::vector<double> ms;
            {
                sunvale::CSrtDlg empty(*session, nullptr, true);
                if (!empty.Create(nullptr)) return 1;
                MoveWindow(empty.hwnd(), 0, 0, kWidth, kHeight, FALSE);
                ShowWindow(empty.hwnd(), SW_SHOWNOACTIVATE);
                TimeFrames(empty, 0, kBlockFrames, ms, emptyActive);
            }
            emptyBlocks.push_back(bench::Median(ms));
            emptyMs.insert(emptyMs.end(), ms.begin(), ms.end());
            ms.clear();
            ShowWindow(busy.hwnd(), SW_SHOWNOACTIVATE);
            FILE* frames = fopen(framePath.c_str(), "wb");
            if (!frames) {
                printf("the frames could not be written to %s\n", framePath.c_str());
                return 1;
            }
            TimeFrames(busy, 40, kBlockFrames, ms, busyActive, frames);
            fclose(frames);
            ShowWindow(busy.hwnd(), SW_HIDE);
            busyBlocks.push_back(bench::Median(ms));
            busyMs.insert(busyMs.end(), ms.begin(), ms.end());

            const std::string blitOutput = bench::RunSibling(
                "layered_blit_baseline.exe", std::to_string(kBlockFrames) + " \"" + framePath + "\"");
            if (block == 0) printf("%s", blitOutput.substr(0, blitOutput.find("RESULT")).c_str());
            blitBlocks.push_back(bench::ResultFigure(blitOutput, "layered_blit"));
        }
        DeleteFileA(framePath.c_str());
        const double blit = bench::Median(blitBlocks);
        const int frames = kBlocks * kBlockFrames;
        printf("overlay frame at %d x %d, %d frames each in %d blocks; full-window blit %.3f ms:\n", kWidth,
               kHeight, frames, kBlocks, blit);
        Figures e = Summarise(emptyMs), b = Summarise(busyMs);
        printf("   0 lines: mean %.3f ms, median %.3f ms, worst %.3f ms\n", e.mean, e.median, e.worst);
        printf("  40 lines (%.1f on screen on average): mean %.3f ms, median %.3f ms, worst %.3f ms\n",
               busyActive / frames, b.mean, b.median, b.worst);
        bench::Result("overlay_frame_0_lines", bench::Median(emptyBlocks), "ms", blit, 0.25);
        bench::Result("overlay_frame_40_lines", bench::Median(busyBlocks), "ms", blit, 1.0);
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
