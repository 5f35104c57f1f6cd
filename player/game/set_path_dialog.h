// Asks once for the game's main folder, browsed or typed, and checks that
// my.exe is there.
#pragma once
#include <string>

#include "wingui/dialog.h"

namespace sunvale {

class CSetPathDlg : public wingui::Dialog {
public:
    CSetPathDlg();
    // The full path of my.exe in the chosen folder; empty until the dialog
    // ended with OK.
    std::wstring Result() const { return m_strResult; }

protected:
    bool OnCommand(int id, int notifyCode, HWND control) override;
    void OnOK() override;

private:
    void Browse();

    std::wstring m_strResult;
};

}  // namespace sunvale
