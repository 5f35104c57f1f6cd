// Start-up of the real player: placement, the log, single instance and
// hand-off, the start-up dialogs, and the commands with no record open.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "player/settings/config.h"
#include "player/records/long_path.h"
#include "player/records/record_file.h"
#include "tests/support/game_harness.h"
#include "tests/support/message_boxes.h"
#include "tests/support/player_harness.h"
#include "wingui/profile_text.h"
#include "wingui/text.h"

using namespace sunvale;

using namespace testsupport;

namespace {

std::wstring W(const std::string& gbk) { return wingui::GbkToWide(gbk); }

const char kOpenRecordFirst[] = "请打开录像";
const char kMissingRecord[] = "找不到录像文件";
const char kNotARecord[] = "该文件不是Sunvale对战录像文件，请打开后缀为\"*.mhw\"或\"*.dmhw\"文件";

// A window the player takes for a running game.
class FakeGameWindow {
public:
    FakeGameWindow() {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "WSGame";
        RegisterClassA(&wc);
        hwnd_ = CreateWindowA("WSGame", "SunvaleONLINE", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                              nullptr, nullptr, wc.hInstance, nullptr);
    }
    ~FakeGameWindow() { Close(); }
    void Close() {
        if (hwnd_) DestroyWindow(hwnd_);
        hwnd_ = nullptr;
    }
private:
    HWND hwnd_ = nullptr;
};

// The player's own dialog with this caption (not a message box).
HWND WaitForDialog(DWORD pid, const char* caption, int timeoutMs = 20000) {
    HWND found = nullptr;
    WaitFor([&] { return (found = FindProcessWindow(pid, "#32770", caption)) != nullptr; },
            timeoutMs);
    return found;
}

std::string AnswerMessageBox(DWORD pid, int button = IDOK) {
    HWND box = WaitForMessageBox(pid, 20000);
    if (!box) return "<no message box>";
    std::string text = MessageBoxText(box);
    PressButton(box, button);
    // A box still open would be found and counted again by the next call.
    if (!WaitUntilClosed(box, 20000)) return "<message box not closed>";
    return text;
}

}  // namespace

TEST(Startup, MainWindowIsCentredAbove70PixelsFromTheBottom) {
    PlayerInstall install;
    DWORD pid = install.Start();
    HWND main = install.WaitForMainWindow(pid);
    ASSERT_NE(main, nullptr);
    RECT r;
    GetWindowRect(main, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
    EXPECT_EQ(r.top, GetSystemMetrics(SM_CYSCREEN) - 70 - height);
    EXPECT_TRUE(FileExists(install.WorkSpace()));

    // The home-page link shown; the submission link waits for its address.
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(main, 1017)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(main, 1019)));
}

TEST(Startup, LogFileHoldsEveryEntryOfThisRunBehindItsLengthPrefix) {
    PlayerInstall install;
    // An earlier run's log is replaced, not continued.
    WriteFileBytes(install.LogFile(), std::string("\x05old!!", 6));
    DWORD pid = install.Start();
    HWND main = install.WaitForMainWindow(pid);
    ASSERT_NE(main, nullptr);
    PressButton(main, 1002);  // stop, with no record open
    EXPECT_EQ(AnswerMessageBox(pid), kOpenRecordFirst);
    ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(install.LogFile()).find("leave button2") !=
                                     std::string::npos; }, 5000));

    std::string bytes = ReadFileBytes(install.LogFile());
    ASSERT_GT(bytes.size(), 1u);
    unsigned length = static_cast<unsigned char>(bytes[0]);
    ASSERT_LT(length, 255u);
    std::string text = bytes.substr(1);
    EXPECT_EQ(text.size(), length);
    EXPECT_EQ(text.find("old"), std::string::npos);
    // Each entry "\r\n" + "YYYY-MM-DD hh:mm:ss" + full-width colon + text. The
    // settings fetch at start-up is answered 404, so it has no end line.
    const char* messages[] = {"TransferData begin", "OnInitDialog end", "enter button2", "leave button2"};
    size_t at = 0;
    for (const char* m : messages) {
        ASSERT_EQ(text.compare(at, 2, "\r\n"), 0) << m;
        EXPECT_EQ(text.compare(at + 21, 2, "\xA3\xBA"), 0) << m;
        EXPECT_EQ(text.compare(at + 23, strlen(m), m), 0) << m;
        at += 23 + strlen(m);
    }
    EXPECT_EQ(at, text.size());
}

