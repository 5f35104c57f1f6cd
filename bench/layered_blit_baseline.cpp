// Baseline of the overlay frame: nothing drawn, only the full-window
// UpdateLayeredWindow of a 1024 x 768 premultiplied surface that a frame
// showing everything afresh cannot avoid. Prints its median.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "bench/bench_support.h"

namespace {

const int kWidth = 1024;
const int kHeight = 768;
const int kFrames = 300;

}  // namespace

int main() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "SunvaleBlitBaseline";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(WS_EX_LAYERED, wc.lpszClassName, "", WS_POPUP, 0, 0, kWidth, kHeight, nullptr,
                                  nullptr, wc.hInstance, nullptr);
    ShowWindow(window, SW_SHOWNOACTIVATE);

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = kWidth;
    bmi.bmiHeader.biHeight = -kHeight;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP surface = CreateDIBSection(memory, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, surface);
    // A band of half-transparent white, as text would leave.
    auto* pixels = static_cast<unsigned*>(bits);
    for (int y = 30; y < 60; ++y)
        for (int x = 0; x < kWidth; ++x) pixels[y * kWidth + x] = 0x80808080u;

    std::vector<double> ms;
    for (int i = 0; i < kFrames; ++i) {
        POINT dst = {0, 0}, src = {0, 0};
        SIZE size = {kWidth, kHeight};
        BLENDFUNCTION blend = {AC_SRC_OVER, 0, 254, AC_SRC_ALPHA};
        bench::Stopwatch watch;
        UpdateLayeredWindow(window, screen, &dst, &size, memory, &src, 0, &blend, ULW_ALPHA);
        ms.push_back(watch.ElapsedMs());
    }
    std::printf("full-window layered update at %d x %d, %d frames: median %.3f ms\n", kWidth, kHeight, kFrames,
                bench::Median(ms));
    bench::Result("layered_blit", bench::Median(ms), "ms", 0, 0);

    SelectObject(memory, previous);
    DeleteObject(surface);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    DestroyWindow(window);
    return 0;
}
