// The per-user installer as a user meets it, in a prefix of its own (see
// run_installer_test.sh): installed silently, the player started from its
// Start-menu shortcut, a record opened through the association's command as the
// shell runs it, the installed copy updated by its own Updater, and the
// uninstaller removing what was installed while keeping what the user made.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/game_harness.h"
#include "tests/support/player_harness.h"
#include "tests/support/service_harness.h"
#include "tests/support/wait_for.h"
#include "updater/file_digest.h"
#include "wingui/handles.h"
#include "wingui/text.h"

using namespace testsupport;

namespace {

const wchar_t kPlayerFile[] = L"Sunvale播放器Tarvo版.exe";
const wchar_t kShortcutName[] = L"Sunvale播放器Tarvo版.lnk";
const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\SunvalePlayer";
const wchar_t kClasses[] = L"Software\\Classes\\";
const wchar_t kUpdaterTitle[] = L"Sunvale播放器Tarvo版更新程序";
const wchar_t kUpdated[] = L"恭喜，更新成功完成！";
const int kUpdaterStatusLabel = 1004;
const int kLaunchMs = 30000;

std::wstring Gbk(const std::string& text) { return wingui::GbkToWide(text); }
std::string ToGbk(const std::wstring& text) { return wingui::WideToGbk(text); }

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) result = path;
    CoTaskMemFree(path);
    return result;
}

std::wstring InstallDir() { return KnownFolder(FOLDERID_LocalAppData) + L"\\Programs\\SunvalePlayer\\"; }
// Where the player writes when its program folder cannot be written.
std::wstring DataFolder() { return KnownFolder(FOLDERID_LocalAppData) + L"\\SunvalePlayer\\"; }
std::wstring ShortcutPath() { return KnownFolder(FOLDERID_Programs) + L"\\" + kShortcutName; }
std::wstring DistFile(const std::wstring& relative) {
    return Gbk(UnixToDos(SUNVALE_DIST_DIR)) + L"\\" + relative;
}

std::string ReadBytes(const std::wstring& path) { return ReadFileBytes(ToGbk(path)); }
// Compared by digest: a whole program in a failure message says nothing.
std::string Digest(const std::wstring& path) { return updater::Md5Hex(ReadBytes(path)); }
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
bool WriteBytes(const std::wstring& path, const std::string& bytes) {
    size_t slash = path.find_last_of(L'\\');
    SHCreateDirectoryExW(nullptr, path.substr(0, slash).c_str(), nullptr);
    return WriteFileBytes(ToGbk(path), bytes);
}

// The default value of a key under HKCU; `found` false when the key is missing.
std::wstring DefaultValue(const std::wstring& key, bool* found = nullptr) {
    wchar_t data[1024] = {};
    DWORD size = sizeof data;
    LONG status = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr,
                               RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, data, &size);
    if (found) *found = status == ERROR_SUCCESS;
    return status == ERROR_SUCCESS ? data : L"";
}

std::wstring NamedValue(const std::wstring& key, const wchar_t* name) {
    wchar_t data[1024] = {};
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
        return L"";
    return data;
}

bool KeyExists(const std::wstring& key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

struct Process {
    wingui::UniqueHandle handle;
    DWORD pid = 0;
};

Process Start(const std::wstring& commandLine, const std::wstring& folder = L"") {
    std::wstring line = commandLine;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    Process started;
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &si, &pi))
        return started;
    CloseHandle(pi.hThread);
    started.handle = wingui::UniqueHandle(pi.hProcess);
    started.pid = pi.dwProcessId;
    return started;
}

std::vector<PROCESSENTRY32W> Processes() {
    std::vector<PROCESSENTRY32W> all;
    wingui::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry))
        all.push_back(entry);
    return all;
}

// Runs an installer or uninstaller to its end. NSIS's uninstaller runs from a
// copy of itself in the temporary folder and ends at once: its children are
// awaited too.
DWORD RunToEnd(const std::wstring& commandLine) {
    Process run = Start(commandLine);
    if (!run.handle) return GetLastError() | 0x80000000u;
    std::vector<wingui::UniqueHandle> children;
    DWORD code = 1;
    if (WaitForSingleObject(run.handle.Get(), 120000) == WAIT_OBJECT_0) {
        for (const PROCESSENTRY32W& p : Processes())
            if (p.th32ParentProcessID == run.pid)
                children.emplace_back(OpenProcess(SYNCHRONIZE, FALSE, p.th32ProcessID));
        GetExitCodeProcess(run.handle.Get(), &code);
    }
    for (const wingui::UniqueHandle& child : children)
        if (child) WaitForSingleObject(child.Get(), 120000);
    return code;
}

