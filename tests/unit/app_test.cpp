// The player's start-up pieces that work on plain data: the log's byte format,
// the command line and the hand-off value.
#include <gtest/gtest.h>

#include <windows.h>

#include "player/app/command_line.h"
#include "player/app/config.h"
#include "player/app/log.h"
#include "tests/support/files.h"
#include "tests/support/message_boxes.h"

using namespace sunvale;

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

TEST(CommandLine, RecordPathIsTheLastQuotedPart) {
    struct Case { const char* line; const char* path; };
    const Case cases[] = {
        {"\"C:\\p\\player.exe\"  \"D:\\rec\\a b.mhw\"", "D:\\rec\\a b.mhw"},
        {"\"C:\\p\\player.exe\" \"x.dmhw\"", "x.dmhw"},
        {"C:\\p\\player.exe D:\\rec\\a.mhw", ""},                   // no quote at all
        {"\"C:\\p\\player.exe\" D:\\rec\\a.mhw", "C:\\p\\player.exe"},  // the last quoted part is the program
        {"player.exe \"only-one-quote.mhw", "player.exe "},         // one quote: what precedes it
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ExtractRecordPath(c.line), c.path) << c.line;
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
    for (const Case& c : cases) EXPECT_EQ(CommandLineNamesRecord(c.line, module), c.names) << c.line;
}

TEST(BootFromCmd, ProfileRoundTripGivesTheCommandLineBack) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string ini = std::string(temp) + "sunvale-bootfromcmd-test.ini";
    DeleteFileA(ini.c_str());
    EXPECT_EQ(ReadBootFromCmd(ini), kError);
    const std::string lines[] = {
        "\"C:\\播放器\\Sunvale播放器Tarvo版.exe\"  \"D:\\录像 1\\a.dmhw\"",
        "\"C:\\p.exe\" \"x.mhw\"",
    };
    for (const std::string& line : lines) {
        ASSERT_TRUE(WriteBootFromCmd(ini, line));
        EXPECT_EQ(ReadBootFromCmd(ini), line);
        EXPECT_EQ(ExtractRecordPath(ReadBootFromCmd(ini)), ExtractRecordPath(line));
    }
    DeleteFileA(ini.c_str());
}

TEST(ServerAddresses, ConfigOverridesEachDefaultKeyByKey) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string ini = std::string(temp) + "sunvale-servers-test.ini";
    DeleteFileA(ini.c_str());
    const ServerAddresses defaults = DefaultServerAddresses();
    ServerAddresses read = ReadServerAddresses(ini);
    EXPECT_EQ(read.comment, defaults.comment);
    EXPECT_EQ(read.sound, defaults.sound);
    EXPECT_EQ(read.update, defaults.update);

    testsupport::WriteFileBytes(ini,
                                "[Servers]\r\nComment=http://127.0.0.1:18080/recplayer/comment.php\r\n"
                                "Sound=http://127.0.0.1:18081//\r\nUpdate=\r\n");
    read = ReadServerAddresses(ini);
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

}  // namespace

TEST(LogFile, AnUnwritableFileKeepsTheEntryAndItsErrorBoxBlocksNoOtherThread) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string dir = std::string(temp) + "sunvale-log-test\\";
    std::string path = dir + " Log.txt";
    DeleteFileA(path.c_str());
    RemoveDirectoryA(dir.c_str());
    Logger log(path);

    LogCall first{&log, "first"};
    wingui::UniqueHandle firstThread(CreateThread(nullptr, 0, LogInThread, &first, 0, nullptr));
    HWND box = testsupport::WaitForMessageBox(GetCurrentProcessId(), 10000);
    ASSERT_NE(box, nullptr);
    EXPECT_NE(testsupport::MessageBoxText(box).find(path), std::string::npos) << "the error names the file";

    // While the box is up, another thread logs (and the file can be written again).
    CreateDirectoryA(dir.c_str(), nullptr);
    LogCall second{&log, "second"};
    wingui::UniqueHandle secondThread(CreateThread(nullptr, 0, LogInThread, &second, 0, nullptr));
    EXPECT_EQ(WaitForSingleObject(secondThread.Get(), 5000), WAIT_OBJECT_0) << "blocked behind the error box";
    testsupport::PressButton(box, IDOK);
    WaitForSingleObject(firstThread.Get(), 10000);
    WaitForSingleObject(secondThread.Get(), 10000);
    EXPECT_EQ(first.result, 1);
    EXPECT_EQ(second.result, 0);

    std::string bytes = testsupport::ReadFileBytes(path);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(static_cast<size_t>(static_cast<unsigned char>(bytes[0])), bytes.size() - 1);
    size_t firstAt = bytes.find("first"), secondAt = bytes.find("second");
    EXPECT_NE(firstAt, std::string::npos);
    EXPECT_NE(secondAt, std::string::npos);
    EXPECT_LT(firstAt, secondAt);
    DeleteFileA(path.c_str());
    RemoveDirectoryA(dir.c_str());
}
