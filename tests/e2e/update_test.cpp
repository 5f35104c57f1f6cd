// Updating end to end: the player asks the update tree for its version at
// start-up and hands over to the real Updater.exe, which fetches, checks and
// replaces the program files, applies the delete list and starts the player
// again; a run that fails leaves the installation exactly as it was and still
// lets the user start the player.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/frozen_folder.h"
#include "tests/support/message_boxes.h"
#include "tests/support/player_harness.h"
#include "tests/support/service_harness.h"
#include "updater/file_digest.h"
#include "wingui/handles.h"
#include "wingui/text.h"

using namespace testsupport;

namespace {

const wchar_t kUpdaterTitle[] = L"Sunvale播放器Tarvo版更新程序";
const wchar_t kPlayerFile[] = L"Sunvale播放器Tarvo版.exe";
const wchar_t kWelcome[] = L"欢迎使用Sunvale播放器Tarvo版更新程序";
const wchar_t kUpdated[] = L"恭喜，更新成功完成！";
const wchar_t kNothingToUpdate[] = L"没有需要更新的文件。";
const wchar_t kNoServer[] = L"连接服务器失败，可能是网络繁忙。";
const wchar_t kNoList[] = L"无法取得更新列表。";
const wchar_t kCannotWrite[] = L"无法写出文件，请彻底退出程序后重试。";
const wchar_t kDownloadFailed[] = L"下载文件失败，可能是网络繁忙。";
const wchar_t kDigestMismatch[] = L"文件校验失败，服务器上的文件可能有误。";
const wchar_t kNoNotes[] = L"获取更新日志失败……";
const char kUpdateTree[] = "sunvale/reelmax/update/";

enum { kLogBox = 1001, kStatusLabel = 1004, kUpdateButton = 1005, kStartButton = 1006 };

// The harness gives its paths in the system's code page.
std::wstring Wide(const std::string& acp) {
    int n = MultiByteToWideChar(CP_ACP, 0, acp.data(), static_cast<int>(acp.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, acp.data(), static_cast<int>(acp.size()), &out[0], n);
    return out;
}

std::string ReadBytes(const std::wstring& path) {
    wingui::UniqueHandle f(CreateFileW(path.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
    std::string out;
    if (!f) return out;
    std::vector<char> buf(1 << 20);
    DWORD n = 0;
    while (ReadFile(f.Get(), buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr) && n > 0)
        out.append(buf.data(), n);
    return out;
}

// Writes the file, making its folders.
bool WriteBytes(const std::wstring& path, const std::string& bytes) {
    for (size_t slash = path.find(L'\\', 3); slash != std::wstring::npos;
         slash = path.find(L'\\', slash + 1))
        CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
    wingui::UniqueHandle f(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                       nullptr));
    DWORD n = 0;
    return f && WriteFile(f.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
           n == bytes.size();
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Every file and folder below `dir` by relative path, files with the MD5 of
// their bytes (a failure then prints digests, not program files).
std::map<std::wstring, std::string> Tree(const std::wstring& dir, const std::wstring& prefix = L"") {
    std::map<std::wstring, std::string> entries;
    WIN32_FIND_DATAW fd;
    wingui::FindHandle search(FindFirstFileW((dir + L"*").c_str(), &fd));
    if (!search) return entries;
    do {
        std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            entries[prefix + name + L"\\"] = "";
            for (auto& e : Tree(dir + name + L"\\", prefix + name + L"\\")) entries.insert(e);
        } else {
            entries[prefix + name] = updater::Md5Hex(ReadBytes(dir + name));
        }
    } while (FindNextFileW(search.Get(), &fd));
    return entries;
}

// Files the updater left beside its targets (its temporary files end in .tmp).
std::vector<std::wstring> TemporaryFiles(const std::wstring& dir) {
    std::vector<std::wstring> found;
    for (const auto& entry : Tree(dir)) {
        const std::wstring& name = entry.first;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, L".tmp") == 0) found.push_back(name);
    }
    return found;
}

// Read across processes in UTF-16.
std::wstring ControlText(HWND dialog, int id) {
    wchar_t buf[4096] = {0};
    GetDlgItemTextW(dialog, id, buf, 4096);
    return buf;
}

HWND FindUpdaterWindow() {
    HWND found = FindWindowW(L"#32770", kUpdaterTitle);
    return found && IsWindowVisible(found) ? found : nullptr;
}

HWND WaitForUpdaterWindow(int timeoutMs) {
    HWND found = nullptr;
    WaitFor([&] { return (found = FindUpdaterWindow()) != nullptr; }, timeoutMs);
    return found;
}

bool WaitForStatus(HWND updater, const std::wstring& text, int timeoutMs = 60000) {
    return WaitFor([&] { return ControlText(updater, kStatusLabel) == text; }, timeoutMs);
}

std::string Narrow(const std::wstring& text) { return wingui::WideToUtf8(text); }

// Ends every process of this name in the prefix: the updater and the player it
// restarts are started by other programs, not by the test. Independent of the
// updater's own process code, which the tests check.
void EndAll(const std::wstring& exeName) {
    wingui::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry)) {
        if (lstrcmpiW(entry.szExeFile, exeName.c_str()) != 0) continue;
        wingui::UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                                                 entry.th32ProcessID));
        if (!process) continue;
        TerminateProcess(process.Get(), 1);
        WaitForSingleObject(process.Get(), 10000);
    }
}

