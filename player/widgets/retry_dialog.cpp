/*
 * Records whether the viewer chose retry; either button closes the dialog through WM_CLOSE.
 */
#include "player/widgets/retry_dialog.h"

#include "player/res/resource.h"

namespace sunvale {

CRetryDlg::CRetryDlg() : wingui::Dialog(IDD_RETRY) {}

BOOL CRetryDlg::OnInitDialog() {
    // Reset on each showing, so a reused object reports only the latest choice.
    m_nRetry = 0;
    return TRUE;
}

bool CRetryDlg::OnCommand(int id, int /*notifyCode*/, HWND /*control*/) {
    switch (id) {
    case IDC_RETRY:
        m_nRetry = 1;
        SendMessageW(hwnd(), WM_CLOSE, 0, 0);
        return true;
    case IDC_RETRY_CANCEL:
        SendMessageW(hwnd(), WM_CLOSE, 0, 0);
        return true;
    default:
        return false;
    }
}

}  // namespace sunvale