TEST(Startup, SecondPlainStartRaisesTheFirstWindowAndHandsNothingOver) {
    PlayerInstall install;
    DWORD first = install.Start();
    HWND main = install.WaitForMainWindow(first);
    ASSERT_NE(main, nullptr);
    wingui::WriteProfileValue(W(install.ConfigIni()), L"WSGame", L"BootFromCmd", L"untouched");
    ShowWindow(main, SW_MINIMIZE);
    ASSERT_TRUE(WaitFor([&] { return IsIconic(main) != FALSE; }, 5000));

    // Both forms of a start without a record: with the trailing blank the shell
    // gives on Windows, and without it as under Wine.
    const std::string plainStarts[] = {"\"" + install.ModulePath() + "\" ",
                                       "\"" + install.ModulePath() + "\""};
    for (const std::string& line : plainStarts) {
        DWORD second = install.StartWithCommandLine(line);
        ASSERT_NE(second, 0u);
        EXPECT_TRUE(install.WaitForExit(second, 20000));
        EXPECT_FALSE(IsIconic(main));
        EXPECT_EQ(sunvale::ReadBootFromCmd(W(install.ConfigIni())), L"untouched");
    }
    // Nothing was posted: no record opening, so no message box in the first one.
    EXPECT_EQ(WaitForMessageBox(first, 1000), nullptr);
}

TEST(Startup, SecondStartWithARecordHandsItToTheFirstWindow) {
    PlayerInstall install;
    DWORD first = install.Start();
    ASSERT_NE(install.WaitForMainWindow(first), nullptr);

    std::string record = install.dir() + "录像 一.mhw";
    WriteFileBytes(record, "rounds=2\n");
    std::string line = "\"" + install.ModulePath() + "\"  \"" + record + "\"";
    DWORD second = install.StartWithCommandLine(line);
    EXPECT_TRUE(install.WaitForExit(second, 20000));
    EXPECT_EQ(sunvale::ReadBootFromCmd(W(install.ConfigIni())), W(line));
    // The first instance opened exactly that file: WorkSpace holds its bytes.
    EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(install.WorkSpace() + "main.mhw") ==
                                     "rounds=2\n"; }, 20000));
    // Its game client is missing here: the launch reports that in three boxes.
    for (int i = 0; i < 3; ++i) EXPECT_NE(AnswerMessageBox(first), "<no message box>");
}

TEST(Startup, HandOffsStartedTogetherEachReachTheFirstWindow) {
    PlayerInstall install;
    DWORD first = install.Start();
    ASSERT_NE(install.WaitForMainWindow(first), nullptr);
    // Half are no records and half are missing records: were a key overwritten
    // before it was read, the texts of the boxes would not come out even.
    const int kInstances = 12;
    std::vector<DWORD> seconds;
    for (int i = 0; i < kInstances; ++i) {
        std::string record = install.dir() + "交出 " + std::to_string(i) + (i % 2 ? ".txt" : ".mhw");
        seconds.push_back(install.StartWithCommandLine("\"" + install.ModulePath() + "\"  \"" +
                                                       record + "\""));
    }
    int notARecord = 0, missing = 0;
    for (int i = 0; i < kInstances; ++i) {
        std::string text = AnswerMessageBox(first);
        notARecord += text == kNotARecord;
        missing += text == kMissingRecord;
    }
    EXPECT_EQ(notARecord, kInstances / 2);
    EXPECT_EQ(missing, kInstances / 2);
    for (DWORD second : seconds) EXPECT_TRUE(install.WaitForExit(second, 20000));
    EXPECT_EQ(WaitForMessageBox(first, 2000), nullptr) << "a record was opened twice";
}