bool ProcessRuns(const std::wstring& exeName) {
    wingui::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry))
        if (lstrcmpiW(entry.szExeFile, exeName.c_str()) == 0) return true;
    return false;
}

// One version's folder on the server: files by relative path (backslashes),
// the update list made from them, and the delete list. The lists are GBK, as
// the server keeps them.
struct Release {
    std::wstring version;
    std::map<std::wstring, std::string> files;
    // Listed with these digests instead of the files' own.
    std::map<std::wstring, std::string> listedDigests;
    std::wstring extraListLines;
    std::wstring deleteList;
    // Listed, but not on the server.
    std::vector<std::wstring> missing;
};

std::string UpdateList(const Release& release) {
    std::wstring list;
    for (const auto& [path, bytes] : release.files) {
        auto listed = release.listedDigests.find(path);
        std::string digest = listed != release.listedDigests.end() ? listed->second
                                                                   : updater::Md5Hex(bytes);
        list += path + L"|" + wingui::Utf8ToWide(digest) + L"\r\n";
    }
    for (const std::wstring& path : release.missing)
        list += path + L"|" + wingui::Utf8ToWide(updater::Md5Hex("missing")) + L"\r\n";
    return wingui::WideToGbk(list + release.extraListLines);
}

// Publishes into a server's root folder (its Windows form, with a trailing backslash).
void Publish(const std::wstring& root, const Release& release, const std::string& notes) {
    const std::wstring tree = root + L"sunvale\\reelmax\\update\\";
    const std::wstring folder = tree + release.version + L"\\";
    for (const auto& [path, bytes] : release.files) {
        ASSERT_TRUE(WriteBytes(folder + path, bytes));
    }
    ASSERT_TRUE(WriteBytes(folder + L"updatelist.txt", UpdateList(release)));
    DeleteFileW((folder + L"dellist.txt").c_str());
    if (!release.deleteList.empty()) {
        ASSERT_TRUE(WriteBytes(folder + L"dellist.txt", wingui::WideToGbk(release.deleteList)));
    }
    if (!notes.empty()) {
        ASSERT_TRUE(WriteBytes(tree + L"updatelog.txt", notes));
    }
    ASSERT_TRUE(WriteBytes(tree + L"version.txt", wingui::WideToUtf8(release.version)));
}