// Ends every process of this name in the prefix: the Updater and the player it
// restarts are started by other programs, not by the test.
void EndAll(const wchar_t* exeName) {
    for (const PROCESSENTRY32W& p : Processes()) {
        if (lstrcmpiW(p.szExeFile, exeName) != 0) continue;
        wingui::UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, p.th32ProcessID));
        if (!process) continue;
        TerminateProcess(process.Get(), 1);
        WaitForSingleObject(process.Get(), 10000);
    }
}

struct Shortcut {
    std::wstring target;
    std::wstring folder;
};

Shortcut ReadShortcut(const std::wstring& path) {
    Shortcut read;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return read;
    IPersistFile* file = nullptr;
    wchar_t text[MAX_PATH] = {};
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
            if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH))) read.target = text;
            if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH))) read.folder = text;
        }
        file->Release();
    }
    link->Release();
    return read;
}

class Installer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    static void TearDownTestSuite() { CoUninitialize(); }

    void SetUp() override {
        ASSERT_EQ(RunToEnd(L"\"" + Gbk(UnixToDos(SUNVALE_SETUP)) + L"\" /S"), 0u);
        dir = InstallDir();
    }
    // Whatever a test left: its programs ended, the installation and what the
    // user kept removed, so the next test installs afresh.
    void TearDown() override {
        EndAll(L"Updater.exe");
        EndAll(kPlayerFile);
        if (Exists(dir + L"uninstall.exe")) RunToEnd(L"\"" + dir + L"uninstall.exe\" /S /DELETEDATA");
        RemoveTree(ToGbk(dir));
        RemoveTree(ToGbk(DataFolder()));
    }

    // What a user sets up on first use: the game folder, and services that keep
    // the test to itself.
    void Configure(const std::string& updateServer) const {
        const std::string ini = ToGbk(dir + L"config\\config.ini");
        WritePrivateProfileStringA("WSGame", "path", game.GamePath().c_str(), ini.c_str());
        WritePrivateProfileStringA("Servers", "Comment", QuietCommentServer().CommentUrl().c_str(), ini.c_str());
        WritePrivateProfileStringA("Servers", "Sound", RefusingLoopbackUrl().c_str(), ini.c_str());
        WritePrivateProfileStringA("Servers", "Update", updateServer.c_str(), ini.c_str());
    }
    std::wstring Player() const { return dir + kPlayerFile; }

    // Runs the association's command with a record as the shell does, and
    // sees the record reach the stand-in game.
    void ExpectARecordDoubleClickedToPlay() {
        // Both file types name the one class, whose command has the player's
        // own form: the program unquoted, two blanks, the quoted record.
        for (const wchar_t* type : {L".mhw", L".dmhw"})
            EXPECT_EQ(DefaultValue(std::wstring(kClasses) + type), L"MHRFile") << type;
        std::wstring command = DefaultValue(std::wstring(kClasses) + L"MHRFile\\shell\\open\\command");
        ASSERT_EQ(command, Player() + L"  \"%1\"");
        EXPECT_EQ(DefaultValue(std::wstring(kClasses) + L"MHRFile\\DefaultIcon"), Player() + L",0");

        // Where a user keeps records: a blank and Chinese in the path.
        const std::wstring record = KnownFolder(FOLDERID_Documents) + L"\\我的 录像\\第一 场.mhw";
        const std::string recordBytes = "rounds=2\nround_seconds=5\n";
        ASSERT_TRUE(WriteBytes(record, recordBytes));
        command.replace(command.find(L"%1"), 2, record);
        Process opened = Start(command);
        ASSERT_TRUE(opened.handle);
        EXPECT_NE(game.WaitForGameWindow(kLaunchMs), nullptr);
        EXPECT_EQ(game.JournalLines("start ").size(), 1u);
        EXPECT_EQ(ReadBytes(dir + L"config\\WorkSpace\\main.mhw"), recordBytes);
        game.KillGames();
        DeleteFileW(record.c_str());
        RemoveDirectoryW(record.substr(0, record.find_last_of(L'\\')).c_str());
    }

    GameFolder game;
    std::wstring dir;
};

}  // namespace

