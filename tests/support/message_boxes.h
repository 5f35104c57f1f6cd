// Finding, reading and answering message boxes from a test, in the same
// process (from a helper thread) or in another one. Message boxes are dialogs
// of class "#32770"; their text is the static control 0xFFFF.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "wingui/dialog.h"
#include "wingui/text.h"

namespace testsupport {

namespace detail {

inline bool IsDialogClass(HWND hwnd) {
    char cls[16] = {0};
    GetClassNameA(hwnd, cls, sizeof(cls));
    return lstrcmpA(cls, "#32770") == 0;
}

// A visible "#32770" window that is not one of the program's own dialogs
// (those carry the wingui::Dialog property, also readable from another process).
inline bool IsMessageBox(HWND hwnd) {
    return IsWindowVisible(hwnd) && IsDialogClass(hwnd) && !wingui::Dialog::FromHandle(hwnd) &&
           GetDlgItem(hwnd, 0xFFFF) != nullptr;
}

struct Search {
    HWND owner;
    DWORD processId;
    HWND found;
};

inline BOOL CALLBACK Visit(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    if (!IsMessageBox(hwnd)) return TRUE;
    if (search->owner && GetWindow(hwnd, GW_OWNER) != search->owner) return TRUE;
    if (search->processId) {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (pid != search->processId) return TRUE;
    }
    search->found = hwnd;
    return FALSE;
}

inline HWND Wait(Search search, int timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        search.found = nullptr;
        EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        if (static_cast<int>(GetTickCount() - start) > timeoutMs) return nullptr;
        Sleep(10);
    }
}

}  // namespace detail

// The first message box owned by `owner`; null when none came within the time.
inline HWND WaitForMessageBox(HWND owner, int timeoutMs) {
    return detail::Wait({owner, 0, nullptr}, timeoutMs);
}

// The first message box of the process `processId`, whatever its owner.
inline HWND WaitForMessageBox(DWORD processId, int timeoutMs) {
    return detail::Wait({nullptr, processId, nullptr}, timeoutMs);
}

// The box's text, in the ANSI code page of the calling process.
inline std::string MessageBoxText(HWND box) {
    HWND text = GetDlgItem(box, 0xFFFF);
    int n = text ? GetWindowTextLengthA(text) : 0;
    std::vector<char> buf(static_cast<size_t>(n) + 2, '\0');
    GetDlgItemTextA(box, 0xFFFF, buf.data(), n + 1);
    return std::string(buf.data());
}

// Presses button `id` of a box or dialog as a click would. Posted, so a window
// whose thread is busy does not block the caller.
inline void PressButton(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

struct OpenDialogSearch {
    HWND owner;
    HWND found;
};

inline BOOL CALLBACK VisitOpenDialog(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<OpenDialogSearch*>(param);
    if (GetWindow(hwnd, GW_OWNER) != search->owner || !IsWindowVisible(hwnd) || !GetDlgItem(hwnd, 0x47C))
        return TRUE;
    search->found = hwnd;
    return FALSE;
}

// The file dialog `owner` opened: the one with a file-name box (0x47C).
inline HWND FindOpenDialog(HWND owner) {
    OpenDialogSearch search = {owner, nullptr};
    EnumWindows(VisitOpenDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Types `names` into a file dialog's file-name box (0x47C) and presses OK.
inline void ChooseInOpenDialog(HWND dialog, const std::string& names) {
    std::u16string text = wingui::AnsiToWide(names);
    SetDlgItemTextW(dialog, 0x47C, reinterpret_cast<LPCWSTR>(text.c_str()));
    PressButton(dialog, IDOK);
}

// True once `hwnd` is gone; false when it is still there after the time.
inline bool WaitUntilClosed(HWND hwnd, int timeoutMs) {
    DWORD start = GetTickCount();
    while (IsWindow(hwnd)) {
        if (static_cast<int>(GetTickCount() - start) > timeoutMs) return false;
        Sleep(10);
    }
    return true;
}

}  // namespace testsupport