class Update : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        install_.SetUpdateServer(server_.BaseUrl());
        ASSERT_TRUE(install_.InstallUpdater());
        dir_ = Wide(install_.dir());
        root_ = Wide(server_.RootDir());
    }
    void TearDown() override {
        EndAll(L"Updater.exe");
        EndAll(kPlayerFile);
    }
    // The updater started by the test as the player starts it.
    DWORD StartUpdater(const std::wstring& arguments) {
        std::wstring path = Wide(install_.UpdaterPath());
        std::wstring line = L"\"" + path + L"\" " + arguments;
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessW(path.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                            dir_.c_str(), &si, &pi))
            return 0;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return pi.dwProcessId;
    }
    std::wstring Local(const std::wstring& relative) const { return dir_ + relative; }

    HostServer server_;
    PlayerInstall install_;
    std::wstring dir_;
    std::wstring root_;
};

}  // namespace

TEST_F(Update, NewerVersionReplacesFilesStopsTheRunningPlayerAndStartsItAgain) {
    Publish(root_, {L"1.0"}, "");
    const std::wstring playerPath = Wide(install_.ModulePath());
    const std::string oldPlayer = ReadBytes(playerPath);
    WriteBytes(Local(L"changed.dll"), "old changed");
    WriteBytes(Local(L"keep.dll"), "keep");
    WriteBytes(Local(L"old.dll"), "obsolete");
    WriteBytes(Local(L"旧\\文件.dat"), "obsolete too");
    const std::string oldUpdater = updater::Md5Hex(ReadBytes(Local(L"Updater.exe")));
    const std::string oldConfig = ReadBytes(Local(L"config\\config.ini"));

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
    const std::wstring subFile = L"插件\\新乗.dll";  // GBK 81 5C: a trail byte "\" in the list
    Release release{L"1.1",
                    {{kPlayerFile, newPlayer}, {L"changed.dll", "new changed"}, {L"keep.dll", "keep"},
                     {subFile, "new in a new folder"}, {L"Updater.exe", "never fetched"}},
                    {},
                    L"\r\nnote without a bar\r\n",
                    // The player, the updater and the settings are never deleted.
                    L"old.dll\r\nnot there.dll\r\n旧\\文件.dat\r\nSUNVALE播放器TARVO版.EXE\r\n"
                    L"updater.exe\r\nconfig/config.ini\r\n"};
    const std::string notes = wingui::WideToGbk(L"版本1.1：\r\n修正若干问题。");
    Publish(root_, release, notes);

    DWORD starter = install_.Start();
    ASSERT_NE(starter, 0u);
    EXPECT_TRUE(install_.WaitForExit(starter, 30000));
    EXPECT_EQ(FindProcessWindow(starter, "#32770", kPlayerCaption), nullptr);
    HWND updaterWindow = WaitForUpdaterWindow(30000);
    ASSERT_NE(updaterWindow, nullptr);
    ASSERT_TRUE(WaitForStatus(updaterWindow, kUpdated)) << Narrow(ControlText(updaterWindow, kStatusLabel));
    EXPECT_TRUE(WaitFor([&] { return ControlText(updaterWindow, kLogBox) == L"版本1.1：\r\n修正若干问题。"; },
                        30000))
        << Narrow(ControlText(updaterWindow, kLogBox));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(updaterWindow, kStartButton)));

    EXPECT_TRUE(install_.WaitForExit(running, 10000));
    EXPECT_EQ(WaitForSingleObject(stranger.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    TerminateProcess(stranger.Get(), 1);
    WaitForSingleObject(stranger.Get(), 10000);
    EXPECT_EQ(updater::Md5Hex(ReadBytes(playerPath)), updater::Md5Hex(newPlayer));
    EXPECT_EQ(ReadBytes(Local(L"changed.dll")), "new changed");
    EXPECT_EQ(ReadBytes(Local(L"keep.dll")), "keep");
    EXPECT_EQ(ReadBytes(Local(subFile)), "new in a new folder");
    EXPECT_EQ(updater::Md5Hex(ReadBytes(Local(L"Updater.exe"))), oldUpdater);
    EXPECT_EQ(ReadBytes(Local(L"config\\config.ini")), oldConfig);
    EXPECT_FALSE(Exists(Local(L"old.dll")));
    EXPECT_FALSE(Exists(Local(L"旧\\文件.dat")));
    EXPECT_EQ(TemporaryFiles(dir_), std::vector<std::wstring>());
    const std::string unchanged = "GET /sunvale/reelmax/update/1.1/keep.dll HTTP/1.1";
    for (const std::string& line : server_.RequestLines()) EXPECT_NE(line, unchanged);

    // The new player carries the server's version: its own check finds nothing newer.
    WriteBytes(root_ + L"sunvale\\reelmax\\update\\version.txt", "1.0");
    PressButton(updaterWindow, kStartButton);
    EXPECT_TRUE(WaitUntilClosed(updaterWindow, 20000));
    EXPECT_TRUE(WaitFor([] { return FindWindowA("#32770", kPlayerCaption) != nullptr; }, 30000));
}

// Every way a run can fail, each with its own text: nothing of the
// installation changes, and the Start button still starts the player.
TEST_F(Update, EachFailureShowsItsOwnTextAndLeavesTheInstallationAsItWas) {
    const std::string md5 = updater::Md5Hex("x");
    struct Case {
        const char* what;
        Release release;
        const wchar_t* text;
        bool refuseConnections = false;
        bool holdLaterFile = false;
    };
    const std::wstring later = L"z 后.dll";  // replaced after a.dll, in list order
    const std::wstring md5w = wingui::Utf8ToWide(md5);
    const Case cases[] = {
        {"server unreachable", {L"1.1", {{L"a.dll", "new a"}}}, kNoServer, true},
        {"a later file cannot be written",
         {L"1.1", {{L"a.dll", "new a"}, {L"新\\b.dll", "new b"}, {later, "new later"}}},
         kCannotWrite, false, true},
        {"a file is missing on the server",
         {L"1.1", {{L"a.dll", "new a"}}, {}, L"", L"", {L"gone.dll"}}, kDownloadFailed},
        {"a file does not match its digest",
         {L"1.1", {{L"a.dll", "new a"}, {L"b.dll", "corrupted b"}}, {{L"b.dll", updater::Md5Hex("new b")}}},
         kDigestMismatch},
        {"a device name", {L"1.1", {{L"a.dll", "new a"}}, {}, L"NUL|" + md5w + L"\r\n"}, kNoList},
        {"a device name with an extension",
         {L"1.1", {{L"a.dll", "new a"}}, {}, L"sub\\nul.txt|" + md5w + L"\r\n"}, kNoList},
        {"a console", {L"1.1", {{L"a.dll", "new a"}}, {}, L"CON|" + md5w + L"\r\n"}, kNoList},
        {"a folder", {L"1.1", {{L"a.dll", "new a"}}, {}, L"config|" + md5w + L"\r\n"}, kNoList},
        {"a name ending in a dot",
         {L"1.1", {{L"a.dll", "new a"}}, {}, L"b.dll.|" + md5w + L"\r\n"}, kNoList},
        {"outside the program folder",
         {L"1.1", {{L"a.dll", "new a"}}, {}, L"..\\outside.dll|" + md5w + L"\r\n"}, kNoList},
        {"an absolute path", {L"1.1", {{L"a.dll", "new a"}}, {}, L"C:\\outside.dll|" + md5w}, kNoList},
        {"a device in the delete list", {L"1.1", {{L"a.dll", "new a"}}, {}, L"", L"gone.dll\r\nAUX\r\n"},
         kNoList},
        {"a folder in the delete list", {L"1.1", {{L"a.dll", "new a"}}, {}, L"", L"config\r\n"}, kNoList},
        {"outside in the delete list",
         {L"1.1", {{L"a.dll", "new a"}}, {}, L"", L"gone.dll\r\nsub\\..\\..\\outside.dll\r\n"}, kNoList},
    };
    WriteBytes(Local(L"a.dll"), "old a");
    WriteBytes(Local(L"新\\b.dll"), "old b");
    WriteBytes(Local(L"b.dll"), "old b");
    WriteBytes(Local(later), "old later");
    WriteBytes(Local(L"gone.dll"), "still here");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EndAll(L"Updater.exe");
        Publish(root_, c.release, "");
        install_.SetUpdateServer(c.refuseConnections ? RefusingLoopbackUrl() : server_.BaseUrl());
        const auto installed = Tree(dir_);
        // Readable, so the updater can take its copy, but not replaceable; no
        // program of its name runs, so nothing is stopped to free it.
        wingui::UniqueHandle holder;
        if (c.holdLaterFile)
            holder.Reset(CreateFileW(Local(later).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
        ASSERT_NE(StartUpdater(L"1.0"), 0u);
        HWND updaterWindow = WaitForUpdaterWindow(30000);
        ASSERT_NE(updaterWindow, nullptr);
        EXPECT_TRUE(WaitForStatus(updaterWindow, c.text, 120000))
            << Narrow(ControlText(updaterWindow, kStatusLabel));
        EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(GetDlgItem(updaterWindow, kStartButton)); },
                            5000));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(updaterWindow, kUpdateButton)));
        holder.Reset();
        EXPECT_EQ(Tree(dir_), installed);
        EXPECT_FALSE(Exists(Local(L"..\\outside.dll")));
        // No release notes on the server: the run went on all the same.
        EXPECT_TRUE(WaitFor([&] { return ControlText(updaterWindow, kLogBox) == kNoNotes; }, 30000));
    }
    // A file that does not arrive as listed is asked for three times.
    EXPECT_TRUE(server_.WaitForRequestLine("GET /sunvale/reelmax/update/1.1/b.dll HTTP/1.1", 5000, 3));
    EXPECT_TRUE(server_.WaitForRequestLine("GET /sunvale/reelmax/update/1.1/gone.dll HTTP/1.1", 5000, 3));
}

