// The updater's process entry: its folder, name and arguments, then the window
// run modally; the process ends when it closes and its run has tidied up.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "updater/update_lists.h"
#include "updater/update_server.h"
#include "updater/updater_window.h"
#include "updater/version_rules.h"

namespace {

std::vector<std::wstring> Arguments() {
    std::vector<std::wstring> args;
    int count = 0;
    // CommandLineToArgvW returns one allocation holding every string, which LocalFree releases
    // once they are copied. Index 0, the program path, is skipped.
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) return args;
    for (int i = 1; i < count; ++i) args.push_back(argv[i]);
    LocalFree(argv);
    return args;
}

std::wstring ModulePath() {
    // 32768 wide characters holds the longest extended-length path, since GetModuleFileNameW
    // truncates silently when the buffer is short.
    std::vector<wchar_t> buf(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    return std::wstring(buf.data(), n);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    std::wstring module = ModulePath();
    size_t slash = module.find_last_of(L'\\');
    // appDir keeps its trailing backslash so list paths can be appended directly. With no
    // backslash at all, npos + 1 is 0, so appDir is empty and the whole path becomes the name.
    std::wstring appDir = module.substr(0, slash + 1);
    std::wstring ownExeName = updater::AsciiLower(module.substr(slash + 1));
    updater::UpdaterWindow window(updater::ReadArguments(Arguments()), appDir, ownExeName,
                                  updater::ReadUpdateServer(appDir));
    window.DoModal(nullptr);
    window.EndRun();
    return 0;
}
