// The updater's rules on plain data and single files: versions and arguments,
// the two lists, path refusal, the choice of files against a folder, MD5, URLs
// and the staged replacement.
#include <gtest/gtest.h>

#include <windows.h>

#include "tests/support/files.h"
#include "updater/file_decision.h"
#include "updater/file_digest.h"
#include "updater/file_replacement.h"
#include "updater/update_lists.h"
#include "updater/update_server.h"
#include "updater/version_rules.h"

using namespace updater;
using testsupport::FileExists;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

// GBK characters whose second byte is "\" (0x5C) and "|" (0x7C).
const std::string kTrailBackslash = "\x81\x5C";
const std::string kTrailBar = "\x84\x7C";
const char kMd5Abc[] = "900150983cd24fb0d6963f7d28e17f72";
const char kMd5Empty[] = "d41d8cd98f00b204e9800998ecf8427e";

// A folder of its own under the temporary path, removed with the object.
class TempFolder {
public:
    TempFolder() {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        static int counter = 0;
        dir_ = std::string(temp) + "updater test " + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(++counter) + "\\";
        CreateDirectoryA(dir_.c_str(), nullptr);
    }
    ~TempFolder() { testsupport::RemoveTree(dir_); }
    const std::string& dir() const { return dir_; }
private:
    std::string dir_;
};

}  // namespace

