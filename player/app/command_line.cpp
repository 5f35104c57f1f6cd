#include "player/app/command_line.h"

namespace sunvale {

std::string QuotedModulePath(const std::string& modulePath) {
    return "\"" + modulePath + "\" ";
}

namespace {

// What follows the program token: a quoted path runs to its closing quote,
// an unquoted one to the first blank.
std::string AfterProgramToken(const std::string& commandLine) {
    size_t end;
    if (!commandLine.empty() && commandLine[0] == '"') {
        end = commandLine.find('"', 1);
        end = (end == std::string::npos) ? commandLine.size() : end + 1;
    } else {
        end = commandLine.find_first_of(" \t");
        if (end == std::string::npos) end = commandLine.size();
    }
    return commandLine.substr(end);
}

}  // namespace

bool CommandLineNamesRecord(const std::string& commandLine, const std::string& modulePath) {
    if (commandLine == QuotedModulePath(modulePath)) return false;
    return AfterProgramToken(commandLine).find_first_not_of(" \t") != std::string::npos;
}

std::string ExtractRecordPath(const std::string& commandLine) {
    size_t last = commandLine.rfind('"');
    std::string before = (last == std::string::npos) ? std::string() : commandLine.substr(0, last);
    size_t open = before.rfind('"');
    return (open == std::string::npos) ? before : before.substr(open + 1);
}

std::string BootFromCmdValue(const std::string& commandLine) {
    return "\"" + commandLine + "\"";
}

}  // namespace sunvale
