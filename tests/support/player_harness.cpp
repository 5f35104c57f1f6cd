// Sockets first: windows.h would bring in the old socket header.
#include <winsock2.h>

#include "tests/support/player_harness.h"

#include "tests/support/refusing_port.h"

#include <cstdio>

#include "player/settings/config.h"
#include "wingui/profile_text.h"
#include "wingui/text.h"

using namespace sunvale;
#include "tests/support/files.h"

namespace testsupport {

// Matched exactly by WaitForMainWindow against the main window's caption.
const char kPlayerCaption[] = "ReelmaxSunvale播放器";

namespace {

// The player binary is copied under this name, so the module path it sees contains characters
// outside ASCII.
const char kPlayerName[] = "Sunvale播放器Tarvo版";

bool CopyBinary(const std::string& from, const std::string& to) {
    return CopyFileA(from.c_str(), to.c_str(), FALSE) != FALSE;
}

struct WindowSearch {
    DWORD pid;
    const char* className;
    const char* caption;
    HWND found;
};

// Stops enumeration at the first visible top-level window of the process whose class and caption
// both match exactly; a null filter passes anything. Names longer than the 255-character buffer
// are compared truncated.
BOOL CALLBACK VisitWindow(HWND hwnd, LPARAM param) {
    auto* s = reinterpret_cast<WindowSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != s->pid || !IsWindowVisible(hwnd)) return TRUE;
    char buf[256] = {0};
    if (s->className) {
        GetClassNameA(hwnd, buf, sizeof buf);
        if (lstrcmpA(buf, s->className) != 0) return TRUE;
    }
    if (s->caption) {
        GetWindowTextA(hwnd, buf, sizeof buf);
        if (lstrcmpA(buf, s->caption) != 0) return TRUE;
    }
    s->found = hwnd;
    return FALSE;
}

// Wine now and then fails to create a new process at all, before any code of
// the program could run: the start is tried again and the failure said on
// stderr. A program that cannot start fails every try.
template <typename CreateFn>
PROCESS_INFORMATION StartProcess(CreateFn create) {
    // pi is cleared after each failure, so a failed result carries a null hProcess, which Adopt
    // turns into process id 0.
    PROCESS_INFORMATION pi = {};
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (create(pi)) return pi;
        fprintf(stderr, "harness: the player did not start (error %lu, attempt %d of 3)\n",
                static_cast<unsigned long>(GetLastError()), attempt);
        pi = {};
        // There is no pause after the last try.
        if (attempt < 3) Sleep(200);
    }
    return pi;
}

}  // namespace

// The folder name joins the test process's id with a per-process counter, so concurrent test
// programs, and several installs in one program, each get their own folder. Example: process
// 4242's second install ends in "-4242-2\".
PlayerInstall::PlayerInstall(const std::string& gamePath) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    static int counter = 0;
    char name[64];
    // The program folder of a Chinese installation, with a blank in it.
    snprintf(name, sizeof name, "sunvale 播放器-%lu-%d\\", static_cast<unsigned long>(GetCurrentProcessId()),
             ++counter);
    dir_ = std::string(temp) + name;
    CreateDirectoryA(dir_.c_str(), nullptr);
    CreateDirectoryA(ConfigDir().c_str(), nullptr);
    CopyBinary(UnixToDos(SUNVALE_PLAYER_BINARY), ModulePath());
    CopyBinary(UnixToDos(SUNVALE_SOURCE_DIR "/player/res/background.png"),
               ConfigDir() + "background.png");
    // Paths are converted from GBK to UTF-16 for the profile writer, so gamePath must be
    // GBK-encoded.
    if (!gamePath.empty()) sunvale::WriteGamePath(wingui::GbkToWide(ConfigIni()), wingui::GbkToWide(gamePath));
    UseCommentService(QuietCommentServer().CommentUrl());
    SetUpdateServer(RefusingLoopbackUrl());
    // No test reaches for the build's default sound server: tests of the
    // commentary point the player at their own, the others cache silence.
    wingui::WriteProfileValue(wingui::GbkToWide(ConfigIni()), L"Servers", L"Sound", wingui::GbkToWide(RefusingLoopbackUrl()));
}

// The function-local statics build and start the server once, on first call, and keep it until the
// program ends.
HostServer& QuietCommentServer() {
    static HostServer server(HostServer::Kind::FaultServer);
    static bool started = server.Start();
    (void)started;
    return server;
}

void PlayerInstall::UseCommentService(const std::string& commentUrl) const {
    wingui::WriteProfileValue(wingui::GbkToWide(ConfigIni()), L"Servers", L"Comment", wingui::GbkToWide(commentUrl));
}

