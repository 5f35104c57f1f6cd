// A player installation and a game folder named by UTF-16 paths, for tests
// that run under any ANSI code page. The narrow harness (player_harness.h,
// game_harness.h) holds its paths in the test process's own code page, which
// under 1252 cannot name the Chinese folders a Chinese user installs into.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "wingui/handles.h"

namespace testsupport {

// The build's own paths and addresses are ASCII.
std::wstring WidenAscii(const std::string& ascii);
// The DOS form Wine gives a Unix path (drive Z:). The build's paths hold the
// player's Chinese name: give them as wide literals (L"" SUNVALE_PLAYER_BINARY).
std::wstring UnixToDosW(const std::wstring& unixPath);

std::string ReadFileBytes(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool FileExists(const std::wstring& path);
// Makes the folders of the path that are missing, then the file.
bool WriteFileMakingFolders(const std::wstring& path, const std::string& bytes);
void RemoveTree(const std::wstring& dir);

std::wstring WindowTextW(HWND hwnd);
// A control's text, read in UTF-16 across processes.
std::wstring ItemTextW(HWND dialog, int id);
// The top-level visible window of `pid` whose class and caption match (either
// may be null to accept any), compared in UTF-16.
HWND FindProcessWindowW(DWORD pid, const wchar_t* className, const wchar_t* caption);

// Ends every process of the prefix running a program of this file name.
void EndAllNamed(const std::wstring& exeName);

class WideGameFolder {
public:
    // A throw-away folder whose name holds a blank and Chinese text, with the
    // stand-in game and its sunvale1.ini.
    WideGameFolder();
    // Ends every game started from this folder, then removes the folder.
    ~WideGameFolder();
    WideGameFolder(const WideGameFolder&) = delete;
    WideGameFolder& operator=(const WideGameFolder&) = delete;

    const std::wstring& dir() const { return dir_; }
    std::wstring GamePath() const { return dir_ + L"my.exe"; }
    std::vector<DWORD> GameProcesses() const;
    // A visible game window of this folder's game, other than one of
    // `otherThan`'s processes; null after the time.
    HWND WaitForGameWindow(int timeoutMs, const std::vector<DWORD>& otherThan = {}) const;
    void KillGames() const;

private:
    std::wstring dir_;
};

class WidePlayerInstall {
public:
    // A program folder with a blank and Chinese text in its name: the player
    // under its Chinese name, config\background.png, and config.ini as a
    // Chinese system leaves it (GBK) naming `gamePath` and the servers.
    explicit WidePlayerInstall(const std::wstring& gamePath = L"C:\\nowhere\\my.exe");
    // Ends the players it started and removes the folder.
    ~WidePlayerInstall();
    WidePlayerInstall(const WidePlayerInstall&) = delete;
    WidePlayerInstall& operator=(const WidePlayerInstall&) = delete;

    const std::wstring& dir() const { return dir_; }
    std::wstring ConfigDir() const { return dir_ + L"config\\"; }
    std::wstring WorkSpace() const { return ConfigDir() + L"WorkSpace\\"; }
    std::wstring ModulePath() const { return dir_ + L"Sunvale播放器Tarvo版.exe"; }
    std::wstring UpdaterPath() const { return dir_ + L"Updater.exe"; }

    void UseCommentService(const std::string& commentUrl);
    void SetUpdateServer(const std::string& baseUrl);
    bool InstallUpdater() const;
    // Caches every round's sound of `recordText` silent, as the narrow
    // harness's CacheSilentCommentary does.
    void CacheSilentCommentary(const std::string& recordText) const;

    // Starts the player with this after its quoted path; the process id, 0 on failure.
    DWORD Start(const std::wstring& arguments = L"");
    // The player's main window (its dialog with the home-page link, found
    // whatever its caption reads), once visible; null after the time.
    HWND WaitForMainWindow(DWORD pid, int timeoutMs = 60000) const;
    bool WaitForExit(DWORD pid, int timeoutMs) const;
    void KillAll();

private:
    void WriteConfig() const;

    std::wstring dir_;
    std::wstring gamePath_;
    std::string commentUrl_;
    std::string updateUrl_;
    std::vector<wingui::UniqueHandle> processes_;
    std::vector<DWORD> pids_;
};

}  // namespace testsupport