TEST(Startup, RecordPathsPastMaxPathOpenFromTheCommandLineAndFromAHandOff) {
    PlayerInstall install;
    const std::string root = install.dir() + "deep\\";
    std::string deep = root;
    CreateDirectoryA(root.c_str(), nullptr);
    while (deep.size() < 300) {
        deep += "很长的录像文件夹-long-folder\\";
        ASSERT_TRUE(CreateDirectoryW(ExtendedWidePath(W(deep)).c_str(), nullptr));
    }
    auto write = [](const std::string& path, const std::string& bytes) {
        wingui::UniqueHandle f(CreateFileW(ExtendedWidePath(W(path)).c_str(), GENERIC_WRITE, 0, nullptr,
                                           CREATE_ALWAYS, 0, nullptr));
        DWORD n = 0;
        return f && WriteFile(f.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    };
    ASSERT_TRUE(write(deep + "第一场.mhw", "rounds=1\n"));
    ASSERT_TRUE(write(deep + "第二场.mhw", "rounds=2\n"));

    DWORD first = install.Start("\"" + deep + "第一场.mhw\"");
    EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(install.WorkSpace() + "main.mhw") == "rounds=1\n"; },
                        20000));
    // Its game client is missing here: the launch reports that in three boxes.
    for (int i = 0; i < 3; ++i) EXPECT_NE(AnswerMessageBox(first), "<no message box>");

    DWORD second = install.StartWithCommandLine("\"" + install.ModulePath() + "\"  \"" + deep +
                                                "第二场.mhw\"");
    EXPECT_TRUE(install.WaitForExit(second, 20000));
    EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(install.WorkSpace() + "main.mhw") == "rounds=2\n"; },
                        20000));
    for (int i = 0; i < 3; ++i) EXPECT_NE(AnswerMessageBox(first), "<no message box>");
    install.KillAll();
    EmptyWorkSpace(W(root));
}

// Names that no ANSI code page holds: the command line, the hand-off through
// config.ini and the copy into WorkSpace all keep them.
TEST(Startup, ARecordNamedInHangulWithAnEmojiOpensByCommandLineAndByHandOff) {
    PlayerInstall install;
    const std::wstring module = W(install.ModulePath());
    const std::wstring first = W(install.dir()) + L"녹화 첫째 \U0001F600.mhw";
    const std::wstring second = W(install.dir()) + L"녹화 둘째 \U0001F3AE.mhw";
    auto write = [](const std::wstring& path, const std::string& bytes) {
        wingui::UniqueHandle f(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD n = 0;
        return f && WriteFile(f.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    };
    ASSERT_TRUE(write(first, "rounds=1\n"));
    ASSERT_TRUE(write(second, "rounds=2\n"));

    DWORD running = install.StartWithCommandLine(L"\"" + module + L"\" \"" + first + L"\"");
    ASSERT_NE(running, 0u);
    EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(install.WorkSpace() + "main.mhw") == "rounds=1\n"; },
                        20000));
    // Its game client is missing here: the launch reports that in three boxes.
    for (int i = 0; i < 3; ++i) EXPECT_NE(AnswerMessageBox(running), "<no message box>");

    const std::wstring line = L"\"" + module + L"\"  \"" + second + L"\"";
    DWORD handing = install.StartWithCommandLine(line);
    ASSERT_NE(handing, 0u);
    EXPECT_TRUE(install.WaitForExit(handing, 20000));
    EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(install.WorkSpace() + "main.mhw") == "rounds=2\n"; },
                        20000));
    for (int i = 0; i < 3; ++i) EXPECT_NE(AnswerMessageBox(running), "<no message box>");
    EXPECT_TRUE(sunvale::ReadBootFromCmd(W(install.ConfigIni())) == line);
    EXPECT_TRUE(sunvale::ReadGamePath(W(install.ConfigIni())) == L"C:\\nowhere\\my.exe");
    install.KillAll();
}

