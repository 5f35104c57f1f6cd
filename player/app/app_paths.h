// The folders of an installation, all built from the executable's own path and
// held with a trailing backslash.
#pragma once
#include <string>

namespace sunvale {

struct AppPaths {
    std::wstring modulePath;    // full path of the executable
    std::wstring appDir;        // its folder
    std::wstring configDir;     // appDir + "config\"
    std::wstring workSpaceDir;  // configDir + "WorkSpace\"

    static AppPaths FromModulePath(const std::wstring& modulePath);
    static AppPaths ForThisProcess();

    std::wstring ConfigIni() const { return configDir + L"config.ini"; }
    std::wstring LogFile() const { return configDir + L" Log.txt"; }
    std::wstring TempRecordDir() const { return configDir + L"tempRecordFile\\"; }
    std::wstring TempSoundDir() const { return configDir + L"tempSoundFile\\"; }
};

// Whole, however long the installation's path is.
std::wstring ModuleFileName();
// The executable's file name without its extension: names the instance semaphore
// and the main window's property.
std::wstring ApplicationName(const std::wstring& modulePath);

}  // namespace sunvale
