#include "player/widgets/folder_picker.h"

#include <shlobj.h>

#include <vector>

namespace {

const char kTestAnswerVariable[] = "SUNVALE_TEST_PICK_FOLDER";
const char kTestCancel[] = "<cancel>";

// The folder browser cannot be driven from outside under Wine, so tests name
// the answer in the environment instead ("<cancel>" for a cancelled browser).
bool TestAnswer(bool& picked, std::string& folder) {
    DWORD n = GetEnvironmentVariableA(kTestAnswerVariable, nullptr, 0);
    if (n == 0) return false;
    std::vector<char> buf(n + 1, '\0');
    GetEnvironmentVariableA(kTestAnswerVariable, buf.data(), n + 1);
    std::string value = buf.data();
    picked = value != kTestCancel;
    if (picked) folder = value;
    return true;
}

}  // namespace

bool PickFolder(HWND owner, const std::string& title, std::string& folder) {
    bool picked = false;
    if (TestAnswer(picked, folder)) return picked;

    char display[MAX_PATH] = {0};
    BROWSEINFOA bi = {};
    bi.hwndOwner = owner;
    bi.pszDisplayName = display;
    bi.lpszTitle = title.c_str();
    LPITEMIDLIST pidl = SHBrowseForFolderA(&bi);
    if (!pidl) return false;
    char path[MAX_PATH] = {0};
    picked = SHGetPathFromIDListA(pidl, path) && path[0] != '\0';
    CoTaskMemFree(pidl);
    if (picked) folder = path;
    return picked;
}
