// The player's start-up pieces that work on plain data: the log's byte format,
// the command line and the hand-off value.
#include <gtest/gtest.h>

#include <windows.h>

#include "player/app/command_line.h"
#include "player/settings/config.h"
#include "player/app/log.h"
#include "player/app/main_dialog.h"
#include "tests/support/files.h"
#include "tests/support/message_boxes.h"
#include "wingui/text.h"

using namespace sunvale;

namespace {

std::wstring W(const std::string& gbk) { return wingui::GbkToWide(gbk); }

}  // namespace

TEST(LogFormat, EntryIsBlankPaddedWithAFullWidthColon) {
    SYSTEMTIME t = {};
    t.wYear = 2026; t.wMonth = 3; t.wDay = 7; t.wHour = 9; t.wMinute = 5; t.wSecond = 0;
    EXPECT_EQ(FormatLogEntry(t, "enter button1"), "\r\n2026- 3- 7  9: 5: 0\xA3\xBA" "enter button1");
    t.wMonth = 12; t.wDay = 31; t.wHour = 23; t.wMinute = 59; t.wSecond = 59;
    EXPECT_EQ(FormatLogEntry(t, ""), "\r\n2026-12-31 23:59:59\xA3\xBA");
}

TEST(LogFormat, LengthPrefixGrowsAtTheSerialisationBoundaries) {
    struct Case { size_t length; std::string prefix; };
    const Case cases[] = {
        {0, std::string("\x00", 1)},
        {254, "\xFE"},
        {255, std::string("\xFF\xFF\x00", 3)},
        {256, std::string("\xFF\x00\x01", 3)},
        {0xFFFD, std::string("\xFF\xFD\xFF", 3)},
        {0xFFFE, std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
        {0x12345678, std::string("\xFF\xFF\xFF\x78\x56\x34\x12", 7)},
    };
    for (const Case& c : cases) EXPECT_EQ(EncodeLengthPrefix(c.length), c.prefix) << c.length;
}

TEST(CommandLine, RecordPathIsTheLastQuotedPartOrTheUnquotedRest) {
    struct Case { const char* line; const char* path; };
    const Case cases[] = {
        {"\"C:\\p\\player.exe\"  \"D:\\rec\\a b.mhw\"", "D:\\rec\\a b.mhw"},
        {"\"C:\\p\\player.exe\" \"x.dmhw\"", "x.dmhw"},
        {"\"C:\\p\\player.exe\" \"D:\\录像\\对战 一.dmhw\"", "D:\\录像\\对战 一.dmhw"},
        {"\"C:\\p\\player.exe\" \"a.mhw\" \"b.mhw\"", "b.mhw"},         // the last quoted part wins
        {"player.exe \"only-one-quote.mhw", "player.exe "},         // one quote: what precedes it
        // Unquoted: typed at a console, or dropped on the icon without a blank.
        {"C:\\p\\player.exe D:\\rec\\a.mhw", "D:\\rec\\a.mhw"},
        {"\"C:\\p\\player.exe\" D:\\rec\\a.mhw", "D:\\rec\\a.mhw"},
        {"\"C:\\p p\\player.exe\"\tD:\\录像\\一.dmhw  ", "D:\\录像\\一.dmhw"},
        {"player.exe rec\\a.mhw", "rec\\a.mhw"},
        {"player.exe D:\\rec\\a b.mhw", "D:\\rec\\a b.mhw"},          // the whole rest, blanks inside kept
        {"\"C:\\p\\player.exe\"   ", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ExtractRecordPath(W(c.line)), W(c.path)) << c.line;
}

TEST(CommandLine, OnlySomethingAfterTheProgramPathNamesARecord) {
    const std::string module = "C:\\Program Files\\Sunvale\\player.exe";
    struct Case { std::string line; bool names; };
    const Case cases[] = {
        {"\"" + module + "\" ", false},              // the shell's plain start on Windows
        {"\"" + module + "\"", false},               // Wine drops the trailing blank
        {"\"" + module + "\"   ", false},
        {"\"" + module + "\"  \"a.mhw\"", true},
        {"player.exe", false},
        {"player.exe a.mhw", true},                  // typed at a console
        {"\"" + module + "\" x", true},
    };
    for (const Case& c : cases) EXPECT_EQ(CommandLineNamesRecord(W(c.line), W(module)), c.names) << c.line;
}

TEST(CommandLine, OnlyRootedPathsMeanTheSameFileInEveryFolder) {
    struct Case { const char* path; bool full; };
    const Case cases[] = {
        {"D:\\rec\\a.mhw", true}, {"d:/rec/a.mhw", true}, {"\\\\server\\share\\a.mhw", true},
        {"a.mhw", false}, {"rec\\a.mhw", false}, {"..\\a.mhw", false},
        {"D:a.mhw", false},           // relative to drive D's current folder
        {"\\rec\\a.mhw", false},      // relative to the current drive
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsFullyQualifiedPath(W(c.path)), c.full) << c.path;
    // A rebuilt hand-off names exactly the resolved path, blanks and Chinese included.
    const std::wstring record = W("C:\\用户 一\\录像\\a b.dmhw");
    const std::wstring line = RecordCommandLine(W("C:\\p q\\player.exe"), record);
    EXPECT_TRUE(CommandLineNamesRecord(line, W("C:\\p q\\player.exe")));
    EXPECT_EQ(ExtractRecordPath(line), record);
}

TEST(BootFromCmd, ProfileRoundTripGivesTheCommandLineBack) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string ini = std::string(temp) + "sunvale-bootfromcmd-test.ini";
    DeleteFileA(ini.c_str());
    EXPECT_EQ(ReadBootFromCmd(W(ini)), kError);
    const std::string lines[] = {
        "\"C:\\播放器\\Sunvale播放器Tarvo版.exe\"  \"D:\\录像 1\\a.dmhw\"",
        "\"C:\\p.exe\" \"x.mhw\"",
    };
    for (const std::string& line : lines) {
        ASSERT_TRUE(WriteBootFromCmd(W(ini), W(line)));
        EXPECT_EQ(ReadBootFromCmd(W(ini)), W(line));
        EXPECT_EQ(ExtractRecordPath(ReadBootFromCmd(W(ini))), ExtractRecordPath(W(line)));
    }
    DeleteFileA(ini.c_str());
}

TEST(ServerAddresses, ConfigOverridesEachDefaultKeyByKey) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string ini = std::string(temp) + "sunvale-servers-test.ini";
    DeleteFileA(ini.c_str());
    const ServerAddresses defaults = DefaultServerAddresses();
    ServerAddresses read = ReadServerAddresses(W(ini));
    EXPECT_EQ(read.comment, defaults.comment);
    EXPECT_EQ(read.sound, defaults.sound);
    EXPECT_EQ(read.update, defaults.update);

    testsupport::WriteFileBytes(ini,
                                "[Servers]\r\nComment=http://127.0.0.1:18080/recplayer/comment.php\r\n"
                                "Sound=http://127.0.0.1:18081//\r\nUpdate=\r\n");
    read = ReadServerAddresses(W(ini));
    EXPECT_EQ(read.comment, "http://127.0.0.1:18080/recplayer/comment.php");
    EXPECT_EQ(read.sound, "http://127.0.0.1:18081");  // paths bring their own "/"
    EXPECT_EQ(read.update, defaults.update);            // an empty value is no address
    DeleteFileA(ini.c_str());
}

