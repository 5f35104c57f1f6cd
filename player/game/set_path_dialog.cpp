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

// The folder as typed or pasted: without surrounding blanks or quotes, and made
// whole, since the saved path is used later from another current folder.
std::wstring TypedFolder(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t\"");
    if (first == std::wstring::npos) return std::wstring();
    const std::wstring folder = text.substr(first, text.find_last_not_of(L" \t\"") + 1 - first);
    const DWORD needed = GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr);
    std::wstring full(needed, L'\0');
    const DWORD got = needed ? GetFullPathNameW(folder.c_str(), needed, &full[0], nullptr) : 0;
    if (!got || got >= needed) return folder;
    full.resize(got);
    return full;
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
    SetItemText(IDC_DLG_EDIT, folder);
}

// The box holds the folder, browsed or typed: what it shows is what is checked.
void CSetPathDlg::OnOK() {
    const std::wstring folder = TypedFolder(ItemText(IDC_DLG_EDIT));
    if (folder.empty()) {
        wingui::ShowMessage(hwnd(), L"无效目录，请重新选择");
        return;
    }
    // A drive root comes with its backslash ("C:\\"); do not double it.
    std::wstring base = folder;
    while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
    const std::wstring program = base + L"\\" + kGameProgram;
    if (IsFile(program)) {
        m_strResult = program;
        wingui::Dialog::OnOK();
        return;
    }
    wingui::ShowMessage(hwnd(), L"在设置目录 " + FolderOf(program) + L" 中，找不到《Sunvale》主程序 my.exe");
}

}  // namespace sunvale