TEST_F(Installer, InstallsPerUserAndThePlayerStartsFromItsShortcutAndOpensARecordDoubleClicked) {
    for (const wchar_t* file : {kPlayerFile, L"Updater.exe", L"config\\background.png"}) {
        ASSERT_FALSE(ReadBytes(DistFile(file)).empty()) << ToGbk(file);
        EXPECT_EQ(Digest(dir + file), Digest(DistFile(file))) << ToGbk(file);
    }
    EXPECT_EQ(NamedValue(kUninstallKey, L"UninstallString"), L"\"" + dir + L"uninstall.exe\"");
    EXPECT_TRUE(Exists(dir + L"uninstall.exe"));
    Configure(RefusingLoopbackUrl());

    Shortcut shortcut = ReadShortcut(ShortcutPath());
    ASSERT_EQ(shortcut.target, Player());
    {
        Process player = Start(L"\"" + shortcut.target + L"\"", shortcut.folder);
        ASSERT_TRUE(player.handle);
        HWND main = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (main = FindProcessWindow(player.pid, "#32770", kPlayerCaption)) != nullptr; },
                            kLaunchMs));
        PostMessageW(main, WM_CLOSE, 0, 0);
        ASSERT_EQ(WaitForSingleObject(player.handle.Get(), kLaunchMs), static_cast<DWORD>(WAIT_OBJECT_0));
    }

    ExpectARecordDoubleClickedToPlay();
}

// The association's command names the program unquoted: with a blank in its
// folder it still starts the player, as the shell runs it.
TEST_F(Installer, AFolderWithABlankAndChineseChosenAtInstallOpensARecordDoubleClicked) {
    ASSERT_EQ(RunToEnd(L"\"" + dir + L"uninstall.exe\" /S /DELETEDATA"), 0u);
    const std::wstring chosen = KnownFolder(FOLDERID_LocalAppData) + L"\\我的 程序\\Sunvale Player";
    // /D takes the rest of the command line, unquoted.
    ASSERT_EQ(RunToEnd(L"\"" + Gbk(UnixToDos(SUNVALE_SETUP)) + L"\" /S /D=" + chosen), 0u);
    dir = chosen + L"\\";
    ASSERT_TRUE(Exists(Player()));
    EXPECT_EQ(ReadShortcut(ShortcutPath()).target, Player());
    Configure(RefusingLoopbackUrl());
    ExpectARecordDoubleClickedToPlay();
}

TEST_F(Installer, TheInstalledUpdaterReplacesTheInstalledPlayer) {
    HostServer server;
    ASSERT_TRUE(server.Start());
    Configure(server.BaseUrl());
    // Data after a program's image does not change how it runs.
    const std::string newPlayer = ReadBytes(Player()) + std::string("\0version 1.1", 12);
    const std::string tree = "sunvale/reelmax/update/";
    ASSERT_TRUE(server.PutFile(tree + "1.1/" + ToGbk(kPlayerFile), newPlayer));
    ASSERT_TRUE(server.PutFile(tree + "1.1/updatelist.txt", ToGbk(kPlayerFile) + "|" + updater::Md5Hex(newPlayer) + "\r\n"));
    ASSERT_TRUE(server.PutFile(tree + "version.txt", "1.1"));

    Process player = Start(L"\"" + Player() + L"\"", dir);
    ASSERT_TRUE(player.handle);
    HWND updater = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (updater = FindWindowW(L"#32770", kUpdaterTitle)) != nullptr; }, kLaunchMs));
    EXPECT_TRUE(WaitFor([&] {
        wchar_t status[256] = {};
        GetDlgItemTextW(updater, kUpdaterStatusLabel, status, 256);
        return std::wstring(status) == kUpdated;
    }, 60000));
    EXPECT_EQ(Digest(Player()), updater::Md5Hex(newPlayer));
}

TEST_F(Installer, WhileThePlayerRunsNeitherInstallingAgainNorUninstallingChangesAnything) {
    Configure(RefusingLoopbackUrl());
    Process player = Start(L"\"" + Player() + L"\"", dir);
    ASSERT_TRUE(player.handle);
    ASSERT_TRUE(WaitFor([&] { return FindProcessWindow(player.pid, "#32770", kPlayerCaption) != nullptr; }, kLaunchMs));

    // A file the installer would put back shows whether it went ahead.
    const std::wstring background = dir + L"config\\background.png";
    ASSERT_TRUE(DeleteFileW(background.c_str()));
    const DWORD kAbortedByScript = 2;
    EXPECT_EQ(RunToEnd(L"\"" + Gbk(UnixToDos(SUNVALE_SETUP)) + L"\" /S"), kAbortedByScript);
    EXPECT_FALSE(Exists(background));

    RunToEnd(NamedValue(kUninstallKey, L"UninstallString") + L" /S");
    for (const wchar_t* kept : {kPlayerFile, L"Updater.exe", L"uninstall.exe"})
        EXPECT_TRUE(Exists(dir + kept)) << ToGbk(kept);
    EXPECT_TRUE(Exists(ShortcutPath()));
    EXPECT_TRUE(KeyExists(kUninstallKey));
    EXPECT_EQ(DefaultValue(std::wstring(kClasses) + L"MHRFile\\shell\\open\\command"), Player() + L"  \"%1\"");
}

