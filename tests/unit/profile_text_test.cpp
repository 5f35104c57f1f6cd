// The profile files the player reads and writes itself (config.ini, the game's
// sunvale1.ini, a package's settings.ini): every form a user may save them in
// reads back, and what is written stays the bytes the system's profile calls
// wrote on a Chinese system, unless a value has no GBK form.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "player/settings/config.h"
#include "tests/support/files.h"
#include "wingui/profile_text.h"
#include "wingui/text.h"

using namespace sunvale;

namespace {

const wchar_t kChineseGamePath[] = L"D:\\游戏\\梦幻 西游\\my.exe";
const wchar_t kHangulPath[] = L"D:\\게임\\my.exe";

std::string Utf16LeWithMark(const std::wstring& text) {
    std::string out = "\xFF\xFE";
    for (wchar_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

class ProfileFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        dir_ = std::string(temp) + "sunvale-profile-" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(dir_.c_str(), nullptr);
        DeleteFileA(Ini().c_str());
        DeleteFileA(Reference().c_str());
    }
    void TearDown() override {
        DeleteFileA(Ini().c_str());
        DeleteFileA(Reference().c_str());
        RemoveDirectoryA(dir_.c_str());
    }
    std::string Ini() const { return dir_ + "config.ini"; }
    std::wstring WideIni() const { return wingui::GbkToWide(Ini()); }
    // Written by the system's ANSI profile calls, as the player always did.
    std::string Reference() const { return dir_ + "reference.ini"; }
    // Everything in the folder: a replaced file leaves nothing beside it.
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((dir_ + "*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            std::string name = found.cFileName;
            if (name != "." && name != "..") names.push_back(name);
        } while (FindNextFileA(search, &found));
        FindClose(search);
        return names;
    }
    std::string dir_;
};

TEST_F(ProfileFileTest, EveryFormAUserMaySaveReadsTheChineseGamePath) {
    const std::wstring text = std::wstring(L"[Other]\r\nx=1\r\n[WSGame]\r\npath=") + kChineseGamePath + L"\r\n";
    struct Case {
        const char* form;
        std::string bytes;
    } cases[] = {
        {"GBK", wingui::WideToGbk(text)},
        {"UTF-8", wingui::WideToUtf8(text)},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + wingui::WideToUtf8(text)},
        {"UTF-16 LE with a byte-order mark", Utf16LeWithMark(text)},
        {"GBK with bare line feeds", wingui::WideToGbk(std::wstring(L"[WSGame]\npath=") + kChineseGamePath)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(testsupport::WriteFileBytes(Ini(), c.bytes));
        EXPECT_TRUE(ReadGamePath(WideIni()) == kChineseGamePath) << c.form;
    }
}

TEST_F(ProfileFileTest, ValuesAreFoundAsTheSystemFindsThem) {
    ASSERT_TRUE(testsupport::WriteFileBytes(
        Ini(), "; a comment=no key\r\n[wsgame]\r\n  PATH  =  \"C:\\a b\\my.exe\"  \r\nBootFromCmd='x'\r\n"
               "Quoted=\"only one\r\nEmpty=\r\n[Servers]\r\npath=elsewhere\r\n"));
    struct Case {
        const wchar_t *section, *key, *value;
    } cases[] = {
        {L"WSGame", L"path", L"C:\\a b\\my.exe"},  // names in any case, blanks and one pair of quotes gone
        {L"WSGame", L"BootFromCmd", L"x"},
        {L"WSGame", L"Quoted", L"\"only one"},     // a quote without its pair stays
        {L"WSGame", L"Empty", L""},
        {L"WSGame", L"missing", L"blank"},         // the sentinel default
        {L"Nowhere", L"path", L"blank"},
        {L"Servers", L"path", L"elsewhere"},       // a key belongs to its own section
    };
    const wingui::ProfileText ini = wingui::ReadProfileFile(WideIni());
    for (const Case& c : cases)
        EXPECT_TRUE(ini.Get(c.section, c.key, kBlank) == c.value) << wingui::WideToGbk(c.key);
    DeleteFileA(Ini().c_str());
    EXPECT_TRUE(ReadBootFromCmd(WideIni()) == kError) << "a missing file gives the default";
}

// What the player writes into config.ini and the game's sunvale1.ini: the
// same bytes as the system's ANSI profile calls under code page 936, from a
// missing file, beside other sections and over an older value.
TEST_F(ProfileFileTest, ASCIIAndGBKValuesAreWrittenAsTheSystemWroteThem) {
    struct Write {
        const char *section, *key, *value;
    };
    const std::vector<Write> writes = {
        {"WSGame", "path", "D:\\游戏\\梦幻\\my.exe"},
        {"Servers", "Comment", "http://127.0.0.1:18080/recplayer/comment.php"},
        {"WSGame", "BootFromCmd", "\"\"C:\\播放器\\Sunvale播放器Tarvo版.exe\"  \"D:\\录像 1\\a.dmhw\"\""},
        {"WSGame", "path", "C:\\Games\\Sunvale\\my.exe"},
        {"Setting", "defaultstyle", "1"},
        {"WSGame", "BootFromCmd", "\"\"C:\\p.exe\" \"x.mhw\"\""},
    };
    const std::string starts[] = {"", "[Setting]\r\ndefaultstyle=3\r\nfullscreen=0\r\n",
                                  "[WSGame]\r\npath=blank\r\n"};
    for (const std::string& start : starts) {
        SCOPED_TRACE(start);
        DeleteFileA(Ini().c_str());
        DeleteFileA(Reference().c_str());
        if (!start.empty()) {
            ASSERT_TRUE(testsupport::WriteFileBytes(Ini(), start));
            ASSERT_TRUE(testsupport::WriteFileBytes(Reference(), start));
        }
        for (const Write& w : writes) {
            ASSERT_TRUE(wingui::WriteProfileValue(WideIni(), wingui::GbkToWide(w.section),
                                                  wingui::GbkToWide(w.key), wingui::GbkToWide(w.value)));
            WritePrivateProfileStringA(w.section, w.key, w.value, Reference().c_str());
            WritePrivateProfileStringA(nullptr, nullptr, nullptr, Reference().c_str());  // flush
            EXPECT_EQ(testsupport::ReadFileBytes(Ini()), testsupport::ReadFileBytes(Reference()))
                << w.section << " " << w.key;
        }
    }
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"config.ini", "reference.ini"}));
}

