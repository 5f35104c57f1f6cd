#include "player/app/data_folder.h"

#include <windows.h>
#include <shlobj.h>

#include "player/records/long_path.h"
#include "wingui/handles.h"

namespace sunvale {

FolderPlan PlanFolders(bool programWritable, bool dataWritable, bool dataHasConfig) {
    if (programWritable) return {false, false, FolderNotice::None};
    // Nothing of this run can be kept, not even that the user was told: every
    // start says so, until the folders are put right.
    if (!dataWritable) return {false, false, FolderNotice::NothingWritable};
    if (dataHasConfig) return {true, false, FolderNotice::None};
    // Told once, at the start that makes the data folder: from then on the
    // user's settings, records and log live somewhere new, which is what they
    // need to know, and every later start behaves the same way, so a box on
    // each would only teach them to click it away. Deleting the data folder's
    // config.ini makes it anew and tells them again.
    return {true, true, FolderNotice::MovedToDataFolder};
}

bool IsFolderWritable(const std::wstring& dir) {
    if (dir.empty()) return false;
    // A name no other process probing at the same moment can pick.
    const std::wstring path = ExtendedWidePath(dir + L"~write-test-" + std::to_wstring(GetCurrentProcessId()) +
                                               L"-" + std::to_wstring(GetTickCount()) + L".tmp");
    {
        wingui::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                              FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN, nullptr));
        if (!file) return false;
    }
    // A folder that takes new files but lets none be removed cannot take the
    // settings file's replacement either.
    return DeleteFileW(path.c_str()) != FALSE;
}

namespace {

std::wstring EnvironmentValue(const wchar_t* name) {
    DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) return std::wstring();
    std::wstring value(needed, L'\0');
    DWORD got = GetEnvironmentVariableW(name, &value[0], needed);
    value.resize(got < needed ? got : 0);
    return value;
}

bool IsFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(ExtendedWidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeFolder(const std::wstring& dir) {
    const int made = SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
    if (made == ERROR_SUCCESS) return true;
    const DWORD attributes = GetFileAttributesW(dir.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The installation's config.ini (its servers, the game path already chosen)
// becomes the data folder's, whole or not at all: a copy cut short would
// count as the data folder's own from then on.
bool SeedConfig(const std::wstring& installed, const std::wstring& target) {
    const std::wstring staged = ExtendedWidePath(target + L".new");
    if (!CopyFileW(ExtendedWidePath(installed).c_str(), staged.c_str(), FALSE)) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
        // Nothing to keep: an empty file still marks the folder as set up.
        wingui::UniqueHandle empty(CreateFileW(staged.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!empty) return false;
    }
    // A copy takes the attributes along, and a read-only installation may well
    // have a read-only config.ini: its copy must take the player's writes.
    SetFileAttributesW(staged.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (MoveFileExW(staged.c_str(), ExtendedWidePath(target).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    DeleteFileW(staged.c_str());
    return false;
}

}  // namespace

std::wstring PerUserDataFolder() {
    // The environment first: it is the %LOCALAPPDATA% the user reads about,
    // and what a redirected profile sets.
    std::wstring base = EnvironmentValue(L"LOCALAPPDATA");
    if (base.empty()) {
        PWSTR known = nullptr;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known))) base = known;
        CoTaskMemFree(known);
    }
    if (base.empty()) return std::wstring();
    if (base.back() != L'\\') base += L'\\';
    return base + L"SunvalePlayer\\";
}

SettledFolders SettleFolders(const std::wstring& modulePath) {
    const AppPaths installed = AppPaths::FromModulePath(modulePath);
    SettledFolders settled = {installed, FolderNotice::None, std::wstring()};
    const bool programWritable = IsFolderWritable(installed.configDir);
    bool dataWritable = false;
    bool dataHasConfig = false;
    AppPaths data;
    if (!programWritable) {
        settled.dataDir = PerUserDataFolder();
        data = AppPaths::WithDataFolder(modulePath, settled.dataDir);
        dataWritable = !settled.dataDir.empty() && MakeFolder(settled.dataDir) &&
                       IsFolderWritable(settled.dataDir);
        dataHasConfig = dataWritable && IsFile(data.ConfigIni());
    }
    FolderPlan plan = PlanFolders(programWritable, dataWritable, dataHasConfig);
    if (plan.seedConfig && !SeedConfig(installed.ConfigIni(), data.ConfigIni()))
        plan = PlanFolders(false, false, false);
    if (plan.useDataFolder) settled.paths = data;
    settled.notice = plan.notice;
    return settled;
}

std::wstring FolderNoticeText(const SettledFolders& folders) {
    const std::wstring& program = folders.paths.installConfigDir;
    const std::wstring remedy = L"请用安装程序为当前用户重新安装（不需要管理员权限），或给程序文件夹写入权限。";
    switch (folders.notice) {
    case FolderNotice::MovedToDataFolder:
        return L"无法写入程序文件夹：\r\n" + program +
               L"\r\n\r\n播放器的设置、日志、录像和解说声音从现在起存放在：\r\n" + folders.dataDir +
               L"\r\n原有设置已复制过去。\r\n\r\n如要存回程序文件夹，" + remedy;
    case FolderNotice::NothingWritable:
        return L"无法写入程序文件夹：\r\n" + program + L"\r\n也无法写入数据文件夹：\r\n" +
               (folders.dataDir.empty() ? std::wstring(L"（系统没有给出 %LOCALAPPDATA%）") : folders.dataDir) +
               L"\r\n\r\n设置、日志和录像都无法保存，录像也无法播放。\r\n" + remedy;
    case FolderNotice::None:
        break;
    }
    return std::wstring();
}

}  // namespace sunvale
