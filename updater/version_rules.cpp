#include "updater/version_rules.h"

#include <cstdlib>

namespace updater {

double VersionValue(const std::string& text) { return std::atof(text.c_str()); }

bool IsNewerVersion(const std::string& serverVersion, const std::string& currentVersion) {
    return VersionValue(serverVersion) - VersionValue(currentVersion) > 1e-7;
}

UpdaterArguments ReadArguments(const std::vector<std::string>& args) {
    UpdaterArguments result;
    if (args.empty() || VersionValue(args[0]) <= 1e-7) return result;
    result.currentVersion = args[0];
    if (args.size() > 1) result.serverVersion = args[1];
    result.startAtOnce = true;
    return result;
}

}  // namespace updater