// A program folder that takes no file (Program Files without rights): the run
// stops at the first new file, before any old one is touched.
TEST_F(Update, AProgramFolderThatTakesNoFileStopsTheRunWithNothingChanged) {
    WriteBytes(Local(L"a.dll"), "old a");
    Publish(root_, {L"1.1", {{L"a.dll", "new a"}, {L"新\\b.dll", "new b"}}}, "");
    const auto installed = Tree(dir_);
    FrozenFolder program(dir_);
    FrozenFolder config(dir_ + L"config\\");
    ASSERT_TRUE(program.frozen() && config.frozen());
    ASSERT_NE(StartUpdater(L"1.0"), 0u);
    HWND updaterWindow = WaitForUpdaterWindow(30000);
    ASSERT_NE(updaterWindow, nullptr);
    EXPECT_TRUE(WaitForStatus(updaterWindow, kCannotWrite, 120000))
        << Narrow(ControlText(updaterWindow, kStatusLabel));
    EXPECT_EQ(Tree(dir_), installed);
}

// The Start button after a failure: that start of the player skips its check
// once, and the next ordinary start offers the update again.
TEST_F(Update, AfterAFailureThePlayerStartsAndTheNextStartOffersTheUpdateAgain) {
    Publish(root_, {L"1.1", {}, {}, L"NUL|" + wingui::Utf8ToWide(updater::Md5Hex("x"))}, "");
    DWORD starter = install_.Start();
    ASSERT_NE(starter, 0u);
    HWND updaterWindow = WaitForUpdaterWindow(30000);
    ASSERT_NE(updaterWindow, nullptr);
    ASSERT_TRUE(WaitForStatus(updaterWindow, kNoList)) << Narrow(ControlText(updaterWindow, kStatusLabel));
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(GetDlgItem(updaterWindow, kStartButton)); }, 5000));
    PressButton(updaterWindow, kStartButton);
    EXPECT_TRUE(WaitUntilClosed(updaterWindow, 20000));
    // A player that ran its check would have started the updater and ended
    // before making its window.
    EXPECT_TRUE(WaitFor([] { return FindWindowA("#32770", kPlayerCaption) != nullptr; }, 30000));
    EXPECT_EQ(FindUpdaterWindow(), nullptr);
    EndAll(kPlayerFile);

    starter = install_.Start();
    ASSERT_NE(starter, 0u);
    EXPECT_TRUE(install_.WaitForExit(starter, 30000));
    EXPECT_NE(WaitForUpdaterWindow(30000), nullptr);
}

