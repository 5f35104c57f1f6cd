// Drives the real player from outside: a throw-away program folder, the player
// process started in it, its windows found and its files read.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/service_harness.h"
#include "tests/support/wait_for.h"
#include "wingui/handles.h"

namespace testsupport {

extern const char kPlayerCaption[];  // the main window's caption


// Where the players of tests not about comments send their comment requests:
// a server answering each with 404, which the player takes silently, so no
// test sees comments another left. Started on first use.
HostServer& QuietCommentServer();

// A program folder made for one test: the player binary, config\ with
// background.png and config.ini. Removed (with any player still running in it
// ended) when the object goes.
class PlayerInstall {
public:
    // gamePath: written as [WSGame] path (empty: none). config.ini names the
    // quiet comment server as [Servers] Comment.
    explicit PlayerInstall(const std::string& gamePath = "C:\\nowhere\\my.exe");
    ~PlayerInstall();
    PlayerInstall(const PlayerInstall&) = delete;
    PlayerInstall& operator=(const PlayerInstall&) = delete;

    const std::string& dir() const { return dir_; }
    std::string ConfigDir() const { return dir_ + "config\\"; }
    std::string ConfigIni() const { return ConfigDir() + "config.ini"; }
    std::string WorkSpace() const { return ConfigDir() + "WorkSpace\\"; }
    std::string LogFile() const { return ConfigDir() + " Log.txt"; }
    // The path the player sees as its own module.
    std::string ModulePath() const;
    std::string UpdaterPath() const { return dir_ + "Updater.exe"; }

    // [Servers] Update of config.ini. Until a test sets it, an installation
    // points at a loopback port nothing listens on, so the update check at
    // every start is refused at once.
    void SetUpdateServer(const std::string& baseUrl);
    // Puts the updater beside the player.
    bool InstallUpdater();
    // Points the player at this comment service ([Servers] Comment).
    void UseCommentService(const std::string& commentUrl) const;

    // Starts the player with this command line after the quoted module path
    // ("" gives the form of a plain start from the shell: the quoted path and
    // one blank). Returns the process id, 0 on failure.
    DWORD Start(const std::string& arguments = "");
    // Starts it with exactly this command line, in workingDir ("" for the
    // installation folder).
    DWORD StartWithCommandLine(const std::string& commandLine, const std::string& workingDir = "");
    // The same in UTF-16, for paths that no ANSI code page holds.
    DWORD StartWithCommandLine(const std::wstring& commandLine);
    // The main window of the process, once it is visible; null after the time.
    HWND WaitForMainWindow(DWORD pid, int timeoutMs = 60000) const;
    // True when the process ended within the time.
    bool WaitForExit(DWORD pid, int timeoutMs) const;
    // The exit code of an ended player (STILL_ACTIVE while it runs).
    DWORD ExitCode(DWORD pid) const;
    void KillAll();

private:
    // Keeps a started process; 0 when it did not start.
    DWORD Adopt(const PROCESS_INFORMATION& pi);
    std::string dir_;
    std::vector<wingui::UniqueHandle> processes_;
    std::vector<DWORD> pids_;
};

// The top-level visible window of `pid` whose class and caption match (either
// may be null to accept any).
HWND FindProcessWindow(DWORD pid, const char* className, const char* caption);

// "http://127.0.0.1:<port>" with a port nothing listens on, held for the whole
// test program so that no server started meanwhile can take it.
std::string RefusingLoopbackUrl();

// Clicks at a client point of a window (a posted button-down and button-up).
void ClickClient(HWND hwnd, int x, int y);

}  // namespace testsupport
