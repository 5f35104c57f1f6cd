#include "player/game/set_path_dialog.h"

#include "player/res/resource.h"
#include "player/widgets/folder_picker.h"

namespace sunvale {

namespace {

const char kGameProgram[] = "my.exe";

bool IsFile(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Position of the last backslash, npos when none. Walks by character: in code
// page 936 the second byte of a Chinese character may be 0x5C.
size_t LastBackslash(const std::string& path) {
    size_t last = std::string::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '\\') last = i;
        else if (IsDBCSLeadByte(static_cast<BYTE>(path[i]))) ++i;
    }
    return last;
}

// The folder with its trailing backslash, as folders are held throughout.
std::string FolderOf(const std::string& path) {
    size_t slash = LastBackslash(path);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

CSetPathDlg::CSetPathDlg() : wingui::Dialog(IDD_SET_PATH) {}

bool CSetPathDlg::OnCommand(int id, int /*notifyCode*/, HWND /*control*/) {
    if (id != IDC_BROWSE) return false;
    Browse();
    return true;
}

void CSetPathDlg::Browse() {
    std::string folder;
    if (!PickFolder(hwnd(), "请选择《Sunvale》主目录：", folder)) {
        wingui::ShowMessage(hwnd(), "无效目录，请重新选择");
        return;
    }
    // A drive root comes back with its backslash ("C:\"); do not double it.
    std::string base = folder;
    if (!base.empty() && LastBackslash(base) == base.size() - 1) base.pop_back();
    m_strResult = base + "\\" + kGameProgram;
    SetItemText(IDC_DLG_EDIT, folder);
}

void CSetPathDlg::OnOK() {
    if (IsFile(m_strResult)) {
        wingui::Dialog::OnOK();
        return;
    }
    wingui::ShowMessage(hwnd(), "在设置目录 " + FolderOf(m_strResult) +
                                    " 中，找不到《Sunvale》主程序 my.exe");
}

}  // namespace sunvale
