// Asks for the viewer's display name. One object lives as long as the main
// window, so each showing starts from the name entered last.
#pragma once
#include <string>

#include "wingui/dialog.h"

namespace sunvale {

class CSetNameDlg : public wingui::Dialog {
public:
    CSetNameDlg();
    std::wstring GetName() const { return m_strName; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    std::wstring m_strName;
};

}  // namespace sunvale