TEST(UpdaterVersion, NewerOnlyByMoreThanTheTolerance) {
    struct Case { const char* server; const char* current; bool newer; };
    const Case cases[] = {
        {"1.1", "1.0", true},   {"1.0", "1.0", false},  {"0.9", "1.0", false},
        {"2", "1000", false},   {"1.2abc", "1.0", true}, {" 1.5", "1.0", true},
        {"", "0.5", false},     {"abc", "1.0", false},  {"1.00000001", "1.0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNewerVersion(c.server, c.current), c.newer) << c.server << " vs " << c.current;
}

TEST(UpdaterVersion, ArgumentsStartARunOnlyWithAPositiveVersion) {
    struct Case { std::vector<std::string> args; bool start; const char* current; const char* server; };
    const Case cases[] = {
        {{}, false, "1000", ""},
        {{"1.0"}, true, "1.0", ""},
        {{"0"}, false, "1000", ""},
        {{"abc", "2.0"}, false, "1000", ""},
        {{"1.0", "1.2"}, true, "1.0", "1.2"},
    };
    for (const Case& c : cases) {
        UpdaterArguments a = ReadArguments(c.args);
        EXPECT_EQ(a.startAtOnce, c.start) << c.args.size();
        EXPECT_EQ(a.currentVersion, c.current);
        EXPECT_EQ(a.serverVersion, c.server);
    }
}

TEST(UpdaterLists, TextEndsAtTheFirstZeroAndBlanksAreCutFromTheEnds) {
    EXPECT_EQ(BodyText(std::string("1.1\0junk", 8)), "1.1");
    EXPECT_EQ(CutBlanks(" \xA1\xA1 a b\xA1\xA1  "), "a b");
    EXPECT_EQ(CutBlanks("\t a \r\n"), "\t a \r\n");
    // The last two bytes are a character's trail and the next lead: no full-width blank.
    EXPECT_EQ(CutBlanks("\xB0\xA1\xA1"), "\xB0\xA1\xA1");
    EXPECT_EQ(CutBlanks(" \xA1\xA1 "), "");
}

TEST(UpdaterLists, UpdateListTable) {
    const std::string md5Upper = "900150983CD24FB0D6963F7D28E17F72";
    struct Case { std::string text; std::vector<std::pair<std::string, std::string>> entries; };
    const Case cases[] = {
        {"a.dll|" + md5Upper + "\r\nsub\\b.exe|" + kMd5Abc,
         {{"a.dll", kMd5Abc}, {"sub\\b.exe", kMd5Abc}}},
        // Blank lines and lines without exactly two fields are skipped; blanks cut only at the ends.
        {"\xA1\xA1 \r\n\r\nnote\r\na|\r\nx|y|" + std::string(kMd5Abc) + "\r\n" + " c d|" + kMd5Abc +
             "\r\n\r\n",
         {{" c d", kMd5Abc}}},
        // A lone LF separates nothing: two entries become one line of three fields.
        {"a|" + std::string(kMd5Abc) + "\nb|" + kMd5Abc, {}},
        // GBK names whose trail bytes are "\" and "|" stay whole.
        {"\xCA\xFD" + kTrailBackslash + "\\" + kTrailBar + ".dat|" + kMd5Abc,
         {{"\xCA\xFD" + kTrailBackslash + "\\" + kTrailBar + ".dat", kMd5Abc}}},
    };
    for (const Case& c : cases) {
        UpdateList list = ParseUpdateList(c.text);
        EXPECT_EQ(list.error, "") << c.text;
        ASSERT_EQ(list.entries.size(), c.entries.size()) << c.text;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(list.entries[i].path, c.entries[i].first);
            EXPECT_EQ(list.entries[i].md5, c.entries[i].second);
        }
    }
}

TEST(UpdaterLists, AnUnsafePathOrABadDigestMakesTheWholeListBad) {
    const std::string good = std::string("ok.dll|") + kMd5Abc + "\r\n";
    for (const std::string& bad :
         {std::string("..\\evil.dll|") + kMd5Abc, std::string("C:\\evil.dll|") + kMd5Abc,
          std::string("a.dll|") + kMd5Abc + "0", std::string("a.dll|xyz"),
          std::string("a.dll|") + kMd5Abc + "\n"}) {
        UpdateList list = ParseUpdateList(good + bad);
        EXPECT_NE(list.error, "") << bad;
        EXPECT_TRUE(list.entries.empty()) << bad;
    }
    DeleteList deletions = ParseDeleteList("old.dll\r\n\r\nsub\\old2.dll\r\n");
    EXPECT_EQ(deletions.error, "");
    EXPECT_EQ(deletions.paths, (std::vector<std::string>{"old.dll", "sub\\old2.dll"}));
    deletions = ParseDeleteList("old.dll\r\nsub\\..\\..\\x.dll");
    EXPECT_NE(deletions.error, "");
    EXPECT_TRUE(deletions.paths.empty());
}

TEST(UpdaterLists, PathRefusal) {
    struct Case { std::string path; bool safe; };
    const Case cases[] = {
        {"a.dll", true}, {"sub\\a.dll", true}, {"sub/a.dll", true}, {"a..b.dll", true},
        {"..a\\b", true}, {kTrailBackslash + "..", true}, {"x\\" + kTrailBackslash, true},
        {"", false}, {"\\a.dll", false}, {"/a.dll", false}, {"C:\\a.dll", false},
        {"C:a.dll", false}, {"a.dll:stream", false}, {"..\\a.dll", false}, {"sub\\..\\a", false},
        {"sub/../a", false}, {"sub\\..", false}, {"..", false}, {"sub\\", false},
        {"a\\\\b", false}, {"\\\\server\\share\\a", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSafeRelativePath(c.path), c.safe) << c.path;
}

TEST(UpdaterFiles, Md5OfBytesAndFiles) {
    EXPECT_EQ(Md5Hex(""), kMd5Empty);
    EXPECT_EQ(Md5Hex("abc"), kMd5Abc);
    TempFolder folder;
    ASSERT_TRUE(WriteFileBytes(folder.dir() + "abc.bin", "abc"));
    EXPECT_EQ(FileMd5Hex(folder.dir() + "abc.bin"), kMd5Abc);
    EXPECT_EQ(FileMd5Hex(folder.dir() + "missing.bin"), kMd5Empty);
    std::string big(9u << 20, 'x');  // more than one 8 MiB chunk
    ASSERT_TRUE(WriteFileBytes(folder.dir() + "big.bin", big));
    EXPECT_EQ(FileMd5Hex(folder.dir() + "big.bin"), Md5Hex(big));
}

TEST(UpdaterFiles, DecideFilesAgainstAFolder) {
    TempFolder folder;
    CreateDirectoryA((folder.dir() + "sub").c_str(), nullptr);
    WriteFileBytes(folder.dir() + "same.dll", "abc");
    WriteFileBytes(folder.dir() + "changed.dll", "old");
    WriteFileBytes(folder.dir() + "sub\\same.dat", "abc");
    WriteFileBytes(folder.dir() + "Updater.exe", "old updater");
    std::vector<UpdateEntry> list = {
        {"changed.dll", kMd5Abc}, {"same.dll", kMd5Abc},    {"UPDATER.EXE", kMd5Abc},
        {"new\\x.dll", kMd5Abc},  {"sub\\same.dat", kMd5Abc}, {"changed.dll", kMd5Abc},
        {"empty.dat", kMd5Empty},
    };
    std::vector<UpdateEntry> chosen = DecideFiles(list, folder.dir(), "updater.exe");
    std::vector<std::string> paths;
    for (const UpdateEntry& e : chosen) paths.push_back(e.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"changed.dll", "new\\x.dll", "changed.dll", "empty.dat"}));
}