// A path without a blank comes unquoted from a console or a drop on the icon;
// a relative one means the folder it was typed in, not the running player's.
TEST(Startup, UnquotedAndRelativeRecordPathsOpenInBothInstances) {
    PlayerInstall install;
    const std::string records = install.dir() + "录像\\";
    CreateDirectoryA(records.c_str(), nullptr);
    WriteFileBytes(records + "a.mhw", "rounds=1\n");
    WriteFileBytes(records + "b.mhw", "rounds=2\n");
    WriteFileBytes(records + "c.mhw", "rounds=3\n");
    WriteFileBytes(install.dir() + "b.mhw", "the wrong folder's b\n");
    const std::string module = "\"" + install.ModulePath() + "\" ";

    DWORD running = install.StartWithCommandLine(module + records + "a.mhw");
    ASSERT_NE(running, 0u);
    EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(install.WorkSpace() + "main.mhw") == "rounds=1\n"; },
                        20000));
    // Its game client is missing here: the launch reports that in three boxes.
    for (int i = 0; i < 3; ++i) EXPECT_NE(AnswerMessageBox(running), "<no message box>");

    struct Case {
        std::string arguments;
        const char* record;
    };
    const Case cases[] = {{"b.mhw", "rounds=2\n"}, {".\\c.mhw  ", "rounds=3\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        DWORD handing = install.StartWithCommandLine(module + c.arguments, records);
        ASSERT_NE(handing, 0u);
        EXPECT_TRUE(install.WaitForExit(handing, 20000));
        EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(install.WorkSpace() + "main.mhw") == c.record; },
                            20000));
        for (int i = 0; i < 3; ++i) EXPECT_NE(AnswerMessageBox(running), "<no message box>");
    }
    install.KillAll();
}

TEST(Startup, AMissingRecordOrAFolderLeavesThePlayingRecordAlone) {
    PlayerInstall install;
    DWORD first = install.Start();
    ASSERT_NE(install.WaitForMainWindow(first), nullptr);
    WriteFileBytes(install.WorkSpace() + "main.mhw", "the record playing now");
    CreateDirectoryA((install.dir() + "文件夹.dmhw").c_str(), nullptr);
    for (const char* name : {"不在.dmhw", "不在.mhw", "文件夹.dmhw"}) {
        SCOPED_TRACE(name);
        install.StartWithCommandLine("\"" + install.ModulePath() + "\"  \"" + install.dir() + name + "\"");
        EXPECT_EQ(AnswerMessageBox(first), kMissingRecord);
        EXPECT_EQ(ReadFileBytes(install.WorkSpace() + "main.mhw"), "the record playing now");
    }
}

TEST(Startup, HandOffWithoutAStoredCommandLineOpensNothing) {
    PlayerInstall install;
    DWORD pid = install.Start();
    HWND main = install.WaitForMainWindow(pid);
    ASSERT_NE(main, nullptr);
    for (const char* value : {static_cast<const char*>(nullptr), "error"}) {
        WritePrivateProfileStringA("WSGame", "BootFromCmd", value, install.ConfigIni().c_str());
        PostMessageA(main, 3023, 0, 0);
        EXPECT_EQ(WaitForMessageBox(pid, 1000), nullptr) << (value ? value : "no key");
    }
}

TEST(Startup, RecordOnTheCommandLineIsOpenedAtStart) {
    PlayerInstall install;
    std::string record = install.dir() + "a.txt";
    WriteFileBytes(record, "x");
    DWORD pid = install.Start("\"" + record + "\"");
    EXPECT_EQ(AnswerMessageBox(pid), kNotARecord);
    EXPECT_NE(install.WaitForMainWindow(pid), nullptr);
    EXPECT_FALSE(FileExists(install.WorkSpace() + "main.mhw"));
}

TEST(Startup, RetryDialogLoopsWhileAGameWindowIsOpen) {
    FakeGameWindow game;
    PlayerInstall install;
    DWORD pid = install.Start();
    HWND retry = WaitForDialog(pid, "Dialog");
    ASSERT_NE(retry, nullptr);
    // The window is not placed or shown before the question is answered.
    EXPECT_EQ(FindProcessWindow(pid, "#32770", kPlayerCaption), nullptr);
    PressButton(retry, 1001);
    ASSERT_TRUE(WaitUntilClosed(retry, 5000));
    retry = WaitForDialog(pid, "Dialog");
    ASSERT_NE(retry, nullptr) << "retry with the game still open asks again";
    game.Close();
    PressButton(retry, 1001);
    EXPECT_NE(install.WaitForMainWindow(pid), nullptr);
}

