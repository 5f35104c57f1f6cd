/*
 * UTF-16 file, window and process helpers, and two fixtures that build throw-away installs in the
 * temp folder. WideGameFolder copies the game binary in and finds its processes by comparing full
 * image paths; WidePlayerInstall copies the player, writes config.ini in GBK and tracks the
 * players it starts in parallel handle and pid vectors. Window lookups go through EnumWindows
 * callbacks that fill a search struct and stop at the first match, polled through WaitFor. Both
 * destructors end their processes before RemoveTree, since a running program's file cannot be
 * deleted.
 */
#include "tests/support/wide_install.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstdlib>

#include "player/res/resource.h"
#include "tests/support/files.h"
#include "tests/support/player_harness.h"
#include "tests/support/wait_for.h"
#include "updater/file_digest.h"
#include "wingui/text.h"

namespace testsupport {

namespace {

// The name is unique per process and call through the process id and a static counter; if a folder
// of that name is left from an earlier run with the same id, CreateDirectoryW fails and the old
// folder is reused.
std::wstring NewTempFolder(const wchar_t* stem) {
    wchar_t temp[MAX_PATH] = {0};
    GetTempPathW(MAX_PATH, temp);
    static int counter = 0;
    std::wstring dir = std::wstring(temp) + stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                       std::to_wstring(++counter) + L"\\";
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir;
}

// Empty when the process cannot be opened or queried, for instance once it has ended; size comes
// back as the characters written.
std::wstring ProcessImagePathW(DWORD pid) {
    wingui::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return std::wstring();
    wchar_t path[MAX_PATH] = {0};
    DWORD size = MAX_PATH;
    if (!QueryFullProcessImageNameW(process.Get(), 0, path, &size)) return std::wstring();
    return std::wstring(path, size);
}

struct WindowSearch {
    DWORD pid;
    const wchar_t* className;
    const wchar_t* caption;
    HWND found;
};

// Returning FALSE stops EnumWindows at the first visible top-level window of the process that
// passes the optional class and caption tests; a class name longer than 63 characters is truncated
// by the buffer and so never matches.
BOOL CALLBACK VisitWindow(HWND hwnd, LPARAM param) {
    auto* s = reinterpret_cast<WindowSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != s->pid || !IsWindowVisible(hwnd)) return TRUE;
    if (s->className) {
        wchar_t cls[64] = {0};
        GetClassNameW(hwnd, cls, 64);
        if (lstrcmpW(cls, s->className) != 0) return TRUE;
    }
    if (s->caption && WindowTextW(hwnd) != s->caption) return TRUE;
    s->found = hwnd;
    return FALSE;
}

struct GameWindowSearch {
    std::vector<DWORD> pids;
    HWND found;
};

// Matches only visible WSGame windows owned by one of the listed processes; with an empty list
// nothing matches.
BOOL CALLBACK VisitGameWindow(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<GameWindowSearch*>(param);
    wchar_t cls[32] = {0};
    GetClassNameW(hwnd, cls, 32);
    if (lstrcmpW(cls, L"WSGame") != 0 || !IsWindowVisible(hwnd)) return TRUE;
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

struct MainWindowSearch {
    DWORD pid;
    HWND found;
};

// The main dialog is recognised by its IDC_LINK_HOME child, so a changed caption or class does not
// hide it.
BOOL CALLBACK VisitMainWindow(HWND hwnd, LPARAM param) {
    auto* s = reinterpret_cast<MainWindowSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != s->pid || !IsWindowVisible(hwnd) || !GetDlgItem(hwnd, IDC_LINK_HOME)) return TRUE;
    s->found = hwnd;
    return FALSE;
}

}  // namespace