namespace {

struct LogCall {
    Logger* log;
    const char* message;
    int result = -1;
};

DWORD WINAPI LogInThread(LPVOID param) {
    auto* call = static_cast<LogCall*>(param);
    call->result = call->log->Log(call->message);
    return 0;
}

// Presses every message box of this process until told to stop, and counts them.
struct BoxWatch {
    int boxes = 0;
    std::string text;
    LONG stop = 0;
};

DWORD WINAPI PressEveryBox(LPVOID param) {
    auto* w = static_cast<BoxWatch*>(param);
    while (!InterlockedCompareExchange(&w->stop, 0, 0)) {
        if (HWND box = testsupport::WaitForMessageBox(GetCurrentProcessId(), 100)) {
            if (w->boxes++ == 0) w->text = testsupport::MessageBoxText(box);
            testsupport::PressButton(box, IDOK);
            testsupport::WaitUntilClosed(box, 5000);
        }
    }
    return 0;
}

}  // namespace

// A log whose folder is missing until the test creates it.
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        dir_ = std::string(temp) + "sunvale-log-test\\";
        path_ = dir_ + " Log.txt";
        DeleteFileA(path_.c_str());
        RemoveDirectoryA(dir_.c_str());
        owner_ = CreateWindowA("STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        DestroyWindow(owner_);
        DeleteFileA(path_.c_str());
        RemoveDirectoryA(dir_.c_str());
    }
    // Logs on a thread of its own; false when the call did not come back.
    static bool LogOnWorker(LogCall& call) {
        wingui::UniqueHandle thread(CreateThread(nullptr, 0, LogInThread, &call, 0, nullptr));
        return WaitForSingleObject(thread.Get(), 10000) == WAIT_OBJECT_0;
    }
    // The messages of the entries, in order, without their line breaks and time
    // stamps (19 bytes and the two-byte colon).
    static std::string Messages(const std::string& text) {
        std::string out;
        for (size_t at = text.find("\r\n"); at != std::string::npos;) {
            size_t next = text.find("\r\n", at + 2);
            std::string entry = text.substr(at + 2, next == std::string::npos ? std::string::npos
                                                                            : next - at - 2);
            out += entry.size() > 21 ? entry.substr(21) : "<short entry>";
            at = next;
        }
        return out;
    }
    // The log file's text behind its prefix, checked against the prefix.
    std::string LoggedText() const {
        std::string bytes = testsupport::ReadFileBytes(path_);
        std::string text = bytes.substr(std::min(bytes.size(), EncodeLengthPrefix(0).size()));
        for (size_t prefix : {size_t(1), size_t(3), size_t(7)}) {
            if (bytes.size() < prefix) break;
            text = bytes.substr(prefix);
            if (bytes.compare(0, prefix, EncodeLengthPrefix(text.size())) == 0) return text;
        }
        ADD_FAILURE() << "the length prefix does not count the text (" << bytes.size() << " bytes)";
        return text;
    }
    std::string dir_, path_;
    HWND owner_ = nullptr;
};