struct UninstallCase {
    const char* name;
    const wchar_t* arguments;
    bool dataKept;
    // The association as another copy of the player (the zip unpacked
    // elsewhere) registered it after this one: it stays that copy's.
    bool associationElsewhere;
};

void PrintTo(const UninstallCase& c, std::ostream* os) { *os << c.name; }

class Uninstall : public Installer, public ::testing::WithParamInterface<UninstallCase> {};

TEST_P(Uninstall, RemovesWhatWasInstalledAndTheAssociationAndKeepsTheUsersFilesUnlessAsked) {
    const UninstallCase& c = GetParam();
    Configure(RefusingLoopbackUrl());
    const std::wstring config = dir + L"config\\";
    const std::string settings = ReadBytes(config + L"config.ini");
    const std::wstring downloaded = config + L"tempRecordFile\\下载 的.mhw";
    const std::wstring sound = config + L"tempSoundFile\\0123456789abcdef0123456789abcdef\\1.mp3";
    ASSERT_TRUE(WriteBytes(downloaded, "a downloaded record"));
    ASSERT_TRUE(WriteBytes(sound, "a cached sound"));
    ASSERT_TRUE(WriteBytes(config + L"WorkSpace\\main.mhw", "the record last played"));
    ASSERT_TRUE(WriteBytes(config + L" Log.txt", "log"));
    // What the player kept in its per-user data folder while the program folder was read-only.
    const std::wstring dataRecord = DataFolder() + L"tempRecordFile\\下载 的.mhw";
    ASSERT_TRUE(WriteBytes(DataFolder() + L"config.ini", settings));
    ASSERT_TRUE(WriteBytes(dataRecord, "a record downloaded there"));
    const std::wstring commandKey = std::wstring(kClasses) + L"MHRFile\\shell\\open\\command";
    const std::wstring elsewhere = L"C:\\elsewhere\\Sunvale播放器Tarvo版.exe  \"%1\"";
    if (c.associationElsewhere) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, commandKey.c_str(), &key), ERROR_SUCCESS);
        RegSetValueExW(key, nullptr, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(elsewhere.c_str()),
                       static_cast<DWORD>((elsewhere.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }

    const std::wstring uninstallString = NamedValue(kUninstallKey, L"UninstallString");
    ASSERT_FALSE(uninstallString.empty());
    EXPECT_EQ(RunToEnd(uninstallString + L" " + c.arguments), 0u);

    for (const wchar_t* removed : {kPlayerFile, L"Updater.exe", L"uninstall.exe", L"config\\background.png",
                                   L"config\\WorkSpace", L"config\\ Log.txt"})
        EXPECT_FALSE(Exists(dir + removed)) << ToGbk(removed);
    EXPECT_FALSE(Exists(ShortcutPath()));
    EXPECT_FALSE(KeyExists(kUninstallKey));
    for (const wchar_t* key : {L".mhw", L".dmhw", L"MHRFile"})
        EXPECT_EQ(KeyExists(std::wstring(kClasses) + key), c.associationElsewhere) << ToGbk(key);
    if (c.associationElsewhere) {
        EXPECT_EQ(DefaultValue(commandKey), elsewhere);
    }
    if (c.dataKept) {
        EXPECT_EQ(ReadBytes(config + L"config.ini"), settings);
        EXPECT_EQ(ReadBytes(downloaded), "a downloaded record");
        EXPECT_EQ(ReadBytes(sound), "a cached sound");
        EXPECT_EQ(ReadBytes(DataFolder() + L"config.ini"), settings);
        EXPECT_EQ(ReadBytes(dataRecord), "a record downloaded there");
    } else {
        EXPECT_FALSE(Exists(dir));
        EXPECT_FALSE(Exists(DataFolder()));
    }
    if (c.associationElsewhere) {
        for (const wchar_t* key : {L".mhw", L".dmhw", L"MHRFile"})
            RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(kClasses) + key).c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Uninstall,
    ::testing::Values(UninstallCase{"KeepsDataByDefault", L"/S", true, false},
                      UninstallCase{"DeletesDataWhenAsked", L"/S /DELETEDATA", false, false},
                      UninstallCase{"LeavesAnotherCopysAssociation", L"/S", true, true}),
    [](const ::testing::TestParamInfo<UninstallCase>& info) { return std::string(info.param.name); });
