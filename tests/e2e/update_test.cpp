// Updating end to end: the player asks the comment service's update tree for
// its version at start-up and hands over to the real Updater.exe, which fetches,
// checks and replaces the program files, applies the delete list and starts
// the player again.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>

#include <map>

#include "tests/support/files.h"
#include "tests/support/message_boxes.h"
#include "tests/support/player_harness.h"
#include "tests/support/service_harness.h"
#include "updater/file_digest.h"
#include "wingui/handles.h"
#include "wingui/text.h"

using namespace testsupport;

namespace {

const char kUpdaterTitle[] = "Sunvale播放器Tarvo版更新程序";
const char kPlayerFile[] = "Sunvale播放器Tarvo版.exe";
const char kUpdated[] = "恭喜，更新成功完成！";
const char kNoList[] = "无法取得更新列表。";
const char kDownloadFailed[] = "下载文件失败，可能是网络繁忙。";
const char kNoNotes[] = "获取更新日志失败……";
const char kUpdateTree[] = "sunvale/reelmax/update/";

const char kWelcome[] = "欢迎使用Sunvale播放器Tarvo版更新程序";
const char kNothingToUpdate[] = "没有需要更新的文件。";

enum { kLogBox = 1001, kStatusLabel = 1004, kUpdateButton = 1005, kStartButton = 1006 };

// Read across processes in UTF-16: the ANSI form cuts Chinese text short here.
std::string ControlText(HWND dialog, int id) {
    wchar_t buf[4096] = {0};
    GetDlgItemTextW(dialog, id, buf, 4096);
    return wingui::WideToAnsi(reinterpret_cast<const char16_t*>(buf));
}

HWND WaitForUpdaterWindow(int timeoutMs) {
    HWND found = nullptr;
    WaitFor([&] { return (found = FindWindowA("#32770", kUpdaterTitle)) != nullptr &&
                         IsWindowVisible(found); }, timeoutMs);
    return found;
}

bool WaitForStatus(HWND updater, const std::string& text, int timeoutMs = 60000) {
    return WaitFor([&] { return ControlText(updater, kStatusLabel) == text; }, timeoutMs);
}

// Ends every process of this name in the prefix: the updater and the player it
// restarts are started by other programs, not by the test. Independent of the
// updater's own process code, which the tests check.
void EndAll(const std::u16string& exeName) {
    wingui::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry)) {
        if (lstrcmpiW(entry.szExeFile, reinterpret_cast<const wchar_t*>(exeName.c_str())) != 0)
            continue;
        wingui::UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                                                 entry.th32ProcessID));
        if (!process) continue;
        TerminateProcess(process.Get(), 1);
        WaitForSingleObject(process.Get(), 10000);
    }
}

// One version's folder on the server: files by relative path (backslashes),
// the update list made from them, and the delete list.
struct Release {
    std::string version;
    std::map<std::string, std::string> files;
    // Listed with these digests instead of the files' own.
    std::map<std::string, std::string> listedDigests;
    std::string extraListLines;
    std::string deleteList;
};

std::string ServerPath(const std::string& relative) {
    std::string path = relative;
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

void Publish(const HostServer& server, const Release& release, const std::string& notes) {
    std::string list;
    for (const auto& [path, bytes] : release.files) {
        auto listed = release.listedDigests.find(path);
        list += path + "|" + (listed != release.listedDigests.end() ? listed->second
                                                                  : updater::Md5Hex(bytes)) + "\r\n";
        ASSERT_TRUE(server.PutFile(kUpdateTree + release.version + "/" + ServerPath(path), bytes));
    }
    list += release.extraListLines;
    ASSERT_TRUE(server.PutFile(kUpdateTree + release.version + "/updatelist.txt", list));
    if (!release.deleteList.empty()) {
        ASSERT_TRUE(server.PutFile(kUpdateTree + release.version + "/dellist.txt", release.deleteList));
    }
    if (!notes.empty()) {
        ASSERT_TRUE(server.PutFile(std::string(kUpdateTree) + "updatelog.txt", notes));
    }
    ASSERT_TRUE(server.PutFile(std::string(kUpdateTree) + "version.txt", release.version));
}

// Files the updater left beside its targets (its temporary files end in .tmp).
int LeftoverTemporaryFiles(const std::string& dir) {
    int n = 0;
    WIN32_FIND_DATAA fd;
    wingui::FindHandle search(FindFirstFileA((dir + "*").c_str(), &fd));
    if (!search) return 0;
    do {
        std::string name = fd.cFileName;
        if (name == "." || name == "..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) n += LeftoverTemporaryFiles(dir + name + "\\");
        else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) ++n;
    } while (FindNextFileA(search.Get(), &fd));
    return n;
}

class Update : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        install_.SetUpdateServer(server_.BaseUrl());
        ASSERT_TRUE(install_.InstallUpdater());
    }
    void TearDown() override {
        EndAll(u"Updater.exe");
        EndAll(u"Sunvale播放器Tarvo版.exe");
    }
    // The updater started by the test as the player starts it.
    DWORD StartUpdater(const std::string& arguments) {
        std::string line = "\"" + install_.UpdaterPath() + "\" " + arguments;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessA(install_.UpdaterPath().c_str(), &line[0], nullptr, nullptr, FALSE, 0,
                            nullptr, install_.dir().c_str(), &si, &pi))
            return 0;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return pi.dwProcessId;
    }
    std::string Local(const std::string& relative) const { return install_.dir() + relative; }

    HostServer server_;
    PlayerInstall install_;
};

}  // namespace

