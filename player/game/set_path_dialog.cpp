#include "player/game/set_path_dialog.h"

#include "player/res/resource.h"
#include "player/widgets/folder_picker.h"

namespace sunvale {

namespace {

const wchar_t kGameProgram[] = L"my.exe";

bool IsFile(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder with its trailing backslash, as folders are held throughout.
std::wstring FolderOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

}  // namespace

CSetPathDlg::CSetPathDlg() : wingui::Dialog(IDD_SET_PATH) {}

bool CSetPathDlg::OnCommand(int id, int /*notifyCode*/, HWND /*control*/) {
    if (id != IDC_BROWSE) return false;
    Browse();
    return true;
}

void CSetPathDlg::Browse() {
    std::wstring folder;
    if (!PickFolder(hwnd(), L"请选择《Sunvale》主目录：", folder)) {
        wingui::ShowMessage(hwnd(), L"无效目录，请重新选择");
        return;
    }
    // A drive root comes back with its backslash ("C:\"); do not double it.
    std::wstring base = folder;
    if (!base.empty() && base.back() == L'\\') base.pop_back();
    m_strResult = base + L"\\" + kGameProgram;
    SetItemText(IDC_DLG_EDIT, folder);
}

void CSetPathDlg::OnOK() {
    if (IsFile(m_strResult)) {
        wingui::Dialog::OnOK();
        return;
    }
    wingui::ShowMessage(hwnd(), L"在设置目录 " + FolderOf(m_strResult) +
                                    L" 中，找不到《Sunvale》主程序 my.exe");
}

}  // namespace sunvale
