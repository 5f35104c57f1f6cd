// my.exe: a stand-in for the game client, so the player can be driven end to end.
// It "replays" a battle by counting rounds in real time, obeys the control
// message, shows the round display where the player reads it, and keeps a
// journal of what it was told (see README.md).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "standins/game/replay.h"
#include "standins/game/round_glyphs.h"
#include "wingui/handles.h"
#include "wingui/text.h"

namespace {

// WindowProc journals every message of this number. wParam picks the action and lParam carries its
// value.
constexpr UINT kControlMessage = WM_USER + 100;
// These two wParam values are the only ones that change state; any other value is only journaled.
constexpr WPARAM kSetSpeed = 1;
constexpr WPARAM kJumpToRound = 4;
// The timer id; WinMain starts it with a 50 ms period, and each WM_TIMER runs Tick.
constexpr UINT_PTR kTickTimer = 1;
// The window cannot be resized, so this size, and with it the display position, stays fixed.
constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 600;
// The round display sits where the player reads it, in outer window coordinates.
constexpr int kDisplayLeft = 50;
constexpr int kDisplayTop = 464;
constexpr char kGameTitle[] = "SunvaleONLINE";

// Read in UTF-16: Wine's ANSI form cuts double-byte text (a Chinese folder) short.
std::optional<std::string> Environment(const char* name) {
    // Each char is widened by value, which is right only for ASCII names such as the variable
    // names used here.
    std::u16string wideName(name, name + strlen(name));
    WCHAR buffer[1024];
    DWORD n = GetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(wideName.c_str()), buffer, 1024);
    // 0 means the variable is unset or empty. A value of 1024 or more means the buffer was too
    // small and n is the size it would need. Both cases give nullopt.
    if (n == 0 || n >= 1024) return std::nullopt;
    return wingui::WideToAnsi(std::u16string(reinterpret_cast<const char16_t*>(buffer), n));
}

// One line per event, written straight through so a test can read it while the
// game runs.
class Journal {
public:
    // Without SUNVALE_GAME_JOURNAL the handle stays empty and Write does nothing.
    Journal() {
        if (auto path = Environment("SUNVALE_GAME_JOURNAL"))
            file_.Reset(CreateFileA(path->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    void Write(const std::string& line) {
        if (!file_) return;
        std::string text = line + "\n";
        DWORD written = 0;
        WriteFile(file_.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        FlushFileBuffers(file_.Get());
    }

private:
    wingui::UniqueHandle file_;
};

// Reads at most the first 64 KiB. A missing or unreadable file gives an empty string, which is
// what ParseBattle then receives.
std::string ReadRecordText(const std::string& path) {
    constexpr DWORD kLimit = 64 * 1024;
    wingui::UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return "";
    std::string text(kLimit, '\0');
    DWORD read = 0;
    if (!ReadFile(file.Get(), &text[0], kLimit, &read, nullptr)) return "";
    text.resize(read);
    return text;
}

std::string OwnFolder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    // The trailing backslash is kept so a file name can be appended; C:\game\my.exe gives
    // C:\game\.
    return s.substr(0, s.find_last_of('\\') + 1);
}

std::int64_t NowMs() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    // Multiplying before dividing keeps sub-second precision. Example: a counter of 30,000,000 at
    // 10,000,000 ticks per second gives 3000 ms.
    return counter.QuadPart * 1000 / frequency.QuadPart;
}

// All the state the window procedure works on, reached through g_game.
struct Game {
    game_replay::Battle battle;
    // battle is declared first, so it is already set when the clock is built from it.
    game_replay::ReplayClock clock{battle.rounds, battle.roundSeconds};
    std::string recordPath;
    Journal journal;
    std::int64_t lastTick = 0;
    int shownRound = 0;
    // -1 never matches a real second or rate, so the first Tick always asks for a repaint.
    int shownSecond = -1;
    int shownRate = -1;
    std::int64_t pendingJump = -1;  // a jump given but not yet on the display
    std::int64_t jumpDueMs = 0;
    std::int64_t titleDueMs = 0;    // > 0: when the window takes the game's title

    // A fixed round from the settings overrides the clock, both on screen and in the journal.
    int DisplayedRound() const { return battle.fixedRound > 0 ? battle.fixedRound : clock.Round(); }
};

// Set in WinMain before the window exists. It points to a Game on WinMain's stack, which lives
// until the message loop ends.
Game* g_game = nullptr;

// Advances the clock by the real time since the last call, then applies a jump or a title change
// that is due. It journals a change of round and repaints only when the second or the rate
// changed.
void Tick(HWND hwnd) {
    Game& game = *g_game;
    std::int64_t now = NowMs();
    game.clock.Advance(now - game.lastTick);
    game.lastTick = now;
    // Example: a jump given at t=1000 with jumpSettleMs 300 takes effect at the first Tick at or
    // after t=1300, so within one 50 ms timer period.
    if (game.pendingJump >= 0 && now >= game.jumpDueMs) {
        game.clock.JumpTo(game.pendingJump);
        game.pendingJump = -1;
    }
    if (game.titleDueMs > 0 && now >= game.titleDueMs) {
        game.titleDueMs = 0;
        SetWindowTextA(hwnd, kGameTitle);
        game.journal.Write(std::string("title ") + kGameTitle);
    }

    int round = game.DisplayedRound();
    // shownRound starts at 0, so the first Tick journals the starting round unless that round is
    // 0.
    if (round != game.shownRound) {
        game.shownRound = round;
        game.journal.Write("round " + std::to_string(round));
    }
    if (game.clock.SecondInRound() != game.shownSecond || game.clock.Rate() != game.shownRate) {
        game.shownSecond = game.clock.SecondInRound();
        game.shownRate = game.clock.Rate();
        InvalidateRect(hwnd, nullptr, FALSE);
    }
}

// The frame differs between systems (and between Wine and Windows), so the
// display is placed from the measured distance of the client area to the outer
// corner.
POINT DisplayClientPosition(HWND hwnd) {
    RECT window;
    GetWindowRect(hwnd, &window);
    POINT client{0, 0};
    ClientToScreen(hwnd, &client);
    // Converts outer-window coordinates into client coordinates. Example: a client corner 8 px
    // right of and 31 px below the window corner puts the display at client (42, 433).
    return POINT{kDisplayLeft - (client.x - window.left), kDisplayTop - (client.y - window.top)};
}

void DrawImage(HDC dc, int x, int y, const round_glyphs::RgbImage& image) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = image.width;
    // A negative height makes the bitmap top-down, so the first row of pixels is drawn at the top.
    // 32 bits with BI_RGB expects 4 bytes per pixel.
    info.bmiHeader.biHeight = -image.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, x, y, image.width, image.height, 0, 0, 0, image.height, image.pixels.data(), &info,
                      DIB_RGB_COLORS);
}