TEST_F(Update, ArgumentsDecideWhetherAndAgainstWhatARunStarts) {
    const std::string versionRequest = "GET /sunvale/reelmax/update/version.txt HTTP/1.1";
    const std::string notesRequest = "GET /sunvale/reelmax/update/updatelog.txt HTTP/1.1";
    WriteBytes(Local(L"a.dll"), "old a");
    // version.txt names 1.0; the 1.1 folder is there all the same.
    Publish(root_, {L"1.1", {{L"a.dll", "new a"}}}, "");
    server_.PutFile(std::string(kUpdateTree) + "version.txt", "1.0");

    // No version given: nothing runs until the Update button, which compares with 1000.
    StartUpdater(L"");
    HWND updaterWindow = WaitForUpdaterWindow(30000);
    ASSERT_NE(updaterWindow, nullptr);
    ASSERT_TRUE(server_.WaitForRequestLine(notesRequest, 30000));
    EXPECT_EQ(ControlText(updaterWindow, kStatusLabel), kWelcome);
    PressButton(updaterWindow, kUpdateButton);
    EXPECT_TRUE(WaitForStatus(updaterWindow, kNothingToUpdate));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(updaterWindow, kStartButton)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(updaterWindow, kUpdateButton)));
    EXPECT_TRUE(server_.WaitForRequestLine(versionRequest, 5000));
    EndAll(L"Updater.exe");

    // A second argument is the server's version: version.txt is not asked.
    size_t versionAsked = 0;
    for (const std::string& line : server_.RequestLines()) versionAsked += line == versionRequest;
    StartUpdater(L"1.0 1.1");
    updaterWindow = WaitForUpdaterWindow(30000);
    ASSERT_NE(updaterWindow, nullptr);
    EXPECT_TRUE(WaitForStatus(updaterWindow, kUpdated)) << Narrow(ControlText(updaterWindow, kStatusLabel));
    EXPECT_EQ(ReadBytes(Local(L"a.dll")), "new a");
    size_t versionAskedAfter = 0;
    for (const std::string& line : server_.RequestLines()) versionAskedAfter += line == versionRequest;
    EXPECT_EQ(versionAskedAfter, versionAsked);
}
TEST_F(Update, PlayerStartsNormallyWhenNoNewerVersionIsReachable) {
    // The same version; no version file (an error page); a refused connection.
    Publish(root_, {L"1.0"}, "");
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
    EXPECT_EQ(FindUpdaterWindow(), nullptr);
}
TEST_F(Update, MissingUpdaterShowsThreeBoxesThenThePlayerStarts) {
    Publish(root_, {L"1.1"}, "");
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
    EXPECT_EQ(FindUpdaterWindow(), nullptr);
    closesocket(filler);
    closesocket(listener);
    WSACleanup();
}

