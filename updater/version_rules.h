// How the updater reads versions: its command line and the comparison with the
// server's version text.
#pragma once
#include <string>
#include <vector>

namespace updater {

// The numeric value of a version text, read as atof does: leading white space
// skipped, the longest numeric prefix taken, 0 when there is none.
double VersionValue(const std::wstring& text);

// True when the server's version is newer than the current one by more than 1e-7.
bool IsNewerVersion(const std::wstring& serverVersion, const std::wstring& currentVersion);

// Updater.exe [currentVersion [serverVersion]]
struct UpdaterArguments {
    std::wstring currentVersion = L"1000";  // compared with when no version was given
    std::wstring serverVersion;             // empty: fetch version.txt
    bool startAtOnce = false;               // a positive version was given
};
// `args` without the program's own path.
UpdaterArguments ReadArguments(const std::vector<std::wstring>& args);

}  // namespace updater
