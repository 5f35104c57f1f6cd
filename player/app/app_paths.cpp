#include "player/app/app_paths.h"

#include <windows.h>

namespace sunvale {

AppPaths AppPaths::FromModulePath(const std::string& modulePath) {
    AppPaths p;
    p.modulePath = modulePath;
    size_t slash = modulePath.find_last_of('\\');
    p.appDir = (slash == std::string::npos) ? std::string() : modulePath.substr(0, slash + 1);
    p.configDir = p.appDir + "config\\";
    p.workSpaceDir = p.configDir + "WorkSpace\\";
    return p;
}

AppPaths AppPaths::ForThisProcess() { return FromModulePath(ModuleFileName()); }

std::string ModuleFileName() {
    char path[MAX_PATH + 1] = {0};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

std::string ApplicationName(const std::string& modulePath) {
    size_t slash = modulePath.find_last_of('\\');
    std::string name = (slash == std::string::npos) ? modulePath : modulePath.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    return (dot == std::string::npos) ? name : name.substr(0, dot);
}

}  // namespace sunvale