namespace {

// A loopback HTTP server inside the test: the update tree's files from
// memory, and one file that stops halfway and holds its connection open
// until the server goes, as a server that has hung mid-file.
class StallingServer {
public:
    StallingServer() {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        listen(listener_, 16);
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~StallingServer() {
        stopping_ = true;
        acceptor_.join();
        for (std::thread& t : connections_) t.join();
        closesocket(listener_);
        WSACleanup();
    }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void Put(const std::string& path, const std::string& bytes) {
        std::lock_guard<std::mutex> hold(lock_);
        files_[path] = bytes;
    }
    // Announces all of `bytes`, sends the first half, then nothing more.
    void PutStalling(const std::string& path, const std::string& bytes) {
        std::lock_guard<std::mutex> hold(lock_);
        stalling_[path] = bytes;
    }
    size_t Requests(const std::string& path) {
        std::lock_guard<std::mutex> hold(lock_);
        size_t n = 0;
        for (const std::string& p : requests_) n += p == path;
        return n;
    }

private:
    bool Readable(SOCKET s) {
        while (!stopping_) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(s, &set);
            timeval wait = {0, 50000};
            int ready = select(0, &set, nullptr, nullptr, &wait);
            if (ready != 0) return ready > 0;
        }
        return false;
    }
    void Accept() {
        while (Readable(listener_)) {
            SOCKET client = accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) continue;
            connections_.emplace_back([this, client] { Serve(client); });
        }
    }
    void SendAll(SOCKET s, const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            int n = send(s, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    void Serve(SOCKET client) {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos && Readable(client)) {
            int n = recv(client, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<size_t>(n));
        }
        size_t start = request.find(' ') + 1;
        std::string path = request.substr(start, request.find(' ', start) - start);
        std::string body;
        bool found = false, stall = false;
        {
            std::lock_guard<std::mutex> hold(lock_);
            requests_.push_back(path);
            if (files_.count(path)) body = files_[path], found = true;
            if (stalling_.count(path)) body = stalling_[path], found = stall = true;
        }
        std::string head = found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
        head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        SendAll(client, head + (stall ? body.substr(0, body.size() / 2) : body));
        if (stall)
            while (!stopping_) Sleep(50);
        shutdown(client, SD_SEND);
        closesocket(client);
    }

    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> connections_;  // joined at the end, by the acceptor's owner
    std::mutex lock_;
    std::map<std::string, std::string> files_;
    std::map<std::string, std::string> stalling_;
    std::vector<std::string> requests_;
};

const char kBigPath[] = "/sunvale/reelmax/update/1.1/big.dll";

// big.dll of 10 MB stops at 5 MB; the list names it after a small file.
void PublishStalling(StallingServer& server) {
    std::string big(10u << 20, 'b');
    server.Put("/sunvale/reelmax/update/1.1/updatelist.txt",
               "a.dll|" + updater::Md5Hex("new a") + "\r\nbig.dll|" + updater::Md5Hex(big) + "\r\n");
    server.Put("/sunvale/reelmax/update/1.1/a.dll", "new a");
    server.PutStalling(kBigPath, big);
}

}  // namespace