TEST_F(ProfileFileTest, AValueWithoutAGBKFormTurnsTheFileToUTF16AndBack) {
    ASSERT_TRUE(WriteGamePath(WideIni(), kChineseGamePath));
    const std::string handOff = std::string("\"C:\\p.exe\"  \"") + "D:\\\xC2\xBC\xCF\xF1.mhw\"";  // 录像
    ASSERT_TRUE(WriteBootFromCmd(WideIni(), wingui::GbkToWide(handOff)));
    ASSERT_NE(testsupport::ReadFileBytes(Ini()).substr(0, 2), "\xFF\xFE") << "GBK while every value fits";

    const std::wstring hangul = std::wstring(L"\"C:\\p.exe\"  \"") + kHangulPath + L"\\\U0001F600.mhw\"";
    ASSERT_TRUE(WriteBootFromCmd(WideIni(), hangul));
    const std::string bytes = testsupport::ReadFileBytes(Ini());
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE") << "UTF-16 LE with its byte-order mark";
    EXPECT_TRUE(ReadBootFromCmd(WideIni()) == hangul);
    EXPECT_TRUE(ReadGamePath(WideIni()) == kChineseGamePath) << "the other values kept";
    // The system's own profile calls read it too, so users' tools keep working.
    wchar_t viaSystem[MAX_PATH] = {0};
    GetPrivateProfileStringW(L"WSGame", L"path", L"", viaSystem, MAX_PATH, WideIni().c_str());
    EXPECT_TRUE(std::wstring(viaSystem) == kChineseGamePath);

    // Once no value needs it any more, the file is GBK again.
    ASSERT_TRUE(WriteBootFromCmd(WideIni(), wingui::GbkToWide(handOff)));
    EXPECT_EQ(testsupport::ReadFileBytes(Ini()),
              "[WSGame]\r\npath=" + wingui::WideToGbk(kChineseGamePath) + "\r\nBootFromCmd=\"" + handOff + "\"\r\n");
}

struct HeldFile {
    std::string path;
    DWORD holdMs;
};

// Holds the file open as the system's profile calls do: sharing reads and
// writes, not its deletion or renaming.
DWORD WINAPI HoldFile(LPVOID param) {
    auto* held = static_cast<HeldFile*>(param);
    wingui::UniqueHandle file(CreateFileA(held->path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
    Sleep(held->holdMs);
    return 0;
}

// Another program (the game, a test) reading the file holds a rename off: the
// write waits for it, and a file held for good is left as it was.
TEST_F(ProfileFileTest, AReaderHoldingTheFileDelaysTheWriteButNeverHalvesIt) {
    ASSERT_TRUE(testsupport::WriteFileBytes(Ini(), "[Setting]\r\ndefaultstyle=3\r\n"));
    HeldFile briefly{Ini(), 300};
    wingui::UniqueHandle reader(CreateThread(nullptr, 0, HoldFile, &briefly, 0, nullptr));
    Sleep(50);
    EXPECT_TRUE(wingui::WriteProfileValue(WideIni(), L"Setting", L"defaultstyle", L"1"));
    EXPECT_EQ(testsupport::ReadFileBytes(Ini()), "[Setting]\r\ndefaultstyle=1\r\n");
    WaitForSingleObject(reader.Get(), 5000);

    wingui::UniqueHandle held(CreateFileA(Ini().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(wingui::WriteProfileValue(WideIni(), L"Setting", L"defaultstyle", L"3"));
    held.Reset();
    EXPECT_EQ(testsupport::ReadFileBytes(Ini()), "[Setting]\r\ndefaultstyle=1\r\n");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"config.ini"}) << "no temporary file left behind";
}

}  // namespace
