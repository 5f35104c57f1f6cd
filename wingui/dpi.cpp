/*
 * Converts 96-DPI design sizes to a window's DPI and lays windows out at that DPI. The DPI queries
 * use user32 functions looked up at run time. They fall back to the screen DC's LOGPIXELSX, then
 * to 96. PlaceForDpi resizes the window and moves its controls, and RescaleWindowFont remakes the
 * font for a new DPI, leaving the old font to its owner.
 */
#include "wingui/dpi.h"

namespace wingui {

namespace {

UINT DpiFromScreen() {
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    // A missing screen DC or a zero reading falls back to 96.
    return dpi > 0 ? static_cast<UINT>(dpi) : kBaseDpi;
}

// Windows 10 1607 and later only: looked up, so the programs still start on 7.
template <typename F>
F User32Function(const char* name) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

}  // namespace

// MulDiv rounds to the nearest pixel: 409 at 144 DPI is 613.5, which becomes 614.
int ScaleForDpi(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), kBaseDpi); }

RECT ScaleRectForDpi(const RECT& rect, UINT dpi) {
    return {ScaleForDpi(rect.left, dpi), ScaleForDpi(rect.top, dpi), ScaleForDpi(rect.right, dpi),
            ScaleForDpi(rect.bottom, dpi)};
}

// A zero DPI returns the value unchanged instead of dividing by zero.
int UnscaleForDpi(int value, UINT dpi) { return dpi ? MulDiv(value, kBaseDpi, static_cast<int>(dpi)) : value; }

UINT WindowDpi(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Looked up once per process. On systems without the function it is null, and the DPI comes
    // from SystemDpi.
    static const GetDpiForWindowFn getDpiForWindow = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
    UINT dpi = getDpiForWindow && window ? getDpiForWindow(window) : 0;
    return dpi ? dpi : SystemDpi();
}

UINT SystemDpi() {
    using GetDpiForSystemFn = UINT(WINAPI*)();
    static const GetDpiForSystemFn getDpiForSystem = User32Function<GetDpiForSystemFn>("GetDpiForSystem");
    UINT dpi = getDpiForSystem ? getDpiForSystem() : 0;
    return dpi ? dpi : DpiFromScreen();
}

void PlaceForDpi(HWND window, int width, int height, const ControlPlace* places, size_t count, UINT dpi,
                 const RECT* suggested) {
    RECT outer, client;
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    // The frame's size is kept and the scaled client size added. A 430-pixel outer width around a
    // 414-pixel client is a 16-pixel frame, so at 144 DPI the outer width becomes 16 + 621 = 637.
    int outerWidth = (outer.right - outer.left) - client.right + ScaleForDpi(width, dpi);
    int outerHeight = (outer.bottom - outer.top) - client.bottom + ScaleForDpi(height, dpi);
    // Without a suggested rectangle the window stays where it is and only its size changes.
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (suggested ? 0 : SWP_NOMOVE);
    SetWindowPos(window, nullptr, suggested ? suggested->left : 0, suggested ? suggested->top : 0, outerWidth,
                 outerHeight, flags);
    for (size_t i = 0; i < count; ++i) {
        HWND control = GetDlgItem(window, places[i].id);
        // Places listed for controls the window lacks are skipped.
        if (!control) continue;
        RECT r = ScaleRectForDpi(places[i].rect, dpi);
        SetWindowPos(control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

HFONT RescaleWindowFont(HWND window, UINT previousDpi, UINT dpi) {
    HFONT current = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    LOGFONTW lf;
    // Returns null when the window has no font or when previousDpi is 0, which the scaling would
    // divide by.
    if (!current || !previousDpi || GetObjectW(current, sizeof(lf), &lf) != sizeof(lf)) return nullptr;
    // lfHeight scales with the DPI ratio and keeps its sign: -12 at 96 DPI becomes -18 at 144.
    lf.lfHeight = MulDiv(lf.lfHeight, static_cast<int>(dpi), static_cast<int>(previousDpi));
    HFONT font = CreateFontIndirectW(&lf);
    if (!font) return nullptr;
    // Each child gets the new font and redraws. The window itself is told without a redraw.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return font;
}

// Does nothing where the function is missing, leaving the system's dialog scaling in place.
void TakeOverDialogScaling(HWND dialog) {
    // DDC_DISABLE_ALL: the dialog manager leaves WM_DPICHANGED to the dialog.
    const int kDisableAll = 1;
    using SetBehaviourFn = BOOL(WINAPI*)(HWND, int, int);
    static const SetBehaviourFn setBehaviour = User32Function<SetBehaviourFn>("SetDialogDpiChangeBehavior");
    if (setBehaviour && dialog) setBehaviour(dialog, kDisableAll, kDisableAll);
}

}  // namespace wingui