TEST_F(Update, NewerVersionReplacesFilesStopsTheRunningPlayerAndStartsItAgain) {
    Publish(server_, {"1.0", {}, {}, "", ""}, "");
    const std::string oldPlayer = ReadFileBytes(install_.ModulePath());
    WriteFileBytes(Local("changed.dll"), "old changed");
    WriteFileBytes(Local("keep.dll"), "keep");
    WriteFileBytes(Local("old.dll"), "obsolete");
    const std::string oldUpdater = ReadFileBytes(install_.UpdaterPath());

    // A program of the same name in another folder, started first, holds
    // nothing of this installation (the stand-in game, windowless so that the
    // player does not take it for a running game).
    PlayerInstall elsewhere;
    const std::string strangerPath = elsewhere.ModulePath();
    ASSERT_TRUE(CopyFileA(UnixToDos(SUNVALE_GAME_BINARY).c_str(), strangerPath.c_str(), FALSE));
    WriteFileBytes(elsewhere.dir() + "hidden.mhw", "never_show=1\n");
    std::string strangerLine = "\"" + strangerPath + "\" hidden.mhw";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessA(strangerPath.c_str(), &strangerLine[0], nullptr, nullptr, FALSE, 0,
                               nullptr, elsewhere.dir().c_str(), &si, &pi));
    CloseHandle(pi.hThread);
    wingui::UniqueHandle stranger(pi.hProcess);

    // A copy of the player already running: its file is held while it runs.
    DWORD running = install_.Start();
    ASSERT_NE(install_.WaitForMainWindow(running), nullptr);

    // Data after a program's image does not change how it runs.
    const std::string newPlayer = oldPlayer + std::string("\0version 1.1", 12);
    const std::string subFile = "插件\\新" "\x81\x5C" ".dll";  // a trail byte 0x5C in the name
    Release release{"1.1",
                    {{kPlayerFile, newPlayer}, {"changed.dll", "new changed"}, {"keep.dll", "keep"},
                     {subFile, "new in a new folder"}, {"Updater.exe", "never fetched"}},
                    {},
                    "\r\nnote without a bar\r\n",
                    "old.dll\r\nnot there.dll\r\n"};
    const std::string notes = "版本1.1：\r\n修正若干问题。";
    Publish(server_, release, notes);

    DWORD starter = install_.Start();
    ASSERT_NE(starter, 0u);
    EXPECT_TRUE(install_.WaitForExit(starter, 30000));
    EXPECT_EQ(FindProcessWindow(starter, "#32770", kPlayerCaption), nullptr);
    HWND updaterWindow = WaitForUpdaterWindow(30000);
    ASSERT_NE(updaterWindow, nullptr);
    ASSERT_TRUE(WaitForStatus(updaterWindow, kUpdated)) << ControlText(updaterWindow, kStatusLabel);
    EXPECT_TRUE(WaitFor([&] { return ControlText(updaterWindow, kLogBox) == notes; }, 30000))
        << ControlText(updaterWindow, kLogBox);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(updaterWindow, kStartButton)));

    EXPECT_TRUE(install_.WaitForExit(running, 10000));
    EXPECT_EQ(WaitForSingleObject(stranger.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    TerminateProcess(stranger.Get(), 1);
    WaitForSingleObject(stranger.Get(), 10000);
    EXPECT_EQ(ReadFileBytes(install_.ModulePath()), newPlayer);
    EXPECT_EQ(ReadFileBytes(Local("changed.dll")), "new changed");
    EXPECT_EQ(ReadFileBytes(Local("keep.dll")), "keep");
    EXPECT_EQ(ReadFileBytes(Local(subFile)), "new in a new folder");
    EXPECT_EQ(ReadFileBytes(install_.UpdaterPath()), oldUpdater);
    EXPECT_FALSE(FileExists(Local("old.dll")));
    EXPECT_EQ(LeftoverTemporaryFiles(install_.dir()), 0);
    const std::string unchanged = "GET /sunvale/reelmax/update/1.1/keep.dll HTTP/1.1";
    for (const std::string& line : server_.RequestLines()) EXPECT_NE(line, unchanged);

    // The new player carries the server's version: its own check finds nothing newer.
    server_.PutFile(std::string(kUpdateTree) + "version.txt", "1.0");
    PressButton(updaterWindow, kStartButton);
    EXPECT_TRUE(WaitUntilClosed(updaterWindow, 20000));
    EXPECT_TRUE(WaitFor([] { return FindWindowA("#32770", kPlayerCaption) != nullptr; }, 30000));
}

TEST_F(Update, AFileThatDoesNotMatchItsDigestIsRefusedAndNothingIsReplaced) {
    WriteFileBytes(Local("a.dll"), "old a");
    WriteFileBytes(Local("b.dll"), "old b");
    Release release{"1.1", {{"a.dll", "new a"}, {"b.dll", "corrupted b"}},
                    {{"b.dll", updater::Md5Hex("new b")}}, "", ""};
    Publish(server_, release, "");
    ASSERT_NE(StartUpdater("1.0"), 0u);
    HWND updaterWindow = WaitForUpdaterWindow(30000);
    ASSERT_NE(updaterWindow, nullptr);
    ASSERT_TRUE(WaitForStatus(updaterWindow, kDownloadFailed)) << ControlText(updaterWindow, kStatusLabel);
    EXPECT_TRUE(server_.WaitForRequestLine("GET /sunvale/reelmax/update/1.1/b.dll HTTP/1.1", 5000, 3));
    EXPECT_EQ(ReadFileBytes(Local("a.dll")), "old a");
    EXPECT_EQ(ReadFileBytes(Local("b.dll")), "old b");
    EXPECT_EQ(LeftoverTemporaryFiles(install_.dir()), 0);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(updaterWindow, kStartButton)));
    // No release notes on the server: the update went on all the same.
    EXPECT_EQ(ControlText(updaterWindow, kLogBox), kNoNotes);
}

