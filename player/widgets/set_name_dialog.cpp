#include "player/widgets/set_name_dialog.h"

#include "player/res/resource.h"
#include "wingui/text.h"

namespace sunvale {

namespace {
// GBK bytes, as the name always had: ten Chinese characters.
const int kNameLimit = 20;
}

CSetNameDlg::CSetNameDlg() : wingui::Dialog(IDD_SET_NAME) {}

BOOL CSetNameDlg::OnInitDialog() {
    SendMessageW(Item(IDC_DLG_EDIT), EM_LIMITTEXT, kNameLimit, 0);
    SetItemText(IDC_DLG_EDIT, m_strName);
    return TRUE;
}

void CSetNameDlg::OnOK() {
    // The edit control counts its limit in characters, not bytes.
    m_strName = wingui::TruncateToGbkBytes(ItemText(IDC_DLG_EDIT), kNameLimit);
    wingui::Dialog::OnOK();
}

}  // namespace sunvale
