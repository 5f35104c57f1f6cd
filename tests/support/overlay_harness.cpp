#include "tests/support/overlay_harness.h"

#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

#include "player/overlay/srt_dialog.h"

namespace testsupport {

namespace {

const char kJournalVariable[] = "SUNVALE_GAME_JOURNAL";
const int kLaunchTimeoutMs = 20000;

std::string NewGameDir() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    static int counter = 0;
    char name[64];
    snprintf(name, sizeof name, "sunvale-game-%lu-%d\\", static_cast<unsigned long>(GetCurrentProcessId()), ++counter);
    std::string dir = std::string(temp) + name;
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

std::string UnixToDos(const std::string& unixPath) {
    std::string dos = "Z:" + unixPath;
    for (char& c : dos)
        if (c == '/') c = '\\';
    return dos;
}

void RemoveFolder(const std::string& dir) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string path = dir + fd.cFileName;
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA(path.c_str());
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}

HWND FindGame() { return FindWindowA("WSGame", "SunvaleONLINE"); }

}  // namespace

PlaybackRig::PlaybackRig(const std::string& record)
    : gameDir_(NewGameDir()), recordPath_(gameDir_ + "battle record.mhw"), install_(gameDir_ + "my.exe") {
    CopyFileA(UnixToDos(SUNVALE_GAME_BINARY).c_str(), (gameDir_ + "my.exe").c_str(), FALSE);
    WriteFileBytes(GameIni(), "[Setting]\r\ndefaultstyle=3\r\n");
    WriteFileBytes(recordPath_, record);
    // The player hands its environment down to the game it starts.
    SetEnvironmentVariableA(kJournalVariable, JournalPath().c_str());
}

PlaybackRig::~PlaybackRig() {
    std::vector<DWORD> games = GamePids();
    install_.KillAll();
    for (DWORD pid : games) {
        wingui::UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
        if (!process) continue;
        TerminateProcess(process.Get(), 1);
        WaitForSingleObject(process.Get(), 5000);
    }
    SetEnvironmentVariableA(kJournalVariable, nullptr);
    // The next playback must not find this game's window.
    WaitFor([] { return FindGame() == nullptr; }, 5000);
    RemoveFolder(gameDir_);
}

std::vector<DWORD> PlaybackRig::GamePids() const {
    std::vector<DWORD> pids;
    if (game) {
        DWORD pid = 0;
        GetWindowThreadProcessId(game, &pid);
        if (pid) pids.push_back(pid);
    }
    wingui::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot || !playerPid) return pids;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.Get(), &entry); more; more = Process32Next(snapshot.Get(), &entry))
        if (entry.th32ParentProcessID == playerPid && lstrcmpiA(entry.szExeFile, "my.exe") == 0)
            pids.push_back(entry.th32ProcessID);
    return pids;
}

bool PlaybackRig::Start() {
    playerPid = install_.Start("\"" + recordPath_ + "\"");
    if (!playerPid) {
        failure = "the player did not start";
        return false;
    }
    main = install_.WaitForMainWindow(playerPid);
    if (!main) {
        failure = "no main window";
        return false;
    }
    if (!WaitFor([&] { return (overlay = FindProcessWindow(playerPid, "#32770", "Dialog")) != nullptr; },
                 kLaunchTimeoutMs)) {
        failure = "no visible overlay";
        return false;
    }
    game = FindGame();
    if (!game) {
        failure = "no game window";
        return false;
    }
    if (!WaitFor([&] { return SameRect(overlay, game); }, 5000)) {
        failure = "the overlay does not cover the game";
        return false;
    }
    return true;
}

std::vector<std::string> PlaybackRig::Journal() const {
    std::vector<std::string> lines;
    std::string text = ReadFileBytes(JournalPath());
    size_t begin = 0;
    for (size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin));
    return lines;
}

std::vector<std::string> PlaybackRig::ControlMessages() const {
    std::vector<std::string> messages;
    for (const std::string& line : Journal()) {
        unsigned long long w = 0;
        long long l = 0;
        if (sscanf(line.c_str(), "control wparam=%llu lparam=%lld", &w, &l) == 2)
            messages.push_back(std::to_string(w) + "," + std::to_string(l));
    }
    return messages;
}

bool PlaybackRig::JournalHas(const std::string& line) const {
    for (const std::string& l : Journal())
        if (l == line) return true;
    return false;
}

std::string PlaybackRig::GameStyle() const {
    char value[32] = {0};
    GetPrivateProfileStringA("Setting", "defaultstyle", "", value, sizeof value, GameIni().c_str());
    return value;
}

void PlaybackRig::Press(int controlId) const {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(main, WM_COMMAND, MAKEWPARAM(controlId, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(main, controlId)), SMTO_NORMAL, 30000,
                        &result);
}

void PlaybackRig::PressLater(int controlId) const {
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(controlId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(main, controlId)));
}

int PlaybackRig::OverlayRound() const {
    DWORD_PTR round = 0;
    if (!SendMessageTimeoutA(overlay, sunvale::WM_SRT_GET_ROUND, 0, 0, SMTO_NORMAL, 5000, &round))
        return -1;
    return static_cast<int>(round);
}

bool PlaybackRig::Snapshot(OverlayFrame& frame) const {
    std::string path = gameDir_ + "overlay frame.bmp";
    DeleteFileA(path.c_str());
    COPYDATASTRUCT request = {sunvale::kSrtSnapshotCopyData, static_cast<DWORD>(path.size() + 1),
                              const_cast<char*>(path.c_str())};
    DWORD_PTR written = 0;
    if (!SendMessageTimeoutA(overlay, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&request), SMTO_NORMAL,
                             5000, &written) ||
        written != 1)
        return false;
    std::string bmp = ReadFileBytes(path);
    BITMAPFILEHEADER file;
    BITMAPINFOHEADER info;
    if (bmp.size() < sizeof file + sizeof info) return false;
    memcpy(&file, bmp.data(), sizeof file);
    memcpy(&info, bmp.data() + sizeof file, sizeof info);
    if (file.bfType != 0x4D42 || info.biBitCount != 32 || info.biHeight >= 0) return false;
    frame.width = info.biWidth;
    frame.height = -info.biHeight;
    size_t count = static_cast<size_t>(frame.width) * frame.height;
    if (bmp.size() < file.bfOffBits + count * 4) return false;
    frame.argb.resize(count);
    memcpy(frame.argb.data(), bmp.data() + file.bfOffBits, count * 4);
    return true;
}

bool SameRect(HWND a, HWND b) {
    RECT ra, rb;
    return GetWindowRect(a, &ra) && GetWindowRect(b, &rb) && EqualRect(&ra, &rb);
}

bool IsAbove(HWND upper, HWND lower) {
    for (HWND w = GetWindow(lower, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV))
        if (w == upper) return true;
    return false;
}

}  // namespace testsupport