TEST(Startup, RecordHandedOverDuringTheRetryQuestionOpensOnceStartUpHasFinished) {
    FakeGameWindow game;
    PlayerInstall install;
    DWORD first = install.Start();
    HWND retry = WaitForDialog(first, "Dialog");
    ASSERT_NE(retry, nullptr);

    std::string record = install.dir() + "录像 二.mhw";
    WriteFileBytes(record, "rounds=3\n");
    DWORD second = install.Start("\"" + record + "\"");
    EXPECT_TRUE(install.WaitForExit(second, 20000));
    EXPECT_EQ(WaitForMessageBox(first, 1000), nullptr) << "nothing is launched before start-up ends";
    EXPECT_FALSE(FileExists(install.WorkSpace() + "main.mhw"));

    game.Close();
    PressButton(retry, 1001);
    EXPECT_NE(install.WaitForMainWindow(first), nullptr);
    EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(install.WorkSpace() + "main.mhw") ==
                                     "rounds=3\n"; }, 20000));
    for (int i = 0; i < 3; ++i) EXPECT_NE(AnswerMessageBox(first), "<no message box>");
}

TEST(Startup, CancellingTheRetryDialogEndsThePlayer) {
    FakeGameWindow game;
    PlayerInstall install;
    DWORD pid = install.Start();
    HWND retry = WaitForDialog(pid, "Dialog");
    ASSERT_NE(retry, nullptr);
    PressButton(retry, 1002);
    EXPECT_TRUE(install.WaitForExit(pid, 20000));
}

TEST(Startup, GameDirectoryIsAskedForWhenThePathIsMissingOrBlank) {
    for (bool blank : {false, true}) {
        PlayerInstall install(blank ? "blank" : "");
        std::string gameDir = install.dir() + "游戏 目录";
        CreateDirectoryA(gameDir.c_str(), nullptr);
        WriteFileBytes(gameDir + "\\my.exe", "MZ");
        SetEnvironmentVariableA("SUNVALE_TEST_PICK_FOLDER", gameDir.c_str());
        DWORD pid = install.Start();
        SetEnvironmentVariableA("SUNVALE_TEST_PICK_FOLDER", nullptr);
        HWND setPath = WaitForDialog(pid, "主目录设置窗口");
        ASSERT_NE(setPath, nullptr);
        PressButton(setPath, 1001);  // browse
        // The edit shows the folder (read as UTF-16: Wine's cross-process ANSI
        // text query cuts Chinese text short).
        std::u16string expected = wingui::AnsiToWide(gameDir);
        EXPECT_TRUE(WaitFor([&] {
            WCHAR text[MAX_PATH] = {0};
            GetDlgItemTextW(setPath, 1000, text, MAX_PATH);
            return expected == reinterpret_cast<const char16_t*>(text);
        }, 5000)) << "blank=" << blank;
        PressButton(setPath, IDOK);
        EXPECT_NE(install.WaitForMainWindow(pid), nullptr);
        EXPECT_EQ(sunvale::ReadGamePath(W(install.ConfigIni())), W(gameDir + "\\my.exe"));
    }
}

TEST(Startup, RefusingTheGameDirectoryEndsThePlayer) {
    PlayerInstall install("");
    DWORD pid = install.Start();
    HWND setPath = WaitForDialog(pid, "主目录设置窗口");
    ASSERT_NE(setPath, nullptr);
    PostMessageA(setPath, WM_CLOSE, 0, 0);
    EXPECT_TRUE(install.WaitForExit(pid, 20000));
    EXPECT_EQ(sunvale::ReadGamePath(W(install.ConfigIni())), sunvale::kBlank);
}

