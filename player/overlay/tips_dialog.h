// The small window that tells the viewer a commentary sound is downloading.
#pragma once
#include "wingui/dialog.h"

namespace sunvale {

// lParam = percent of the download done.
const UINT WM_TIPS_PROGRESS = 3036;

class CTipsDlg : public wingui::Dialog {
public:
    CTipsDlg();
    int Progress() const;

protected:
    BOOL OnInitDialog() override;
    LRESULT OnMessage(UINT msg, WPARAM w, LPARAM l, bool& handled) override;
    void OnCancel() override { ShowWindow(hwnd(), SW_HIDE); }
    void OnOK() override {}
};

}  // namespace sunvale