void PlayerInstall::SetUpdateServer(const std::string& baseUrl) {
    wingui::WriteProfileValue(wingui::GbkToWide(ConfigIni()), L"Servers", L"Update", wingui::GbkToWide(baseUrl));
}

bool PlayerInstall::InstallUpdater() {
    return CopyBinary(UnixToDos(SUNVALE_UPDATER_BINARY), UpdaterPath());
}

// Processes are ended before the folder is removed, since Windows does not delete the file of a
// running program.
PlayerInstall::~PlayerInstall() {
    KillAll();
    RemoveTree(dir_);
}

std::string PlayerInstall::ModulePath() const { return dir_ + kPlayerName + ".exe"; }

// With empty arguments the command line is the quoted path followed by one blank.
DWORD PlayerInstall::Start(const std::string& arguments) {
    return StartWithCommandLine("\"" + ModulePath() + "\" " + arguments);
}

// line is a mutable copy because CreateProcess may write into its command-line argument. Because
// the module is named explicitly, the first token of commandLine does not choose the program. Each
// retry reuses the same startup info, line and folder.
DWORD PlayerInstall::StartWithCommandLine(const std::string& commandLine, const std::string& workingDir) {
    std::string app = ModulePath();
    std::string line = commandLine;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    return Adopt(StartProcess([&](PROCESS_INFORMATION& pi) {
        return CreateProcessA(app.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                              workingDir.empty() ? dir_.c_str() : workingDir.c_str(), &si, &pi) != FALSE;
    }));
}

// This form always runs in the installation folder.
DWORD PlayerInstall::StartWithCommandLine(const std::wstring& commandLine) {
    std::wstring app = wingui::GbkToWide(ModulePath());
    std::wstring line = commandLine;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    const std::wstring folder = wingui::GbkToWide(dir_);
    return Adopt(StartProcess([&](PROCESS_INFORMATION& pi) {
        return CreateProcessW(app.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si,
                              &pi) != FALSE;
    }));
}

// The thread handle is closed at once. The process handle goes into processes_ at the same index
// as its id in pids_, and WaitForExit and ExitCode rely on that pairing.
DWORD PlayerInstall::Adopt(const PROCESS_INFORMATION& pi) {
    if (!pi.hProcess) return 0;
    CloseHandle(pi.hThread);
    processes_.emplace_back(pi.hProcess);
    pids_.push_back(pi.dwProcessId);
    return pi.dwProcessId;
}

// Polls with WaitFor; stays null when no matching window appeared within the time.
HWND PlayerInstall::WaitForMainWindow(DWORD pid, int timeoutMs) const {
    HWND found = nullptr;
    WaitFor([&] { return (found = FindProcessWindow(pid, "#32770", kPlayerCaption)) != nullptr; },
            timeoutMs);
    return found;
}

// A process id this install did not start counts as already ended.
bool PlayerInstall::WaitForExit(DWORD pid, int timeoutMs) const {
    for (size_t i = 0; i < pids_.size(); ++i)
        if (pids_[i] == pid)
            return WaitForSingleObject(processes_[i].Get(), static_cast<DWORD>(timeoutMs)) ==
                   WAIT_OBJECT_0;
    return true;
}

// For an unknown process id STILL_ACTIVE is returned, the same as for a running one.
DWORD PlayerInstall::ExitCode(DWORD pid) const {
    DWORD code = STILL_ACTIVE;
    for (size_t i = 0; i < pids_.size(); ++i)
        if (pids_[i] == pid) GetExitCodeProcess(processes_[i].Get(), &code);
    return code;
}

// Only processes still running are terminated, with exit code 1, and each is then given up to 5
// seconds to end. Both lists are emptied, so earlier ids become unknown to WaitForExit and
// ExitCode.
void PlayerInstall::KillAll() {
    for (auto& p : processes_) {
        if (WaitForSingleObject(p.Get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(p.Get(), 1);
            WaitForSingleObject(p.Get(), 5000);
        }
    }
    processes_.clear();
    pids_.clear();
}

HWND FindProcessWindow(DWORD pid, const char* className, const char* caption) {
    WindowSearch s = {pid, className, caption, nullptr};
    EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

std::string RefusingLoopbackUrl() { return "http://127.0.0.1:" + std::to_string(RefusingLoopbackPort()); }

// Coordinates are client-relative. The button-up carries no key flags because the button is by
// then released. Both messages are posted, so the call returns before the window handles them.
void ClickClient(HWND hwnd, int x, int y) {
    PostMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageA(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

}  // namespace testsupport
