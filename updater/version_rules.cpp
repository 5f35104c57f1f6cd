/*
 * Reads version texts as numbers, compares them with a small margin, and builds the updater's
 * arguments from its command line.
 */
#include "updater/version_rules.h"

#include <cwchar>

#include "updater/update_lists.h"

namespace updater {

double VersionValue(const std::wstring& text) { return std::wcstod(text.c_str(), nullptr); }

bool IsNewerVersion(const std::wstring& serverVersion, const std::wstring& currentVersion) {
    // "1.25" against "1.2" differs by 0.05 and counts as newer; equal values never do.
    return VersionValue(serverVersion) - VersionValue(currentVersion) > 1e-7;
}

UpdaterArguments ReadArguments(const std::vector<std::wstring>& args) {
    UpdaterArguments result;
    // A first argument worth 0 or less, such as "abc", leaves every default, so no run starts at
    // once.
    if (args.empty() || VersionValue(args[0]) <= 1e-7) return result;
    result.currentVersion = args[0];
    // The server's version names its folder on the server.
    if (args.size() > 1) result.serverVersion = VersionText(args[1]);
    result.startAtOnce = true;
    return result;
}

}  // namespace updater
