// The updater's process entry: its folder, name and arguments, then the window
// run modally; the process ends when it closes.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "updater/update_lists.h"
#include "updater/update_server.h"
#include "updater/updater_window.h"
#include "updater/version_rules.h"
#include "wingui/text.h"

namespace {

std::vector<std::string> Arguments() {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) return args;
    for (int i = 1; i < count; ++i)
        args.push_back(wingui::WideToAnsi(reinterpret_cast<const char16_t*>(argv[i])));
    LocalFree(argv);
    return args;
}

std::string ModulePath() {
    std::vector<wchar_t> buf(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    return wingui::WideToAnsi(std::u16string(reinterpret_cast<const char16_t*>(buf.data()), n));
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    std::string module = ModulePath();
    size_t slash = module.find_last_of('\\');
    std::string appDir = module.substr(0, slash + 1);
    std::string ownExeName = updater::AsciiLower(module.substr(slash + 1));
    updater::UpdaterWindow window(updater::ReadArguments(Arguments()), appDir, ownExeName,
                                  updater::ReadUpdateServer(appDir));
    window.DoModal(nullptr);
    return 0;
}
