#include "player/widgets/folder_picker.h"

#include <shlobj.h>

#include <vector>

namespace sunvale {

namespace {

const wchar_t kTestCancel[] = L"<cancel>";

// The folder browser cannot be driven from outside under Wine, so tests name
// the answer in the environment instead ("<cancel>" for a cancelled browser).
bool TestAnswer(bool& picked, std::wstring& folder) {
    std::vector<wchar_t> buf(32768, 0);
    if (GetEnvironmentVariableW(L"SUNVALE_TEST_PICK_FOLDER", buf.data(), 32767) == 0) return false;
    std::wstring value = buf.data();
    picked = value != kTestCancel;
    if (picked) folder = value;
    return true;
}

}  // namespace

bool PickFolder(HWND owner, const std::wstring& title, std::wstring& folder) {
    bool picked = false;
    if (TestAnswer(picked, folder)) return picked;

    wchar_t display[MAX_PATH] = {0};
    BROWSEINFOW bi = {};
    bi.hwndOwner = owner;
    bi.pszDisplayName = display;
    bi.lpszTitle = title.c_str();
    LPITEMIDLIST pidl = SHBrowseForFolderW(&bi);
    if (!pidl) return false;
    wchar_t path[MAX_PATH] = {0};
    picked = SHGetPathFromIDListW(pidl, path) && path[0] != L'\0';
    CoTaskMemFree(pidl);
    if (picked) folder = path;
    return picked;
}

}  // namespace sunvale