namespace {

struct OwnedDialogSearch {
    HWND owner;
    HWND found;
};

BOOL CALLBACK VisitOwnedDialog(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<OwnedDialogSearch*>(param);
    char cls[16] = {0};
    GetClassNameA(hwnd, cls, sizeof cls);
    if (GetWindow(hwnd, GW_OWNER) != search->owner || !IsWindowVisible(hwnd) || lstrcmpA(cls, "#32770") != 0)
        return TRUE;
    search->found = hwnd;
    return FALSE;
}

// A dialog the main window opened (file dialog, round or name dialog), cancelled.
bool CancelOwnedDialog(HWND owner) {
    OwnedDialogSearch search = {owner, nullptr};
    if (!WaitFor([&] { return EnumWindows(VisitOwnedDialog, reinterpret_cast<LPARAM>(&search)), search.found; },
                 20000))
        return false;
    PressButton(search.found, IDCANCEL);
    return WaitUntilClosed(search.found, 5000);
}

// The command lines of the log ("enter ..." and "leave ..."), in order.
std::vector<std::string> CommandLogLines(const std::string& log) {
    std::vector<std::string> lines;
    size_t at = 0;
    while ((at = log.find("\xA3\xBA", at)) != std::string::npos) {
        at += 2;
        size_t end = log.find("\r\n", at);
        std::string text = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (text.compare(0, 6, "enter ") == 0 || text.compare(0, 6, "leave ") == 0) lines.push_back(text);
    }
    return lines;
}

}  // namespace

// Without a record every command either asks for one or opens its dialog, and
// each logs its name on entry and exit; mute and the name button log nothing.
TEST(MainWindow, CommandsWithoutARecordAskForOneAndLogTheirNames) {
    PlayerInstall install;
    DWORD pid = install.Start();
    HWND main = install.WaitForMainWindow(pid);
    ASSERT_NE(main, nullptr);
    // play and open choose a record; jump asks for a round; name asks for a name
    for (int id : {1001, 1012, 1004, 1020}) {
        PressButton(main, id);
        EXPECT_TRUE(CancelOwnedDialog(main)) << id;
    }
    // stop, faster, slower, mute, show/hide comments, send
    for (int id : {1002, 1003, 1005, 1007, 1010, 1006}) {
        PressButton(main, id);
        EXPECT_EQ(AnswerMessageBox(pid), kOpenRecordFirst) << id;
    }
    // The last line follows the answered box, so wait for it rather than read once.
    const std::vector<std::string> expected = {
        "enter button1", "leave button1", "enter button9", "leave button9", "enter button4", "leave button4",
        "enter button2", "leave button2", "enter button3", "leave button3", "enter button5", "leave button5",
        "enter buttoncheck", "leave buttoncheck", "enter button6", "enter button6 ",
    };
    std::vector<std::string> lines;
    EXPECT_TRUE(WaitFor([&] { return (lines = CommandLogLines(ReadFileBytes(install.LogFile()))) == expected; },
                        5000));
    EXPECT_EQ(lines, expected);
}

TEST(MainWindow, CommentBoxHoldsAtMost72BytesCutAtACharacter) {
    PlayerInstall install;
    DWORD pid = install.Start();
    HWND main = install.WaitForMainWindow(pid);
    ASSERT_NE(main, nullptr);
    HWND edit = GetDlgItem(main, 1000);
    std::string chinese40;
    for (int i = 0; i < 40; ++i) chinese40 += "中";
    struct Case {
        std::string typed, kept;
    } cases[] = {
        {chinese40, chinese40.substr(0, 72)},
        {"a" + chinese40, "a" + chinese40.substr(0, 70)},
        {std::string(80, 'x'), std::string(72, 'x')},
    };
    for (const Case& c : cases) {
        SetDlgItemTextW(main, 1000, reinterpret_cast<LPCWSTR>(u""));
        // Typed or pasted text replaces the selection.
        std::u16string typed = wingui::AnsiToWide(c.typed);
        SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(typed.c_str()));
        // Read through the control itself: another process's GetWindowText
        // gives a child window's caption, not its text.
        std::string shown;
        WaitFor([&] {
            WCHAR text[256] = {0};
            GetDlgItemTextW(main, 1000, text, 256);
            shown = wingui::WideToAnsi(reinterpret_cast<const char16_t*>(text));
            return shown == c.kept;
        }, 5000);
        EXPECT_EQ(shown, c.kept) << c.typed;
    }
}

