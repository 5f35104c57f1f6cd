// The player's folders, held with a trailing backslash: the installation's,
// built from the executable's own path, and where this run writes (the
// installation's config folder, or the per-user data folder when that one
// cannot be written; player/app/data_folder.h makes the choice).
#pragma once
#include <string>

namespace sunvale {

struct AppPaths {
    std::wstring modulePath;    // full path of the executable
    std::wstring appDir;        // its folder
    std::wstring configDir;     // where the player writes: appDir + "config\", or the data folder
    std::wstring workSpaceDir;  // configDir + "WorkSpace\"
    std::wstring installConfigDir;  // appDir + "config\": what the installation brings, only read

    // The installation writing to its own config folder.
    static AppPaths FromModulePath(const std::wstring& modulePath);
    // The installation writing to the per-user folder `dataDir`.
    static AppPaths WithDataFolder(const std::wstring& modulePath, const std::wstring& dataDir);
    // The folders this run uses, chosen as player/app/data_folder.h says.
    static AppPaths ForThisProcess();

    std::wstring ConfigIni() const { return configDir + L"config.ini"; }
    std::wstring LogFile() const { return configDir + L" Log.txt"; }
    std::wstring TempRecordDir() const { return configDir + L"tempRecordFile\\"; }
    std::wstring TempSoundDir() const { return configDir + L"tempSoundFile\\"; }
    std::wstring BackgroundFile() const { return installConfigDir + L"background.png"; }
};

// Whole, however long the installation's path is.
std::wstring ModuleFileName();
// The executable's file name without its extension: names the instance semaphore
// and the main window's property.
std::wstring ApplicationName(const std::wstring& modulePath);

}  // namespace sunvale
