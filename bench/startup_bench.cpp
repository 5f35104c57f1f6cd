// Start-up to a visible main window: the installed player against
// minimal_dialog (one dialog, nothing else), started in turns from this
// program and timed from CreateProcess until the program's main window is
// visible. The player's services point at a loopback port that refuses
// connections, so nothing is waited for on the network; the player's
// settings fetch then fails and its message box, shown before the main window,
// is answered at once, as a viewer would press OK.
// `startup_bench <folder of the staged player> <game exe>`.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/refusing_port.h"

namespace {

const int kRuns = 7;
const char kPlayerName[] = "Sunvale播放器Tarvo版.exe";

// The player's main window is told by its caption; a message box by its text
// control.
const wchar_t kPlayerCaption[] = L"ReelmaxSunvale播放器";
const int kMessageBoxText = 0xFFFF;

struct Search {
    DWORD pid;
    const wchar_t* caption;  // null: any window
    bool found;
    HWND messageBox;
};

BOOL CALLBACK Visit(HWND hwnd, LPARAM param) {
    auto* s = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != s->pid || !IsWindowVisible(hwnd)) return TRUE;
    wchar_t caption[64] = {0};
    GetWindowTextW(hwnd, caption, 64);
    if (!s->caption || lstrcmpW(caption, s->caption) == 0) {
        s->found = true;
        return FALSE;
    }
    if (GetDlgItem(hwnd, kMessageBoxText)) s->messageBox = hwnd;
    return TRUE;
}

// Milliseconds until the program shows its main window (with `caption`, or
// any window when null); negative when it never does. Message boxes met on the
// way are answered and counted in `answered`.
double TimeToWindow(const std::string& exe, const std::string& dir, const wchar_t* caption,
                    int* answered = nullptr) {
    std::string line = "\"" + exe + "\" ";
    STARTUPINFOA si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    bench::Stopwatch watch;
    if (!CreateProcessA(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si, &pi))
        return -1;
    double ms = -1;
    while (watch.ElapsedMs() < 30000 && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
        Search s = {pi.dwProcessId, caption, false, nullptr};
        EnumWindows(Visit, reinterpret_cast<LPARAM>(&s));
        if (s.found) {
            ms = watch.ElapsedMs();
            break;
        }
        if (s.messageBox) {
            PostMessageW(s.messageBox, WM_COMMAND, IDOK, 0);
            if (answered) ++*answered;
            // Until it is gone, the same box must not be counted twice.
            while (IsWindow(s.messageBox) && IsWindowVisible(s.messageBox) && watch.ElapsedMs() < 30000) Sleep(1);
        }
        Sleep(1);
    }
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ms;
}

bool CopyInstall(const std::string& from, const std::string& to, const std::string& gameExe) {
    CreateDirectoryA(to.c_str(), nullptr);
    CreateDirectoryA((to + "config").c_str(), nullptr);
    if (!CopyFileA((from + kPlayerName).c_str(), (to + kPlayerName).c_str(), FALSE) ||
        !CopyFileA((from + "config\\background.png").c_str(), (to + "config\\background.png").c_str(), FALSE))
        return false;
    const std::string ini = to + "config\\config.ini";
    const std::string base = "http://127.0.0.1:" + std::to_string(testsupport::RefusingLoopbackPort());
    return WritePrivateProfileStringA("WSGame", "path", gameExe.c_str(), ini.c_str()) &&
           WritePrivateProfileStringA("Servers", "Comment", (base + "/recplayer/comment.php").c_str(), ini.c_str()) &&
           WritePrivateProfileStringA("Servers", "Sound", base.c_str(), ini.c_str()) &&
           WritePrivateProfileStringA("Servers", "Update", base.c_str(), ini.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::printf("usage: startup_bench <folder of the staged player> <game exe>\n");
        return 2;
    }
    std::string from = argv[1];
    if (from.back() != '\\') from += '\\';
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string install = std::string(temp) + "sunvale startup bench " +
                                std::to_string(GetCurrentProcessId()) + "\\";
    if (!CopyInstall(from, install, argv[2])) {
        std::printf("the player could not be installed in %s\n", install.c_str());
        return 1;
    }
    char self[MAX_PATH];
    std::string dir(self, GetModuleFileNameA(nullptr, self, MAX_PATH));
    dir.erase(dir.find_last_of('\\') + 1);
    const std::string minimal = dir + "minimal_dialog.exe";
    const std::string withImports = dir + "minimal_dialog_with_imports.exe";

    // One untimed start of each fills the caches.
    TimeToWindow(minimal, dir, nullptr);
    TimeToWindow(withImports, dir, nullptr);
    TimeToWindow(install + kPlayerName, install, kPlayerCaption);
    std::vector<double> player, baseline, imports;
    int answered = 0;
    for (int i = 0; i < kRuns; ++i) {
        baseline.push_back(TimeToWindow(minimal, dir, nullptr));
        imports.push_back(TimeToWindow(withImports, dir, nullptr));
        player.push_back(TimeToWindow(install + kPlayerName, install, kPlayerCaption, &answered));
    }
    for (double ms : player)
        if (ms < 0) std::printf("the player showed no main window\n");
    std::printf("message boxes answered on the way: %d in %d starts\n", answered, kRuns);
    const double playerMs = bench::Median(player), baselineMs = bench::Median(baseline);
    std::printf("start-up to a visible window, %d runs each: player %.0f ms, minimal dialog %.0f ms (medians)\n",
                kRuns, playerMs, baselineMs);
    const double importsMs = bench::Median(imports);
    std::printf("the minimal dialog importing the player's DLLs: %.0f ms (%.2f x the minimal dialog)\n", importsMs,
                importsMs / baselineMs);
    bench::Result("startup_to_window", playerMs, "ms", baselineMs, 1.3);

    for (const char* file : {"config\\config.ini", "config\\background.png", " Log.txt", kPlayerName})
        DeleteFileA((install + file).c_str());
    return 0;
}
