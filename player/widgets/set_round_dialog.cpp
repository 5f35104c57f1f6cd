/*
 * Reads the round typed when OK is pressed; an empty field gives -1, other text goes through
 * _wtoi.
 */
#include "player/widgets/set_round_dialog.h"

#include <cstdlib>

#include "player/res/resource.h"

namespace sunvale {

CSetRoundDlg::CSetRoundDlg() : wingui::Dialog(IDD_SET_ROUND) {}

void CSetRoundDlg::OnOK() {
    std::wstring text = ItemText(IDC_DLG_EDIT);
    m_nRound = text.empty() ? -1 : _wtoi(text.c_str());
    wingui::Dialog::OnOK();
}

}  // namespace sunvale
