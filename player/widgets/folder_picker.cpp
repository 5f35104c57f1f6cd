#include "player/widgets/folder_picker.h"

#include <shlobj.h>

#include <vector>

#include "wingui/text.h"

namespace sunvale {

namespace {

const char kTestCancel[] = "<cancel>";

// The folder browser cannot be driven from outside under Wine, so tests name
// the answer in the environment instead ("<cancel>" for a cancelled browser).
bool TestAnswer(bool& picked, std::string& folder) {
    // Read as UTF-16: Wine's ANSI variant cuts double-byte text short.
    std::vector<WCHAR> buf(32768, 0);
    if (GetEnvironmentVariableW(reinterpret_cast<const WCHAR*>(u"SUNVALE_TEST_PICK_FOLDER"),
                                buf.data(), 32767) == 0)
        return false;
    std::string value = wingui::WideToAnsi(reinterpret_cast<const char16_t*>(buf.data()));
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

}  // namespace sunvale
