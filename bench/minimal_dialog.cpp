// Baseline of the player's start-up: the least a Windows program does to show
// one dialog (an in-memory template, the system's dialog class) and wait.
#include <windows.h>

namespace {

INT_PTR CALLBACK DialogProc(HWND dialog, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_CLOSE) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    return msg == WM_INITDIALOG;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // A template with no controls: style, no menu, the default class, a caption.
    struct {
        DLGTEMPLATE header;
        WORD menu, windowClass;
        WCHAR title[8];
    } dialog = {};
    dialog.header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_CENTER;
    dialog.header.cx = 300;
    dialog.header.cy = 150;
    lstrcpyW(dialog.title, L"Minimal");
    return static_cast<int>(DialogBoxIndirectParamA(instance, &dialog.header, nullptr, DialogProc, 0));
}