std::wstring WidenAscii(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Only prefixes Z: and turns slashes into backslashes: /tmp/a becomes Z:\tmp\a.
std::wstring UnixToDosW(const std::wstring& unixPath) {
    std::wstring dos = L"Z:" + unixPath;
    std::replace(dos.begin(), dos.end(), L'/', L'\\');
    return dos;
}

// Read, write and delete sharing let a file another process still holds open be read; a missing or
// unopenable file reads as empty, the same as an empty file.
std::string ReadFileBytes(const std::wstring& path) {
    wingui::UniqueHandle f(CreateFileW(path.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
    if (!f) return std::string();
    std::string out;
    char buf[65536];
    DWORD n = 0;
    while (ReadFile(f.Get(), buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    return out;
}

// CREATE_ALWAYS truncates an existing file; success needs every byte written by the one WriteFile
// call.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    wingui::UniqueHandle f(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD n = 0;
    return f && WriteFile(f.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
           n == bytes.size();
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Each prefix that ends at a backslash is created in turn, so C:\a\b\f.txt makes C:\a and then
// C:\a\b; their failures are ignored and only the final write decides the result.
bool WriteFileMakingFolders(const std::wstring& path, const std::string& bytes) {
    // Past the drive's own backslash; folders already there are left as they are.
    for (size_t slash = path.find(L'\\', 3); slash != std::wstring::npos; slash = path.find(L'\\', slash + 1))
        CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
    return WriteFileBytes(path, bytes);
}

// dir must end in a backslash; read-only is cleared before each delete, subfolders are emptied
// recursively, and the inner scope closes the search handle before the folder itself is removed.
void RemoveTree(const std::wstring& dir) {
    WIN32_FIND_DATAW fd;
    {
        wingui::FindHandle search(FindFirstFileW((dir + L"*").c_str(), &fd));
        if (search) {
            do {
                std::wstring name = fd.cFileName;
                if (name == L"." || name == L"..") continue;
                std::wstring path = dir + name;
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    RemoveTree(path + L"\\");
                } else {
                    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileW(path.c_str());
                }
            } while (FindNextFileW(search.Get(), &fd));
        }
    }
    RemoveDirectoryW(dir.c_str());
}

// The buffer holds the length plus the terminator and is then cut to what GetWindowTextW copied,
// which is shorter if the text shrank in between.
std::wstring WindowTextW(HWND hwnd) {
    int n = GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hwnd, &text[0], n + 1)));
    return text;
}

// Texts longer than 4095 characters come back truncated.
std::wstring ItemTextW(HWND dialog, int id) {
    wchar_t buf[4096] = {0};
    GetDlgItemTextW(dialog, id, buf, 4096);
    return buf;
}

HWND FindProcessWindowW(DWORD pid, const wchar_t* className, const wchar_t* caption) {
    WindowSearch s = {pid, className, caption, nullptr};
    EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// Processes that cannot be opened are skipped; each terminated one gets up to 10 s to end before
// the next is looked at.
void EndAllNamed(const std::wstring& exeName) {
    wingui::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
        if (lstrcmpiW(entry.szExeFile, exeName.c_str()) != 0) continue;
        wingui::UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
        if (!process) continue;
        TerminateProcess(process.Get(), 1);
        WaitForSingleObject(process.Get(), 10000);
    }
}

WideGameFolder::WideGameFolder() : dir_(NewTempFolder(L"sunvale 游戏")) {
    // The L"" prefix joins the narrow build macro into a wide literal, so its characters are not
    // read in the test's code page.
    CopyFileW(UnixToDosW(L"" SUNVALE_GAME_BINARY).c_str(), GamePath().c_str(), FALSE);
    WriteFileBytes(dir_ + L"sunvale1.ini", "[Setting]\r\ndefaultstyle=3\r\n");
}

WideGameFolder::~WideGameFolder() {
    KillGames();
    RemoveTree(dir_);
}

// Both tests are needed: the name my.exe alone also matches games started from other folders, so
// the full image path must equal GamePath(); case is ignored in both.
std::vector<DWORD> WideGameFolder::GameProcesses() const {
    std::vector<DWORD> pids;
    wingui::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
        if (lstrcmpiW(entry.szExeFile, L"my.exe") == 0 &&
            lstrcmpiW(ProcessImagePathW(entry.th32ProcessID).c_str(), GamePath().c_str()) == 0)
            pids.push_back(entry.th32ProcessID);
    }
    return pids;
}

// The pid list is rebuilt on every poll so games started after the call are seen; pids in
// otherThan are left out, letting a test wait for a second game beside one already open. Null when
// the time runs out.
HWND WideGameFolder::WaitForGameWindow(int timeoutMs, const std::vector<DWORD>& otherThan) const {
    GameWindowSearch search = {{}, nullptr};
    WaitFor(
        [&] {
            search.pids.clear();
            for (DWORD pid : GameProcesses()) {
                bool other = true;
                for (DWORD old : otherThan) other = other && old != pid;
                if (other) search.pids.push_back(pid);
            }
            EnumWindows(VisitGameWindow, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        timeoutMs);
    return search.found;
}

// Waits up to 5 s for each terminated game so its file is free before the folder is removed.
void WideGameFolder::KillGames() const {
    for (DWORD pid : GameProcesses()) {
        wingui::UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
        if (!process) continue;
        TerminateProcess(process.Get(), 1);
        WaitForSingleObject(process.Get(), 5000);
    }
}

// Members are built in declaration order, so dir_ exists before ConfigDir() is used in the body;
// comments go to QuietCommentServer and updates to RefusingLoopbackUrl until a test changes them.
WidePlayerInstall::WidePlayerInstall(const std::wstring& gamePath)
    : dir_(NewTempFolder(L"sunvale 播放器")),
      gamePath_(gamePath),
      commentUrl_(QuietCommentServer().CommentUrl()),
      updateUrl_(RefusingLoopbackUrl()) {
    CreateDirectoryW(ConfigDir().c_str(), nullptr);
    CopyFileW(UnixToDosW(L"" SUNVALE_PLAYER_BINARY).c_str(), ModulePath().c_str(), FALSE);
    CopyFileW(UnixToDosW(L"" SUNVALE_SOURCE_DIR "/player/res/background.png").c_str(),
              (ConfigDir() + L"background.png").c_str(), FALSE);
    WriteConfig();
}

WidePlayerInstall::~WidePlayerInstall() {
    KillAll();
    RemoveTree(dir_);
}

// The whole file is rewritten on every change; the game path is converted to GBK, while the
// addresses are written as given.
void WidePlayerInstall::WriteConfig() const {
    // No test reaches for the build's default sound server: the tests cache silence.
    WriteFileBytes(ConfigDir() + L"config.ini",
                   "[WSGame]\r\npath=" + wingui::WideToGbk(gamePath_) + "\r\n[Servers]\r\nComment=" + commentUrl_ +
                       "\r\nUpdate=" + updateUrl_ + "\r\nSound=" + RefusingLoopbackUrl() + "\r\n");
}

void WidePlayerInstall::UseCommentService(const std::string& commentUrl) {
    commentUrl_ = commentUrl;
    WriteConfig();
}

void WidePlayerInstall::SetUpdateServer(const std::string& baseUrl) {
    updateUrl_ = baseUrl;
    WriteConfig();
}

bool WidePlayerInstall::InstallUpdater() const {
    return CopyFileW(UnixToDosW(L"" SUNVALE_UPDATER_BINARY).c_str(), UpdaterPath().c_str(), FALSE) != FALSE;
}

void WidePlayerInstall::CacheSilentCommentary(const std::string& recordText) const {
    size_t key = recordText.find("rounds=");
    int rounds = key == std::string::npos ? 30 : std::atoi(recordText.c_str() + key + 7);
    std::wstring dir = ConfigDir() + L"tempSoundFile\\" + WidenAscii(updater::Md5Hex(recordText)) + L"\\";
    // Round 0 before the first reading, and the round after the last fetched ahead.
    for (int round = 0; round <= rounds + 1; ++round) WriteFileMakingFolders(dir + std::to_wstring(round) + L".mp3", "");
}

// Runs with the install folder as working directory; the thread handle is closed at once, and the
// process handle is kept at the same index as its pid for WaitForExit and KillAll.
DWORD WidePlayerInstall::Start(const std::wstring& arguments) {
    std::wstring app = ModulePath();
    std::wstring line = L"\"" + app + L"\" " + arguments;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(app.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, dir_.c_str(), &si, &pi))
        return 0;
    CloseHandle(pi.hThread);
    processes_.emplace_back(pi.hProcess);
    pids_.push_back(pi.dwProcessId);
    return pi.dwProcessId;
}

// Only windows of pid count; null when the time runs out.
HWND WidePlayerInstall::WaitForMainWindow(DWORD pid, int timeoutMs) const {
    MainWindowSearch search = {pid, nullptr};
    WaitFor(
        [&] {
            EnumWindows(VisitMainWindow, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        timeoutMs);
    return search.found;
}

// Only players this install started can be waited on; any other pid returns true at once, as if it
// had ended.
bool WidePlayerInstall::WaitForExit(DWORD pid, int timeoutMs) const {
    for (size_t i = 0; i < pids_.size(); ++i)
        if (pids_[i] == pid)
            return WaitForSingleObject(processes_[i].Get(), static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
    return true;
}

// Only processes still running (a zero wait times out) are terminated; clearing processes_ closes
// the handles, and pids_ is cleared with it so the index pairing holds.
void WidePlayerInstall::KillAll() {
    for (auto& p : processes_) {
        if (WaitForSingleObject(p.Get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(p.Get(), 1);
            WaitForSingleObject(p.Get(), 5000);
        }
    }
    processes_.clear();
    pids_.clear();
}

}  // namespace testsupport
