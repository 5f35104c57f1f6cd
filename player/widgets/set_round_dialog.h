// Asks for the battle round to jump to.
#pragma once
#include "wingui/dialog.h"

namespace sunvale {

class CSetRoundDlg : public wingui::Dialog {
public:
    CSetRoundDlg();
    // The round typed, -1 when the field was left empty.
    int m_nRound = -1;

protected:
    void OnOK() override;
};

}  // namespace sunvale
