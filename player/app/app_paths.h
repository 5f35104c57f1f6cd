// The folders of an installation, all built from the executable's own path and
// held with a trailing backslash.
#pragma once
#include <string>

namespace sunvale {

struct AppPaths {
    std::string modulePath;    // full path of the executable
    std::string appDir;        // its folder
    std::string configDir;     // appDir + "config\"
    std::string workSpaceDir;  // configDir + "WorkSpace\"

    static AppPaths FromModulePath(const std::string& modulePath);
    static AppPaths ForThisProcess();

    std::string ConfigIni() const { return configDir + "config.ini"; }
    std::string LogFile() const { return configDir + " Log.txt"; }
    std::string TempRecordDir() const { return configDir + "tempRecordFile\\"; }
    std::string TempSoundDir() const { return configDir + "tempSoundFile\\"; }
};

std::string ModuleFileName();
// The executable's file name without its extension: names the instance semaphore
// and the main window's property.
std::string ApplicationName(const std::string& modulePath);

}  // namespace sunvale