TEST(UpdaterFiles, UrlsOfTheUpdateTree) {
    EXPECT_EQ(ServerFileUrl("http://h:81", "version.txt"),
              "http://h:81/sunvale/reelmax/update/version.txt");
    EXPECT_EQ(VersionFileUrl("http://h", "1.1", "sub\\a b.dll"),
              "http://h/sunvale/reelmax/update/1.1/sub/a%20b.dll");
    // "乗" (GBK 81 5C) is one character, sent as its UTF-8 bytes E4 B9 97.
    EXPECT_EQ(VersionFileUrl("http://h", "1.1", kTrailBackslash + ".dll"),
              "http://h/sunvale/reelmax/update/1.1/%E4%B9%97.dll");
}

TEST(UpdaterFiles, UpdateServerFromTheInstallationsConfig) {
    TempFolder folder;
    EXPECT_EQ(ReadUpdateServer(folder.dir()), SUNVALE_UPDATE_SERVER);
    CreateDirectoryA((folder.dir() + "config").c_str(), nullptr);
    WriteFileBytes(folder.dir() + "config\\config.ini", "[Servers]\r\nUpdate=http://127.0.0.1:8/\r\n");
    EXPECT_EQ(ReadUpdateServer(folder.dir()), "http://127.0.0.1:8");
}

TEST(UpdaterFiles, StagedFileReplacesOnlyWhenMovedAndLeavesNothingBehind) {
    TempFolder folder;
    std::string target = folder.dir() + "new sub\\deeper\\a.dll";
    {
        StagedFile staged;
        ASSERT_TRUE(staged.Stage(target, "fresh"));
        EXPECT_FALSE(FileExists(target));
        EXPECT_EQ(ReadFileBytes(staged.temporary()), "fresh");
        ASSERT_TRUE(staged.MoveIntoPlace());
    }
    EXPECT_EQ(ReadFileBytes(target), "fresh");
    {
        StagedFile abandoned;
        ASSERT_TRUE(abandoned.Stage(target, "never used"));
    }
    EXPECT_EQ(ReadFileBytes(target), "fresh");
    WIN32_FIND_DATAA fd;
    int files = 0;
    wingui::FindHandle search(FindFirstFileA((folder.dir() + "new sub\\deeper\\*").c_str(), &fd));
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++files;
    } while (FindNextFileA(search.Get(), &fd));
    EXPECT_EQ(files, 1);
}

TEST(UpdaterFiles, AHeldFileWithNoProgramOfItsNameStaysAsItWas) {
    TempFolder folder;
    std::string target = folder.dir() + "held.dll";
    WriteFileBytes(target, "old");
    wingui::UniqueHandle holder(CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    StagedFile staged;
    ASSERT_TRUE(staged.Stage(target, "new"));
    EXPECT_FALSE(ReplaceStopping(staged, "held.dll"));
    holder.Reset();
    EXPECT_EQ(ReadFileBytes(target), "old");
}
