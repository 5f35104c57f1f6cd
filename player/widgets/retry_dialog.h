// Asks the viewer to close the other game windows, then retry or give up.
#pragma once
#include "wingui/dialog.h"

namespace sunvale {

class CRetryDlg : public wingui::Dialog {
public:
    CRetryDlg();
    // True only when the dialog ended through the retry button.
    bool RetryChosen() const { return m_nRetry != 0; }

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int notifyCode, HWND control) override;

private:
    int m_nRetry = 0;
};

}  // namespace sunvale
