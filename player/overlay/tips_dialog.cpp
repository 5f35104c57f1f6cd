/*
 * Centres the commentary-download tip over its parent, or over the desktop without one, and moves
 * its progress bar when WM_TIPS_PROGRESS arrives.
 */
#include "player/overlay/tips_dialog.h"

#include <commctrl.h>

#include "player/res/resource.h"

namespace sunvale {

CTipsDlg::CTipsDlg() : Dialog(IDD_TIPS) {}

BOOL CTipsDlg::OnInitDialog() {
    HWND parent = GetParent(hwnd());
    if (!parent) parent = GetDesktopWindow();
    RECT p, me;
    GetWindowRect(parent, &p);
    GetWindowRect(hwnd(), &me);
    int width = me.right - me.left, height = me.bottom - me.top;
    // SWP_NOSIZE makes the zero width and height ignored.
    SetWindowPos(hwnd(), nullptr, (p.left + p.right - width) / 2, (p.top + p.bottom - height) / 2, 0,
                 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

int CTipsDlg::Progress() const {
    return static_cast<int>(SendMessageW(Item(IDC_TIPS_PROGRESS), PBM_GETPOS, 0, 0));
}

LRESULT CTipsDlg::OnMessage(UINT msg, WPARAM, LPARAM l, bool& handled) {
    handled = false;
    if (msg != WM_TIPS_PROGRESS) return 0;
    handled = true;
    // The bar only moves forward; 0 starts a new download.
    if (l == 0 || Progress() < l) SendMessageW(Item(IDC_TIPS_PROGRESS), PBM_SETPOS, l, 0);
    return 0;
}

}  // namespace sunvale