TEST_F(LogFileTest, AWorkersFailureIsPostedToTheOwnerOnceAndTheEntriesReachTheFileLater) {
    Logger log(W(path_));
    log.SetErrorOwner(owner_);
    LogCall first{&log, "first"}, second{&log, "second"};
    ASSERT_TRUE(LogOnWorker(first)) << "a worker waited on an error box";
    ASSERT_TRUE(LogOnWorker(second));
    EXPECT_EQ(first.result, 1);
    EXPECT_EQ(second.result, 1);
    EXPECT_EQ(testsupport::WaitForMessageBox(GetCurrentProcessId(), 500), nullptr);

    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, owner_, WM_LOG_FILE_ERROR, WM_LOG_FILE_ERROR, PM_REMOVE));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(PeekMessageA(&msg, owner_, WM_LOG_FILE_ERROR, WM_LOG_FILE_ERROR, PM_REMOVE))
        << "a failing disk is reported once a run";

    CreateDirectoryA(dir_.c_str(), nullptr);
    EXPECT_EQ(log.Log("third"), 0);
    const std::string text = LoggedText();
    size_t a = text.find("first"), b = text.find("second"), c = text.find("third");
    EXPECT_TRUE(a != std::string::npos && b != std::string::npos && c != std::string::npos) << text;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
}

