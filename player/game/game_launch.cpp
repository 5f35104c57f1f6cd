#include "player/game/game_launch.h"

#include <cstdlib>
#include <vector>

#include "player/game/game_window.h"
#include "player/playback/playback_session.h"
#include "player/settings/config.h"
#include "wingui/dialog.h"
#include "wingui/profile_text.h"

namespace sunvale {

namespace {

const DWORD kWindowWaitMs = 50000;
// A launcher may hand over to another process and end; a game that has ended
// without a window by this long after is not coming.
const DWORD kEndedGameGraceMs = 5000;

std::wstring StyleFile(const std::wstring& gamePath) {
    std::wstring dir = GameDirectory(gamePath);
    if (!dir.empty()) dir.pop_back();
    return dir + L"\\" + L"sunvale1.ini";
}

bool FitsAnsiCodePage(const std::wstring& text) {
    if (text.empty()) return true;
    BOOL usedDefault = FALSE;
    const int size = static_cast<int>(text.size());
    return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr, 0, nullptr,
                               &usedDefault) > 0 &&
           !usedDefault;
}

}  // namespace

std::wstring GameCommandLine(const std::wstring& recordFile) { return L"my.exe " + recordFile; }

std::wstring PathTheGameCanRead(const std::wstring& path) {
    if (FitsAnsiCodePage(path)) return path;
    std::vector<wchar_t> shortPath(32768, L'\0');
    const DWORD n = GetShortPathNameW(path.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
    if (n == 0 || n >= shortPath.size()) return path;
    std::wstring result(shortPath.data(), n);
    return FitsAnsiCodePage(result) ? result : path;
}

std::wstring GameDirectory(const std::wstring& gamePath) {
    size_t slash = gamePath.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : gamePath.substr(0, slash + 1);
}

POINT GameWindowOrigin(int screenWidth, int gameWidth) {
    return POINT{(screenWidth - gameWidth) / 2, 0};
}

int ForceGameStyle(const std::wstring& gamePath, int forcedStyle, int saved) {
    std::wstring file = StyleFile(gamePath);
    std::wstring value = wingui::ReadProfileValue(file, L"Setting", L"defaultstyle", kError);
    if (value == kError) return saved;
    wingui::WriteProfileValue(file, L"Setting", L"defaultstyle", std::to_wstring(forcedStyle));
    return _wtoi(value.c_str());
}

void RestoreGameStyle(const std::wstring& gamePath, int savedStyle) {
    if (savedStyle >= 0)
        wingui::WriteProfileValue(StyleFile(gamePath), L"Setting", L"defaultstyle", std::to_wstring(savedStyle));
}

void ForcePlaybackStyle(PlaybackSession& session) {
    // Nothing saved from an earlier playback counts: with the key gone now,
    // there is nothing to write back at the end.
    session.TakeStyle([&] { return ForceGameStyle(session.GamePath(), session.ForcedStyle(), -1); });
}

void RestorePlaybackStyle(PlaybackSession& session) {
    session.GiveStyleBack([&](int saved) { RestoreGameStyle(session.GamePath(), saved); });
}

namespace {

// The window of the game this launch started: an earlier launch's game may
// still be coming up or going. Should the started program have handed over to
// another process and ended, any game window will do.
HWND LaunchedGameWindow(DWORD processId, HANDLE process) {
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) return FindGameWindowOf(processId);
    return FindGameWindow();
}

// The playback this launch was for ended (stop, or the next record) before the
// game showed its window: that game would otherwise come up later with no
// overlay and nothing to end it. It is closed once its window exists; the
// record's end gave the style back already.
void EndCancelledLaunch(PlaybackSession& session, DWORD processId, HANDLE process, DWORD start) {
    while (!session.m_bPlayerClosing && GetTickCount() - start <= kWindowWaitMs - 1 &&
           WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        if (HWND game = FindGameWindowOf(processId)) {
            PostMessageW(game, WM_CLOSE, 0, 0);
            break;
        }
        Sleep(10);
    }
    RestorePlaybackStyle(session);
    session.Log(L"PlayThread end");
}

}  // namespace

DWORD WINAPI PlayThread(LPVOID param) {
    std::shared_ptr<PlaybackSession> session = SessionOf(param);
    session->Log(L"PlayThread begin");
    const HWND mainWnd = session->MainWindow();
    std::wstring record = PathTheGameCanRead(session->RecordFile());
    const std::wstring& gamePath = session->GamePath();
    ForcePlaybackStyle(*session);

    std::wstring commandLine = GameCommandLine(record);
    std::wstring workDir = GameDirectory(gamePath);
    session->Log(commandLine);

    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION pi = {};
    std::wstring mutableLine = commandLine;
    if (!CreateProcessW(gamePath.c_str(), &mutableLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        workDir.empty() ? nullptr : workDir.c_str(), &si, &pi)) {
        const std::wstring error = L"error:" + std::to_wstring(GetLastError());
        // No window tracking follows a failed launch, and only its end restores the style.
        RestorePlaybackStyle(*session);
        wingui::ShowMessage(mainWnd, error);
        wingui::ShowMessage(mainWnd, gamePath);
        wingui::ShowMessage(mainWnd, commandLine);
        return 0;
    }
    CloseHandle(pi.hThread);
    wingui::UniqueHandle process(pi.hProcess);

    DWORD start = GetTickCount();
    DWORD endedAt = 0;
    bool ended = false;
    HWND game = nullptr;
    while (!(game = LaunchedGameWindow(pi.dwProcessId, process.Get())) &&
           GetTickCount() - start <= kWindowWaitMs - 1) {
        if (!ended && WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0) {
            ended = true;
            endedAt = GetTickCount();
        }
        if (ended && GetTickCount() - endedAt > kEndedGameGraceMs) break;
        if (session->m_bPlayerClosing) {
            RestorePlaybackStyle(*session);
            return 0;
        }
        if (session->m_bStop) {
            EndCancelledLaunch(*session, pi.dwProcessId, process.Get(), start);
            return 0;
        }
        Sleep(10);
    }
    session->m_hGameWnd = game;
    if (!game) {
        // A game left running without a window would hold the record and the
        // style file with nothing in the player to end it.
        TerminateProcess(process.Get(), 1);
        RestorePlaybackStyle(*session);
        wingui::ShowMessage(mainWnd, L"打开失败");
        return 0;
    }

    RECT g;
    GetWindowRect(game, &g);
    POINT at = GameWindowOrigin(GetSystemMetrics(SM_CXSCREEN), g.right - g.left);
    MoveWindow(game, at.x, at.y, g.right - g.left, g.bottom - g.top, TRUE);

    RECT p;
    GetWindowRect(mainWnd, &p);
    MoveWindow(mainWnd, p.left, (g.bottom - g.top) + 5, p.right - p.left, p.bottom - p.top, TRUE);
    session->Log(L"PlayThread end");
    return 0;
}

}  // namespace sunvale
