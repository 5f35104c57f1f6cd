/*
 * Builds the player's folder set from the executable's path: FromModulePath derives every folder
 * from the path alone, WithDataFolder starts from that and moves only the writable folders, and
 * ForThisProcess leaves the choice to SettleFolders. ModuleFileName supplies the path, and
 * ApplicationName cuts a name out of it.
 */
#include "player/app/app_paths.h"

#include <windows.h>

#include <vector>

#include "player/app/data_folder.h"

namespace sunvale {

AppPaths AppPaths::FromModulePath(const std::wstring& modulePath) {
    AppPaths p;
    p.modulePath = modulePath;
    // With no backslash, appDir is empty, so configDir becomes the relative "config\".
    size_t slash = modulePath.find_last_of(L'\\');
    p.appDir = (slash == std::wstring::npos) ? std::wstring() : modulePath.substr(0, slash + 1);
    p.configDir = p.appDir + L"config\\";
    p.workSpaceDir = p.configDir + L"WorkSpace\\";
    // WithDataFolder replaces only configDir and workSpaceDir, so this value keeps pointing at the
    // installation's own config folder.
    p.installConfigDir = p.configDir;
    return p;
}

AppPaths AppPaths::WithDataFolder(const std::wstring& modulePath, const std::wstring& dataDir) {
    AppPaths p = FromModulePath(modulePath);
    p.configDir = dataDir;
    p.workSpaceDir = dataDir + L"WorkSpace\\";
    return p;
}

AppPaths AppPaths::ForThisProcess() { return SettleFolders(ModuleFileName()).paths; }

std::wstring ModuleFileName() {
    // A buffer that was filled may hold a cut path: try again with more room.
    for (DWORD size = MAX_PATH + 1; size <= 32768; size *= 2) {
        std::vector<wchar_t> path(size, L'\0');
        DWORD n = GetModuleFileNameW(nullptr, path.data(), size);
        // A return below the size means the path fit whole. A cut path returns the full size and
        // goes to the next round. A failure returns 0 and yields an empty string.
        if (n < size) return std::wstring(path.data(), n);
    }
    // Reached only when even 16704 characters were too few.
    return std::wstring();
}

std::wstring ApplicationName(const std::wstring& modulePath) {
    size_t slash = modulePath.find_last_of(L'\\');
    std::wstring name = (slash == std::wstring::npos) ? modulePath : modulePath.substr(slash + 1);
    // Only the file name is searched, so a dot in a folder name cannot cut it. For example,
    // "C:\P\Sunvale.exe" gives "Sunvale", and a name without a dot comes back whole.
    size_t dot = name.find_last_of(L'.');
    return (dot == std::wstring::npos) ? name : name.substr(0, dot);
}

}  // namespace sunvale