// Enter sends the comment while the comment box has the focus; with the focus
// anywhere else it does nothing: no command runs (each would log its name) and
// the window stays.
TEST(MainWindow, EnterInTheCommentBoxSendsAndElsewhereDoesNothing) {
    PlayerInstall install;
    DWORD pid = install.Start();
    HWND main = install.WaitForMainWindow(pid);
    ASSERT_NE(main, nullptr);
    auto pressEnterOn = [&](int id) {
        HWND control = GetDlgItem(main, id);
        SendMessageA(main, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
        PostMessageA(control, WM_KEYDOWN, VK_RETURN, 0);
        PostMessageA(control, WM_KEYUP, VK_RETURN, 0);
    };
    for (int id : {1001, 1012, 1002, 1006, 1003}) pressEnterOn(id);
    PostMessageA(main, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(WaitForMessageBox(pid, 1500), nullptr);
    EXPECT_FALSE(install.WaitForExit(pid, 0));
    EXPECT_TRUE(IsWindowVisible(main));

    pressEnterOn(1000);
    EXPECT_EQ(AnswerMessageBox(pid), kOpenRecordFirst);
    ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(install.LogFile()).find("enter button6 ") != std::string::npos; },
                        5000));
    std::string log = ReadFileBytes(install.LogFile());
    EXPECT_EQ(log.find("enter button"), log.find("enter button6")) << "a command ran before the send";
    EXPECT_TRUE(IsWindowVisible(main));
}

// Both links open the game's home page when clicked, not their captions: the
// submission link keeps it while no remote settings name another address.
TEST(MainWindow, LinksOpenTheHomePage) {
    PlayerInstall install;
    std::string opened = install.dir() + "opened urls.txt";
    ScopedEnvironment seam("SUNVALE_TEST_OPENED_URLS", opened);
    DWORD pid = install.Start();
    HWND main = install.WaitForMainWindow(pid);
    ASSERT_NE(main, nullptr);
    for (int id : {1017, 1019}) {
        HWND link = GetDlgItem(main, id);
        PostMessageA(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        PostMessageA(link, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    }
    const std::string expected = std::string(SUNVALE_HOME_PAGE) + "\n" + SUNVALE_HOME_PAGE + "\n";
    EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(opened) == expected; }, 5000)) << ReadFileBytes(opened);
}

TEST(MainWindow, CloseHotSpotClosesAndEndsTheProcess) {
    PlayerInstall install;
    DWORD pid = install.Start();
    HWND main = install.WaitForMainWindow(pid);
    ASSERT_NE(main, nullptr);
    ClickClient(main, 579, 30);  // just outside: a drag, not a close
    EXPECT_FALSE(install.WaitForExit(pid, 1500));
    ClickClient(main, 590, 30);
    EXPECT_TRUE(install.WaitForExit(pid, 20000));
}

TEST(MainWindow, SystemMenuItemShowsTheAboutBox) {
    PlayerInstall install;
    DWORD pid = install.Start();
    HWND main = install.WaitForMainWindow(pid);
    ASSERT_NE(main, nullptr);
    for (WPARAM id : {16, 31}) {
        PostMessageA(main, WM_SYSCOMMAND, id, 0);
        HWND about = WaitForDialog(pid, "关于 SunvalePlayer");
        ASSERT_NE(about, nullptr) << id;
        PressButton(about, IDOK);
        EXPECT_TRUE(WaitUntilClosed(about, 5000));
    }
    PostMessageA(main, WM_SYSCOMMAND, 32, 0);
    EXPECT_EQ(WaitForDialog(pid, "关于 SunvalePlayer", 1000), nullptr);
    EXPECT_TRUE(IsWindow(main));
}
