// Baseline of the overlay frame: nothing drawn, only the full-window
// UpdateLayeredWindow of a 1024 x 768 premultiplied surface that a frame
// showing everything afresh cannot avoid. Prints its median.
// `layered_blit_baseline [frames [pixels file]]`: the file holds 1024 x 768
// premultiplied BGRA frames, shown in turn (the overlay benchmark gives it the
// frames its overlay has just shown: the layered window's cost depends on what
// they hold and how they change); without it a band of half-transparent white.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"

namespace {

const int kWidth = 1024;
const int kHeight = 768;
}  // namespace

// The number of frames may be given; 300 by default.
int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "SunvaleBlitBaseline";
    RegisterClassA(&wc);
    // The overlay's kind of window: a layered popup with caption, system menu
    // and minimise box.
    HWND window = CreateWindowExA(WS_EX_LAYERED, wc.lpszClassName, "",
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, kWidth, kHeight,
                                  nullptr, nullptr, wc.hInstance, nullptr);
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
    auto* pixels = static_cast<unsigned*>(bits);
    const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 4;
    std::vector<unsigned char> given;
    if (argc > 2) {
        HANDLE file = CreateFileA(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            given.resize(GetFileSize(file, nullptr) / frameBytes * frameBytes);
            DWORD read = 0;
            if (!ReadFile(file, given.data(), static_cast<DWORD>(given.size()), &read, nullptr) ||
                read != given.size())
                given.clear();
            CloseHandle(file);
        }
    }
    const bool loaded = !given.empty();
    if (!loaded)
        for (int y = 30; y < 60; ++y)
            for (int x = 0; x < kWidth; ++x) pixels[y * kWidth + x] = 0x80808080u;

    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
        POINT dst = {0, 0}, src = {0, 0};
        SIZE size = {kWidth, kHeight};
        BLENDFUNCTION blend = {AC_SRC_OVER, 0, 254, AC_SRC_ALPHA};
        if (loaded) memcpy(pixels, &given[(i % (given.size() / frameBytes)) * frameBytes], frameBytes);
        bench::Stopwatch watch;
        UpdateLayeredWindow(window, screen, &dst, &size, memory, &src, 0, &blend, ULW_ALPHA);
        ms.push_back(watch.ElapsedMs());
    }
    std::printf("full-window layered update at %d x %d of %s, %d frames: median %.3f ms\n", kWidth, kHeight,
                loaded ? "the given pixels" : "a half-transparent band", frames, bench::Median(ms));
    bench::Result("layered_blit", bench::Median(ms), "ms", 0, 0);

    SelectObject(memory, previous);
    DeleteObject(surface);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    DestroyWindow(window);
    return 0;
}