// Draws everything into an off-screen bitmap and copies it in one BitBlt. Together with
// WM_ERASEBKGND returning 1, this keeps the display from flickering.
void Paint(HWND hwnd, HDC target) {
    const Game& game = *g_game;
    RECT client;
    GetClientRect(hwnd, &client);
    wingui::MemoryDC dc(target);
    wingui::GdiObject<HBITMAP> bitmap(CreateCompatibleBitmap(target, client.right, client.bottom));
    wingui::SelectGuard selectBitmap(dc.Get(), bitmap.Get());

    wingui::GdiObject<HBRUSH> field(CreateSolidBrush(RGB(34, 58, 40)));
    FillRect(dc.Get(), &client, field.Get());
    wingui::GdiObject<HBRUSH> arena(CreateSolidBrush(RGB(52, 84, 58)));
    // Example: a client area of 800 by 600 gives an arena from (100, 75) to (700, 375).
    RECT arenaRect{client.right / 8, client.bottom / 8, client.right * 7 / 8, client.bottom * 5 / 8};
    FillRect(dc.Get(), &arenaRect, arena.Get());

    SetBkMode(dc.Get(), TRANSPARENT);
    SetTextColor(dc.Get(), RGB(220, 220, 200));
    wingui::SelectGuard selectFont(dc.Get(), GetStockObject(DEFAULT_GUI_FONT));
    std::string lines[] = {
        "Stand-in battle replay",
        "Record: " + (game.recordPath.empty() ? std::string("(none)") : game.recordPath),
        game.battle.isDefault ? "Battle: default" : "Battle: from record",
        game.clock.Paused() ? std::string("Paused")
                            : "Speed: " + std::to_string(game.clock.Rate()) + "/" +
                                  std::to_string(game_replay::ReplayClock::kNormalRate),
        "Round " + std::to_string(game.DisplayedRound()) + ", second " + std::to_string(game.clock.SecondInRound()),
    };
    int y = 12;
    for (const std::string& line : lines) {
        TextOutA(dc.Get(), 12, y, line.c_str(), static_cast<int>(line.size()));
        y += 18;
    }

    POINT at = DisplayClientPosition(hwnd);
    // The image is shifted up and left by kFrame, so its inner corner falls on the display
    // position.
    DrawImage(dc.Get(), at.x - round_glyphs::kFrame, at.y - round_glyphs::kFrame,
              round_glyphs::RenderDisplay(round_glyphs::RoundText(game.DisplayedRound(), game.battle.rounds)));

    BitBlt(target, 0, 0, client.right, client.bottom, dc.Get(), 0, 0, SRCCOPY);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case kControlMessage: {
        // Ticking first brings the clock up to the moment the message arrives, so the new rate
        // counts only from now. The second Tick updates the journal and the display right away.
        Tick(hwnd);
        char line[96];
        std::snprintf(line, sizeof(line), "control wparam=%llu lparam=%lld", static_cast<unsigned long long>(wParam),
                      static_cast<long long>(lParam));
        g_game->journal.Write(line);
        if (wParam == kSetSpeed) g_game->clock.SetRate(lParam);
        if (wParam == kJumpToRound) {
            // A jump takes the real client a while: the display shows the old
            // round until the jump has settled.
            g_game->pendingJump = lParam;
            g_game->jumpDueMs = NowMs() + g_game->battle.jumpSettleMs;
        }
        Tick(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case WM_TIMER:
        Tick(hwnd);
        return 0;
    case WM_ERASEBKGND:
        // Returning 1 reports the background as erased; Paint covers the whole client area itself.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        Paint(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_CLOSE:
        g_game->journal.Write("close");
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        // Posting WM_QUIT makes GetMessageA return 0 and ends WinMain's loop.
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Passes each variable that is set to ApplySetting under its key. An unset variable leaves the
// record's value in place.
void ApplyEnvironment(game_replay::Battle& battle) {
    const struct {
        const char* variable;
        const char* key;
    } options[] = {
        {"SUNVALE_GAME_SHOW_AFTER_MS", "show_window_after_ms"},
        {"SUNVALE_GAME_NEVER_SHOW", "never_show"},
        {"SUNVALE_GAME_FIXED_ROUND", "fixed_round"},
        {"SUNVALE_GAME_EXIT_AT_ONCE", "exit_at_once"},
        {"SUNVALE_GAME_TITLE_AFTER_MS", "title_after_ms"},
        {"SUNVALE_GAME_JUMP_SETTLE_MS", "jump_settle_ms"},
    };
    for (const auto& option : options)
        if (auto value = Environment(option.variable)) game_replay::ApplySetting(battle, option.key, *value);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    std::string commandLine = GetCommandLineA();
    char cwd[MAX_PATH] = "";
    GetCurrentDirectoryA(MAX_PATH, cwd);

    std::string recordPath = game_replay::RecordPathFromCommandLine(commandLine);
    // A missing record gives empty text to ParseBattle.
    game_replay::Battle battle = game_replay::ParseBattle(ReadRecordText(recordPath));
    ApplyEnvironment(battle);

    // The clock is built only after ApplyEnvironment, so it uses the final round count and round
    // length.
    Game game{battle, {battle.rounds, battle.roundSeconds}, recordPath};
    g_game = &game;
    game.journal.Write("start cmdline=" + commandLine + " cwd=" + cwd);

    char style[64];
    // Reads defaultstyle from sunvale1.ini beside the executable and falls back to "error" when it
    // is absent. The result is journaled.
    GetPrivateProfileStringA("Setting", "defaultstyle", "error", style, sizeof(style),
                             (OwnFolder() + "sunvale1.ini").c_str());
    game.journal.Write(std::string("style=") + style);
    game.journal.Write("battle rounds=" + std::to_string(battle.rounds) +
                       " round_seconds=" + std::to_string(battle.roundSeconds) +
                       " default=" + (battle.isDefault ? "1" : "0"));

    // A launcher: starts the game as another process and ends, as some
    // installations do. The started copy plays (it inherits no hand-over).
    if (Environment("SUNVALE_GAME_HAND_OVER").value_or("0") == "1") {
        // The variable is cleared before CreateProcess, so the child inherits an environment
        // without it and plays instead of launching yet another copy.
        SetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(u"SUNVALE_GAME_HAND_OVER"), nullptr);
        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        std::string line = commandLine;
        // CreateProcess takes a writable command-line buffer, so a copy of the line is passed.
        bool started = CreateProcessA(self, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
        if (started) {
            // The handles are closed at once; the launcher does not wait for the child.
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
        game.journal.Write(started ? "hand over" : "hand over failed error=" + std::to_string(GetLastError()));
        return started ? 0 : 1;
    }
    if (battle.exitAtOnce) {
        game.journal.Write("exit");
        return 1;
    }
    if (battle.neverShow) {
        game.journal.Write("no window");
        // The process stays alive with no window until it is ended from outside.
        Sleep(INFINITE);
    }
    if (battle.showAfterMs > 0) Sleep(static_cast<DWORD>(battle.showAfterMs));

    WNDCLASSA wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    wc.lpszClassName = "WSGame";
    RegisterClassA(&wc);

    // No sizing border and no maximise box: the round display must stay where
    // the player reads it, so the window keeps its size.
    // A client may show its window under another title first (a loading screen).
    std::string title = Environment("SUNVALE_GAME_TITLE").value_or(kGameTitle);
    HWND hwnd = CreateWindowExA(0, "WSGame", title.c_str(), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                CW_USEDEFAULT, CW_USEDEFAULT, kWindowWidth, kWindowHeight, nullptr, nullptr, instance,
                                nullptr);
    if (!hwnd) {
        game.journal.Write("window failed error=" + std::to_string(GetLastError()));
        return 1;
    }
    // Setting lastTick here makes the first Advance count from window creation, not from the
    // counter's zero.
    game.lastTick = NowMs();
    game.journal.Write("window title=" + title);
    if (battle.titleAfterMs > 0) game.titleDueMs = game.lastTick + battle.titleAfterMs;
    Tick(hwnd);
    SetTimer(hwnd, kTickTimer, 50, nullptr);
    ShowWindow(hwnd, show);
    UpdateWindow(hwnd);

    MSG msg;
    // The loop ends on WM_QUIT, where GetMessageA returns 0, and on an error, where it returns -1.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