TEST_F(Update, ArgumentsDecideWhetherAndAgainstWhatARunStarts) {
    const std::string versionRequest = "GET /sunvale/reelmax/update/version.txt HTTP/1.1";
    const std::string notesRequest = "GET /sunvale/reelmax/update/updatelog.txt HTTP/1.1";
    WriteFileBytes(Local("a.dll"), "old a");
    // version.txt names 1.0; the 1.1 folder is there all the same.
    Publish(server_, {"1.1", {{"a.dll", "new a"}}, {}, "", ""}, "");
    server_.PutFile(std::string(kUpdateTree) + "version.txt", "1.0");

    // No version given: nothing runs until the Update button, which compares with 1000.
    StartUpdater("");
    HWND updaterWindow = WaitForUpdaterWindow(30000);
    ASSERT_NE(updaterWindow, nullptr);
    ASSERT_TRUE(server_.WaitForRequestLine(notesRequest, 30000));
    EXPECT_EQ(ControlText(updaterWindow, kStatusLabel), kWelcome);
    PressButton(updaterWindow, kUpdateButton);
    EXPECT_TRUE(WaitForStatus(updaterWindow, kNothingToUpdate));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(updaterWindow, kStartButton)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(updaterWindow, kUpdateButton)));
    EXPECT_TRUE(server_.WaitForRequestLine(versionRequest, 5000));
    EndAll(u"Updater.exe");

    // A second argument is the server's version: version.txt is not asked.
    size_t versionAsked = 0;
    for (const std::string& line : server_.RequestLines()) versionAsked += line == versionRequest;
    StartUpdater("1.0 1.1");
    updaterWindow = WaitForUpdaterWindow(30000);
    ASSERT_NE(updaterWindow, nullptr);
    EXPECT_TRUE(WaitForStatus(updaterWindow, kUpdated)) << ControlText(updaterWindow, kStatusLabel);
    EXPECT_EQ(ReadFileBytes(Local("a.dll")), "new a");
    size_t versionAskedAfter = 0;
    for (const std::string& line : server_.RequestLines()) versionAskedAfter += line == versionRequest;
    EXPECT_EQ(versionAskedAfter, versionAsked);
}