TEST_F(Update, AFileThatStallsMidwayIsAFailedAttemptAndLeavesNoTemporaryFile) {
    StallingServer server;
    PublishStalling(server);
    install_.SetUpdateServer(server.BaseUrl());
    WriteBytes(Local(L"a.dll"), "old a");
    WriteBytes(Local(L"big.dll"), "old big");
    const auto installed = Tree(dir_);
    ASSERT_NE(StartUpdater(L"1.0 1.1"), 0u);
    HWND updaterWindow = WaitForUpdaterWindow(30000);
    ASSERT_NE(updaterWindow, nullptr);
    // Three attempts, each given up after 30 s without a byte.
    EXPECT_TRUE(WaitForStatus(updaterWindow, kDownloadFailed, 4 * 60000))
        << Narrow(ControlText(updaterWindow, kStatusLabel));
    EXPECT_EQ(server.Requests(kBigPath), 3u);
    EXPECT_EQ(Tree(dir_), installed);
}

TEST_F(Update, ClosingTheWindowMidFileRemovesTheTemporaryFile) {
    StallingServer server;
    PublishStalling(server);
    install_.SetUpdateServer(server.BaseUrl());
    WriteBytes(Local(L"a.dll"), "old a");
    const auto installed = Tree(dir_);
    ASSERT_NE(StartUpdater(L"1.0 1.1"), 0u);
    HWND updaterWindow = WaitForUpdaterWindow(30000);
    ASSERT_NE(updaterWindow, nullptr);
    ASSERT_TRUE(WaitFor([&] { return server.Requests(kBigPath) == 1 && TemporaryFiles(dir_).size() == 2; },
                        60000));
    PostMessageW(updaterWindow, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFor([] { return !ProcessRuns(L"Updater.exe"); }, 60000));
    EXPECT_EQ(Tree(dir_), installed);
}
