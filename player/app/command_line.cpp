#include "player/app/command_line.h"

namespace sunvale {

std::wstring QuotedModulePath(const std::wstring& modulePath) {
    return L"\"" + modulePath + L"\" ";
}

namespace {

// What follows the program token: a quoted path runs to its closing quote,
// an unquoted one to the first blank.
std::wstring AfterProgramToken(const std::wstring& commandLine) {
    size_t end;
    if (!commandLine.empty() && commandLine[0] == L'"') {
        end = commandLine.find(L'"', 1);
        end = (end == std::wstring::npos) ? commandLine.size() : end + 1;
    } else {
        end = commandLine.find_first_of(L" \t");
        if (end == std::wstring::npos) end = commandLine.size();
    }
    return commandLine.substr(end);
}

}  // namespace

bool CommandLineNamesRecord(const std::wstring& commandLine, const std::wstring& modulePath) {
    if (commandLine == QuotedModulePath(modulePath)) return false;
    return AfterProgramToken(commandLine).find_first_not_of(L" \t") != std::wstring::npos;
}

std::wstring ExtractRecordPath(const std::wstring& commandLine) {
    // A record dropped on the icon or typed at a console comes without quotes
    // when its path has no blank: then everything after the program is the path.
    const std::wstring rest = AfterProgramToken(commandLine);
    if (rest.find(L'"') == std::wstring::npos) {
        const size_t first = rest.find_first_not_of(L" \t");
        if (first == std::wstring::npos) return std::wstring();
        return rest.substr(first, rest.find_last_not_of(L" \t") + 1 - first);
    }
    size_t last = commandLine.rfind(L'"');
    std::wstring before = (last == std::wstring::npos) ? std::wstring() : commandLine.substr(0, last);
    size_t open = before.rfind(L'"');
    return (open == std::wstring::npos) ? before : before.substr(open + 1);
}

bool IsFullyQualifiedPath(const std::wstring& path) {
    const bool driveRoot = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
    const bool unc = path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\';
    return driveRoot || unc;
}

std::wstring RecordCommandLine(const std::wstring& modulePath, const std::wstring& recordPath) {
    return L"\"" + modulePath + L"\"  \"" + recordPath + L"\"";
}

}  // namespace sunvale