TEST_F(Update, ListsThatReachOutOfTheProgramFolderEndTheRunBeforeAnythingChanges) {
    struct Case { std::string extraListLines; std::string deleteList; };
    const Case cases[] = {
        {"..\\outside.dll|" + updater::Md5Hex("x") + "\r\n", "gone.dll\r\n"},
        {"C:\\outside.dll|" + updater::Md5Hex("x") + "\r\n", "gone.dll\r\n"},
        {"", "gone.dll\r\nsub\\..\\..\\outside.dll\r\n"},
    };
    for (const Case& c : cases) {
        EndAll(u"Updater.exe");
        WriteFileBytes(Local("a.dll"), "old a");
        WriteFileBytes(Local("gone.dll"), "still here");
        Publish(server_, {"1.1", {{"a.dll", "new a"}}, {}, c.extraListLines, c.deleteList}, "");
        ASSERT_NE(StartUpdater("1.0"), 0u);
        HWND updaterWindow = WaitForUpdaterWindow(30000);
        ASSERT_NE(updaterWindow, nullptr);
        EXPECT_TRUE(WaitForStatus(updaterWindow, kNoList)) << c.extraListLines << c.deleteList;
        EXPECT_EQ(ReadFileBytes(Local("a.dll")), "old a");
        EXPECT_TRUE(FileExists(Local("gone.dll")));
        EXPECT_FALSE(FileExists(install_.dir() + "..\\outside.dll"));
    }
}

TEST_F(Update, PlayerStartsNormallyWhenNoNewerVersionIsReachable) {
    // The same version; no version file (an error page); a refused connection.
    Publish(server_, {"1.0", {}, {}, "", ""}, "");
    DWORD pid = install_.Start();
    EXPECT_NE(install_.WaitForMainWindow(pid), nullptr);
    install_.KillAll();

    server_.PutFile(std::string(kUpdateTree) + "version.txt", "");
    DeleteFileA((server_.RootDir() + "sunvale\\reelmax\\update\\version.txt").c_str());
    pid = install_.Start();
    EXPECT_NE(install_.WaitForMainWindow(pid), nullptr);
    install_.KillAll();

    install_.SetUpdateServer(RefusingLoopbackUrl());
    pid = install_.Start();
    EXPECT_NE(install_.WaitForMainWindow(pid, 20000), nullptr);
    EXPECT_EQ(FindWindowA("#32770", kUpdaterTitle), nullptr);
}

TEST_F(Update, MissingUpdaterShowsThreeBoxesThenThePlayerStarts) {
    Publish(server_, {"1.1", {}, {}, "", ""}, "");
    DeleteFileA(install_.UpdaterPath().c_str());
    DWORD pid = install_.Start();
    const std::string expected[] = {"error:2", install_.UpdaterPath(),
                                    "\"" + install_.UpdaterPath() + "\" 1.0"};
    for (const std::string& text : expected) {
        HWND box = WaitForMessageBox(pid, 30000);
        ASSERT_NE(box, nullptr) << text;
        EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
        EXPECT_EQ(MessageBoxText(box), text);
        PressButton(box, IDOK);
        WaitUntilClosed(box, 5000);
    }
    EXPECT_NE(install_.WaitForMainWindow(pid), nullptr);
}

// A host that takes no more connections: its accept queue is full, so the
// player's connection attempt is never answered, as with a host that drops
// packets. The player must not wait longer than its connect bound (2 x 30 s
// and a 1 s back-off) before it starts.
TEST(UpdateCheck, SilentUpdateServerDoesNotHoldThePlayerBack) {
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ASSERT_EQ(listen(listener, 0), 0);
    SOCKET filler = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);

    PlayerInstall install;
    install.SetUpdateServer("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
    ASSERT_TRUE(install.InstallUpdater());
    DWORD pid = install.Start();
    // The bound, and as long again for the start-up itself.
    EXPECT_NE(install.WaitForMainWindow(pid, 2 * (2 * 30000 + 1000)), nullptr);
    EXPECT_EQ(FindWindowA("#32770", kUpdaterTitle), nullptr);
    closesocket(filler);
    closesocket(listener);
    WSACleanup();
}
