// The stand-in game installed for one test: a throw-away game folder with
// my.exe and sunvale1.ini, the game's journal, and the games started from it,
// found by process and ended with the folder.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

// Sets an environment variable of this process (and so of every program the
// player starts from it) and puts the earlier value back when it goes.
class ScopedEnvironment {
public:
    ScopedEnvironment(const std::string& name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::string previous_;
    bool hadValue_ = false;
};

// The full path of the program a process runs; empty when it cannot be read.
std::string ProcessImagePath(DWORD pid);
// The path of a process's main module, as the process itself reports it.
std::string ProcessModulePath(DWORD pid);

class GameFolder {
public:
    // withGame: copy my.exe in (false leaves the folder without its game).
    // style: the [Setting] defaultstyle value of sunvale1.ini.
    explicit GameFolder(bool withGame = true, const std::string& style = "3");
    // Ends every game started from this folder, then removes the folder.
    ~GameFolder();
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    // The folder, with a trailing backslash.
    const std::string& dir() const { return dir_; }
    std::string GamePath() const { return dir_ + "my.exe"; }
    std::string StyleFile() const { return dir_ + "sunvale1.ini"; }
    // [Setting] defaultstyle as the file holds it now; "<none>" when absent.
    std::string Style() const;

    // The journal every game started from this test writes.
    std::string JournalPath() const { return dir_ + "journal.txt"; }
    std::vector<std::string> Journal() const;
    // The journal lines that begin with `prefix`.
    std::vector<std::string> JournalLines(const std::string& prefix) const;
    // True once `count` lines beginning with `prefix` are there.
    bool WaitForJournalLines(const std::string& prefix, size_t count, int timeoutMs) const;

    // The running my.exe processes whose program is this folder's my.exe.
    std::vector<DWORD> GameProcesses() const;
    // The visible game window of one of those processes; null after the time.
    HWND WaitForGameWindow(int timeoutMs) const;
    void KillGames() const;

private:
    std::string dir_;
    ScopedEnvironment journal_;
};

}  // namespace testsupport
