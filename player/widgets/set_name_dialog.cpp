#include "player/widgets/set_name_dialog.h"

#include "player/res/resource.h"
#include "player/widgets/ansi_text.h"

namespace sunvale {

namespace {
// Bytes of the ANSI code page: ten Chinese characters.
const int kNameLimit = 20;
}

CSetNameDlg::CSetNameDlg() : wingui::Dialog(IDD_SET_NAME) {}

BOOL CSetNameDlg::OnInitDialog() {
    SendMessageA(Item(IDC_DLG_EDIT), EM_LIMITTEXT, kNameLimit, 0);
    SetItemText(IDC_DLG_EDIT, m_strName);
    return TRUE;
}

void CSetNameDlg::OnOK() {
    // Some edit controls (Wine's) count the limit in characters, not bytes.
    m_strName = TruncateAnsi(ItemText(IDC_DLG_EDIT), kNameLimit);
    wingui::Dialog::OnOK();
}

}  // namespace sunvale