TEST_F(LogFileTest, TheOwnersThreadShowsTheFailureOnceNamingTheFile) {
    Logger log(W(path_));
    log.SetErrorOwner(owner_);
    BoxWatch watch;
    wingui::UniqueHandle watcher(CreateThread(nullptr, 0, PressEveryBox, &watch, 0, nullptr));
    EXPECT_EQ(log.Log("first"), 1);
    EXPECT_EQ(log.Log("second"), 1);
    InterlockedExchange(&watch.stop, 1);
    WaitForSingleObject(watcher.Get(), 10000);
    EXPECT_EQ(watch.boxes, 1);
    EXPECT_NE(watch.text.find(path_), std::string::npos) << "the error names the file";
}

TEST_F(LogFileTest, AppendedEntriesKeepTheFileWholeAcrossEveryPrefixSize) {
    CreateDirectoryA(dir_.c_str(), nullptr);
    Logger log(W(path_));
    std::string expected;
    const std::string line(200, 'x');
    // 400 entries of about 220 bytes cross both prefix boundaries (255, 0xFFFE).
    for (int i = 0; i < 400; ++i) {
        ASSERT_EQ(log.Log(line + std::to_string(i)), 0);
        expected += line + std::to_string(i);
        ASSERT_TRUE(Messages(LoggedText()) == expected) << "after entry " << i;
    }
    // Someone else cut the file: the next entry writes it whole again.
    testsupport::WriteFileBytes(path_, "cut");
    ASSERT_EQ(log.Log("after"), 0);
    EXPECT_TRUE(Messages(LoggedText()) == expected + "after");
}

// The log holds GBK bytes on every system: an entry given in UTF-16 reaches
// the file as the same bytes as one given in GBK.
TEST_F(LogFileTest, EntriesAreWrittenInGBKWhateverFormTheyAreGivenIn) {
    CreateDirectoryA(dir_.c_str(), nullptr);
    Logger log(W(path_));
    struct Case {
        const wchar_t* wide;
        const char* gbk;
    } cases[] = {
        {L"enter button1", "enter button1"},
        {L"my.exe C:\\播放器\\录像.mhw", "my.exe C:\\\xB2\xA5\xB7\xC5\xC6\xF7\\\xC2\xBC\xCF\xF1.mhw"},
        {L"enter button6 评论：好", "enter button6 \xC6\xC0\xC2\xDB\xA3\xBA\xBA\xC3"},
    };
    std::string expected;
    for (const Case& c : cases) {
        ASSERT_EQ(log.Log(std::wstring(c.wide)), 0);
        ASSERT_EQ(log.Log(std::string(c.gbk)), 0);
        expected += std::string(c.gbk) + c.gbk;
        EXPECT_EQ(Messages(LoggedText()), expected);
    }
}

TEST(MainWindowInput, CloseHotSpotIsExactly580To600By24To40) {
    struct Case {
        int x, y;
        bool closes;
    } cases[] = {
        {580, 24, true},  {600, 24, true},  {580, 40, true},  {600, 40, true}, {590, 32, true},
        {579, 30, false}, {601, 30, false}, {590, 23, false}, {590, 41, false}, {0, 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsCloseHotSpot(c.x, c.y), c.closes) << c.x << "," << c.y;
}

// The item added to the system menu is 16; the low four bits of a system
// command are the system's own, so 16 to 31 all mean it.
TEST(MainWindowInput, SystemCommands16To31ShowTheAboutBox) {
    for (WPARAM id = 0; id < 0x100; ++id) EXPECT_EQ(IsAboutCommand(id), id >= 16 && id <= 31) << id;
    EXPECT_FALSE(IsAboutCommand(0xF012));
}
