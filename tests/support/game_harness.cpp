/*
 * Sets up and tears down one test's game folder. The constructor makes a unique temporary folder,
 * copies the game binary in when asked, writes sunvale1.ini, and points the journal environment
 * variable at journal.txt in that folder until the object goes. Games are found by taking a
 * process snapshot and keeping each my.exe whose full image path is this folder's GamePath. The
 * window search polls those processes for a visible WSGame window. The destructor ends the games
 * before deleting the folder.
 */
#include "tests/support/game_harness.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>

#include "tests/support/files.h"
#include "tests/support/player_harness.h"
#include "wingui/handles.h"

namespace testsupport {

namespace {

const char kJournalVariable[] = "SUNVALE_GAME_JOURNAL";

std::string NewFolder() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // The process id plus this counter keeps names apart across processes and calls; e.g. pid
    // 4120's second folder is "sunvale 游戏-4120-2\".
    static int counter = 0;
    char name[64];
    // A blank and Chinese text, as in a real installation's path.
    snprintf(name, sizeof name, "sunvale 游戏-%lu-%d\\",
             static_cast<unsigned long>(GetCurrentProcessId()), ++counter);
    std::string dir = std::string(temp) + name;
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

struct GameWindowSearch {
    std::vector<DWORD> pids;
    HWND found;
};

BOOL CALLBACK VisitGameWindow(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<GameWindowSearch*>(param);
    char cls[32] = {0};
    GetClassNameA(hwnd, cls, sizeof cls);
    // Returning TRUE goes on to the next window; FALSE, below, stops the enumeration at the first
    // match.
    if (lstrcmpA(cls, "WSGame") != 0 || !IsWindowVisible(hwnd)) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    for (DWORD game : search->pids) {
        if (game == pid) {
            search->found = hwnd;
            return FALSE;
        }
    }
    return TRUE;
}

}  // namespace

std::string ProcessImagePath(DWORD pid) {
    wingui::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return std::string();
    char path[MAX_PATH] = {0};
    DWORD size = MAX_PATH;
    if (!QueryFullProcessImageNameA(process.Get(), 0, path, &size)) return std::string();
    // On success `size` holds the characters written, without the terminating null.
    return std::string(path, size);
}

std::string ProcessModulePath(DWORD pid) {
    wingui::UniqueHandle process(
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!process) return std::string();
    char path[MAX_PATH] = {0};
    // A failed call returns 0, so the result is then empty.
    DWORD n = GetModuleFileNameExA(process.Get(), nullptr, path, MAX_PATH);
    return std::string(path, n);
}

ScopedEnvironment::ScopedEnvironment(const std::string& name, const std::string& value)
    : name_(name) {
    char buffer[2048];
    DWORD n = GetEnvironmentVariableA(name.c_str(), buffer, sizeof buffer);
    // When the value is too long, n is the size needed, at least sizeof buffer; it then counts as
    // absent, and the destructor deletes the variable.
    hadValue_ = n > 0 && n < sizeof buffer;
    if (hadValue_) previous_.assign(buffer, n);
    SetEnvironmentVariableA(name.c_str(), value.c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
    SetEnvironmentVariableA(name_.c_str(), hadValue_ ? previous_.c_str() : nullptr);
}

GameFolder::GameFolder(bool withGame, const std::string& style)
    : dir_(NewFolder()), journal_(kJournalVariable, dir_ + "journal.txt") {
    if (withGame) CopyFileA(UnixToDos(SUNVALE_GAME_BINARY).c_str(), GamePath().c_str(), FALSE);
    WriteFileBytes(StyleFile(), "[Setting]\r\ndefaultstyle=" + style + "\r\n");
}

GameFolder::~GameFolder() {
    KillGames();
    RemoveTree(dir_);
}

std::string GameFolder::Style() const {
    char value[32] = {0};
    // Values longer than 31 characters come back cut short.
    GetPrivateProfileStringA("Setting", "defaultstyle", "<none>", value, sizeof value,
                             StyleFile().c_str());
    return value;
}

std::vector<std::string> GameFolder::Journal() const {
    std::vector<std::string> lines;
    std::string text = ReadFileBytes(JournalPath());
    size_t begin = 0;
    // Text after the last newline is not returned; e.g. "a\nb" gives only "a".
    for (size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin));
    return lines;
}

std::vector<std::string> GameFolder::JournalLines(const std::string& prefix) const {
    std::vector<std::string> matching;
    for (const std::string& line : Journal())
        if (line.compare(0, prefix.size(), prefix) == 0) matching.push_back(line);
    return matching;
}

bool GameFolder::WaitForJournalLines(const std::string& prefix, size_t count,
                                     int timeoutMs) const {
    return WaitFor([&] { return JournalLines(prefix).size() >= count; }, timeoutMs);
}

std::vector<DWORD> GameFolder::GameProcesses() const {
    std::vector<DWORD> pids;
    wingui::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return pids;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.Get(), &entry); more;
         more = Process32Next(snapshot.Get(), &entry)) {
        // The cheap name check comes first. The path comparison then leaves out my.exe copies
        // running from other tests' folders.
        if (lstrcmpiA(entry.szExeFile, "my.exe") == 0 &&
            lstrcmpiA(ProcessImagePath(entry.th32ProcessID).c_str(), GamePath().c_str()) == 0)
            pids.push_back(entry.th32ProcessID);
    }
    return pids;
}

HWND GameFolder::WaitForGameWindow(int timeoutMs) const {
    GameWindowSearch search = {{}, nullptr};
    WaitFor(
        [&] {
            // The process list is taken again on each poll, since the game may start after the
            // wait begins.
            search.pids = GameProcesses();
            EnumWindows(VisitGameWindow, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        timeoutMs);
    return search.found;
}

void GameFolder::KillGames() const {
    for (DWORD pid : GameProcesses()) {
        wingui::UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
        if (!process) continue;
        TerminateProcess(process.Get(), 1);
        // Waits up to 5 seconds for the process to end, so RemoveTree can then delete its program
        // file.
        WaitForSingleObject(process.Get(), 5000);
    }
}

}  // namespace testsupport
