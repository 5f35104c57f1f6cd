// Baseline of the player's start-up: the least a Windows program does to show
// one dialog (an in-memory template, the system's dialog class) and wait.
// Built a second time as minimal_dialog_with_imports, which also imports every
// DLL the player needs before its window (its statically imported ones): what
// loading and starting those costs before any code of the player runs.
#include <winsock2.h>
#include <windows.h>

#ifdef SUNVALE_WITH_PLAYER_IMPORTS
#include <bcrypt.h>
#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <wininet.h>

#include "wingui/gdiplus.h"

// Referenced, so each DLL is imported; never called.
extern void* const g_playerImports[];
void* const g_playerImports[] = {
    reinterpret_cast<void*>(&InternetOpenA),       reinterpret_cast<void*>(&InitCommonControlsEx),
    reinterpret_cast<void*>(&ShellExecuteA),       reinterpret_cast<void*>(&PathFileExistsA),
    reinterpret_cast<void*>(&OleInitialize),       reinterpret_cast<void*>(&Gdiplus::GdiplusStartup),
    reinterpret_cast<void*>(&WSAStartup),          reinterpret_cast<void*>(&BCryptOpenAlgorithmProvider),
    reinterpret_cast<void*>(&RegOpenKeyExA),       reinterpret_cast<void*>(&CreateCompatibleDC),
};
#endif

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
