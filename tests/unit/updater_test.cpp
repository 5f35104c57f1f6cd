// The updater's rules on plain data and single files: versions and arguments,
// the two lists, path refusal and protection, the choice of files against a
// folder, MD5, URLs, and the replacement with its undo.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>

#include "updater/file_decision.h"
#include "updater/file_digest.h"
#include "updater/file_replacement.h"
#include "updater/update_lists.h"
#include "updater/update_server.h"
#include "updater/version_rules.h"
#include "wingui/handles.h"
#include "wingui/text.h"

using namespace updater;

namespace {

// GBK characters whose second byte is "\" (0x5C) and "|" (0x7C): "乗" and "剕".
const std::string kTrailBackslashGbk = "\x81\x5C";
const std::string kTrailBarGbk = "\x84\x7C";
// The same two characters as wide text, for checks on decoded names.
const std::wstring kTrailBackslash = L"乗";
const std::wstring kTrailBar = L"剕";
// The MD5 digests of "abc" and of no bytes, as the digest test below confirms; the wide copy is
// for list text.
const char kMd5Abc[] = "900150983cd24fb0d6963f7d28e17f72";
const wchar_t kMd5AbcW[] = L"900150983cd24fb0d6963f7d28e17f72";
const char kMd5Empty[] = "d41d8cd98f00b204e9800998ecf8427e";

// Opens with every share mode so a file still held by a handle in the test can be read; a file
// that can't be opened reads as empty.
std::string ReadBytes(const std::wstring& path) {
    wingui::UniqueHandle f(CreateFileW(path.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
    std::string out;
    if (!f) return out;
    // Reads 64 KiB at a time until ReadFile fails or reports no bytes, which marks the end.
    char buf[65536];
    DWORD n = 0;
    while (ReadFile(f.Get(), buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    return out;
}

// Creates or truncates the file; success needs every byte taken by a single WriteFile call.
bool WriteBytes(const std::wstring& path, const std::string& bytes) {
    wingui::UniqueHandle f(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                       nullptr));
    DWORD n = 0;
    return f && WriteFile(f.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
           n == bytes.size();
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Every file below `dir` by relative path, with its bytes.
std::map<std::wstring, std::string> Tree(const std::wstring& dir, const std::wstring& prefix = L"") {
    // Folders appear as keys ending in a backslash with empty content, so an empty folder left
    // behind still makes two trees differ.
    std::map<std::wstring, std::string> files;
    WIN32_FIND_DATAW fd;
    // dir must end in a backslash, since the pattern and every child path are formed by appending
    // to it.
    wingui::FindHandle search(FindFirstFileW((dir + L"*").c_str(), &fd));
    if (!search) return files;
    do {
        std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            files[prefix + name + L"\\"] = "";
            // Children carry the prefix, so their keys never clash with this level's.
            for (auto& f : Tree(dir + name + L"\\", prefix + name + L"\\")) files.insert(f);
        } else {
            files[prefix + name] = ReadBytes(dir + name);
        }
    } while (FindNextFileW(search.Get(), &fd));
    return files;
}

// Contents go before the folder, since RemoveDirectoryW only removes an empty directory.
void RemoveTree(const std::wstring& dir) {
    WIN32_FIND_DATAW fd;
    {
        // The search handle lives only in this block, so it is closed before RemoveDirectoryW
        // runs.
        wingui::FindHandle search(FindFirstFileW((dir + L"*").c_str(), &fd));
        if (search) {
            do {
                std::wstring name = fd.cFileName;
                if (name == L"." || name == L"..") continue;
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(dir + name + L"\\");
                else DeleteFileW((dir + name).c_str());
            } while (FindNextFileW(search.Get(), &fd));
        }
    }
    RemoveDirectoryW(dir.c_str());
}

// A folder of its own under the temporary path (with a Chinese name, as an
// installation may have), removed with the object.
class TempFolder {
public:
    // The process id and the static counter give each folder of a run, and each run, its own name.
    TempFolder() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        static int counter = 0;
        dir_ = std::wstring(temp) + L"更新 test " + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(++counter) + L"\\";
        CreateDirectoryW(dir_.c_str(), nullptr);
    }
    // Removes the folder with everything in it when the object goes.
    ~TempFolder() { RemoveTree(dir_); }
    const std::wstring& dir() const { return dir_; }
private:
    std::wstring dir_;
};

}  // namespace

TEST(UpdaterVersion, NewerOnlyByMoreThanTheTolerance) {
    struct Case { const wchar_t* server; const wchar_t* current; bool newer; };
    // Versions compare as numbers read from the start: 1.2abc counts as 1.2, 2 is below 1000, and
    // 1.00000001 lies within the tolerance of 1.0. Text with no leading number, empty included, is
    // not newer.
    const Case cases[] = {
        {L"1.1", L"1.0", true},   {L"1.0", L"1.0", false},   {L"0.9", L"1.0", false},
        {L"2", L"1000", false},   {L"1.2abc", L"1.0", true}, {L" 1.5", L"1.0", true},
        {L"", L"0.5", false},     {L"abc", L"1.0", false},   {L"1.00000001", L"1.0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNewerVersion(c.server, c.current), c.newer) << c.server << " vs " << c.current;
}

TEST(UpdaterVersion, VersionTextIsTheFolderNameWithoutSurroundingWhiteSpace) {
    struct Case { std::string bytes; const wchar_t* version; };
    // The bytes pass through ServerText first, which stops at a zero byte; VersionText then cuts
    // line breaks, tabs, blanks and the full-width blank from both ends.
    const Case cases[] = {
        {"1.1", L"1.1"},      {"1.1\r\n", L"1.1"},  {"1.1\n", L"1.1"},
        {" 1.1 \t", L"1.1"},  {"\xA1\xA1" "1.1\r\n\r\n", L"1.1"},
        {std::string("1.1\0junk", 8), L"1.1"},      {"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(VersionText(ServerText(c.bytes)), c.version) << c.bytes;
}

TEST(UpdaterVersion, ArgumentsStartARunOnlyWithAPositiveVersion) {
    struct Case { std::vector<std::wstring> args; bool start; const wchar_t* current; const wchar_t* server; };
    // The first argument is the player's version, and only a value above zero starts a run;
    // otherwise the current version stays 1000 and a second argument is dropped. Against 1000,
    // server version 2 is not newer, as the first version case shows. The second argument is
    // trimmed.
    const Case cases[] = {
        {{}, false, L"1000", L""},
        {{L"1.0"}, true, L"1.0", L""},
        {{L"0"}, false, L"1000", L""},
        {{L"abc", L"2.0"}, false, L"1000", L""},
        {{L"1.0", L"1.2"}, true, L"1.0", L"1.2"},
        {{L"1.0", L"1.2 \r\n"}, true, L"1.0", L"1.2"},
    };
    for (const Case& c : cases) {
        UpdaterArguments a = ReadArguments(c.args);
        EXPECT_EQ(a.startAtOnce, c.start) << c.args.size();
        EXPECT_EQ(a.currentVersion, c.current);
        EXPECT_EQ(a.serverVersion, c.server);
    }
}

TEST(UpdaterLists, ServerTextIsGbkUpToTheFirstZeroAndBlanksAreCutFromTheEnds) {
    // Decoded as GBK whatever the code page of the test's own process.
    EXPECT_EQ(ServerText("\xB2\xE5\xBC\xFE" + kTrailBackslashGbk + std::string("\0junk", 5)),
              L"插件" + kTrailBackslash);
    // CutBlanks removes plain and full-width blanks from both ends but keeps the blank inside "a
    // b"; tabs and line breaks are no blanks to it, so the next string comes back whole.
    EXPECT_EQ(CutBlanks(ServerText(" \xA1\xA1 a b\xA1\xA1  ")), L"a b");
    EXPECT_EQ(CutBlanks(L"\t a \r\n"), L"\t a \r\n");
    // The last two bytes are a character's trail and the next lead: no full-width blank.
    const std::wstring trailThenLead = ServerText("\xB0\xA1\xA1");
    EXPECT_EQ(CutBlanks(trailThenLead), trailThenLead);
    // A string of nothing but blanks cuts to empty.
    EXPECT_EQ(CutBlanks(ServerText(" \xA1\xA1 ")), L"");
}

TEST(UpdaterLists, UpdateListTable) {
    const std::wstring md5 = kMd5AbcW;
    const std::wstring md5Upper = L"900150983CD24FB0D6963F7D28E17F72";
    struct Case { std::string gbk; std::vector<std::pair<std::wstring, std::string>> entries; };
    const std::string m(kMd5Abc);
    // An upper-case digest is kept in lower case, and each line ends at CRLF. A line "a|" with
    // nothing after the bar is skipped rather than refused.
    const Case cases[] = {
        {"a.dll|900150983CD24FB0D6963F7D28E17F72\r\nsub\\b.exe|" + m,
         {{L"a.dll", kMd5Abc}, {L"sub\\b.exe", kMd5Abc}}},
        // Blank lines and lines without exactly two fields are skipped; blanks cut only at the ends.
        {"\xA1\xA1 \r\n\r\nnote\r\na|\r\nx|y|" + m + "\r\n" + " c d|" + m + "\r\n\r\n",
         {{L" c d", kMd5Abc}}},
        // A lone LF separates nothing: two entries become one line of three fields.
        {"a|" + m + "\nb|" + m, {}},
        // Trailing blanks and a final line break of any form end a line.
        {"a|" + m + " \t\r\nb|" + m + "\n", {{L"a", kMd5Abc}, {L"b", kMd5Abc}}},
        {"a|" + m + "\r\n\r\n\r\n", {{L"a", kMd5Abc}}},
        // GBK names whose trail bytes are "\" and "|" stay whole.
        {"\xCA\xFD" + kTrailBackslashGbk + "\\" + kTrailBarGbk + ".dat|" + m,
         {{L"数" + kTrailBackslash + L"\\" + kTrailBar + L".dat", kMd5Abc}}},
    };
    for (const Case& c : cases) {
        UpdateList list = ParseUpdateList(ServerText(c.gbk));
        // Every case here parses without error; refused lines are tested next.
        EXPECT_EQ(list.error, L"") << c.gbk;
        // ASSERT stops the case before the loop could index past the parsed entries.
        ASSERT_EQ(list.entries.size(), c.entries.size()) << c.gbk;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(list.entries[i].path, c.entries[i].first);
            EXPECT_EQ(list.entries[i].md5, c.entries[i].second);
        }
    }
}

TEST(UpdaterLists, OneBadEntryMakesTheWholeListBad) {
    const std::wstring md5 = kMd5AbcW;
    const std::wstring good = L"ok.dll|" + md5 + L"\r\n";
    // Refused after a good line: a climb out, a drive path, a 33-digit digest, a digest that is
    // not hex, device names, and names ending in a dot or a blank.
    for (const std::wstring& bad :
         {L"..\\evil.dll|" + md5, L"C:\\evil.dll|" + md5, L"a.dll|" + md5 + L"0", std::wstring(L"a.dll|xyz"),
          L"NUL|" + md5, L"sub\\con.txt|" + md5, L"a.dll.|" + md5, L"a.dll |" + md5}) {
        UpdateList list = ParseUpdateList(good + bad);
        EXPECT_NE(list.error, L"") << bad;
        // The good line is dropped too: a list with one refusal yields no entries.
        EXPECT_TRUE(list.entries.empty()) << bad;
    }
    // The delete list holds one path per line; blank lines are skipped and a trailing blank is
    // cut, while the path rules still apply and one bad line empties it.
    DeleteList deletions = ParseDeleteList(L"old.dll\r\n\r\nsub\\old2.dll \r\n");
    EXPECT_EQ(deletions.error, L"");
    EXPECT_EQ(deletions.paths, (std::vector<std::wstring>{L"old.dll", L"sub\\old2.dll"}));
    for (const wchar_t* bad : {L"sub\\..\\..\\x.dll", L"PRN", L"lpt1.log", L"sub\\", L"a|b"}) {
        deletions = ParseDeleteList(std::wstring(L"old.dll\r\n") + bad);
        EXPECT_NE(deletions.error, L"") << bad;
        EXPECT_TRUE(deletions.paths.empty()) << bad;
    }
}

TEST(UpdaterLists, PathRefusal) {
    struct Case { std::wstring path; bool safe; };
    // Dots and devices are judged per step: a..b, ..a and .config are ordinary, and console,
    // com10, com0 and nulls are no devices. A step that is only . or .., or a device name with any
    // extension, is refused. A forward slash separates like a backslash, and com¹ counts as a
    // device.
    const Case cases[] = {
        {L"a.dll", true}, {L"sub\\a.dll", true}, {L"sub/a.dll", true}, {L"a..b.dll", true},
        {L"..a\\b", true}, {kTrailBackslash + L"..", false}, {L"x\\" + kTrailBackslash, true},
        {L".config", true}, {L"console.dll", true}, {L"com10", true}, {L"com0.txt", true},
        {L"nulls\\a", true}, {L"插件\\新.dll", true},
        {L"", false}, {L"\\a.dll", false}, {L"/a.dll", false}, {L"C:\\a.dll", false},
        {L"C:a.dll", false}, {L"a.dll:stream", false}, {L"..\\a.dll", false}, {L"sub\\..\\a", false},
        {L"sub/../a", false}, {L"sub\\..", false}, {L"..", false}, {L".", false},
        {L"sub\\.\\a", false}, {L"sub\\", false}, {L"a\\\\b", false},
        {L"\\\\server\\share\\a", false},
        // Device names, with or without an extension, in any case, as any step.
        {L"CON", false}, {L"nul", false}, {L"Aux.dll", false}, {L"prn.tar.gz", false},
        {L"COM1", false}, {L"com9.txt", false}, {L"LPT1", false}, {L"lpt9.dat", false},
        {L"sub\\NUL.txt", false}, {L"con\\a.dll", false}, {L"nul .txt", false},
        {L"CONIN$", false}, {L"com\x00B9", false},
        // Windows drops a final blank or dot: the file written would be another.
        {L"a.dll.", false}, {L"a.dll ", false}, {L"sub \\a.dll", false}, {L"sub.\\a.dll", false},
        // Characters no Windows name holds.
        {L"a<b", false}, {L"a>b", false}, {L"a\"b", false}, {L"a|b", false}, {L"a?b", false},
        {L"a*b", false}, {L"a\tb", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSafeRelativePath(c.path), c.safe) << c.path;
}

TEST(UpdaterLists, TheDeleteListNeverReachesThePlayerTheUpdaterOrTheSettings) {
    struct Case { const wchar_t* path; bool isProtected; };
    // The player's executable, Updater.exe and the updater named by the second argument are
    // protected at the top level only, in any case, as is config\config.ini with either separator.
    // A copy in a subfolder, another extension or another settings file may be deleted.
    const Case cases[] = {
        {L"Sunvale播放器Tarvo版.exe", true}, {L"SUNVALE播放器TARVO版.EXE", true},
        {L"Updater.exe", true},              {L"my updater.exe", true},
        {L"config\\config.ini", true},       {L"Config/CONFIG.INI", true},
        {L"config\\other.ini", false},       {L"sub\\Updater.exe", false},
        {L"old.dll", false},                 {L"Sunvale播放器Tarvo版.dll", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsProtectedFromDeletion(c.path, L"my updater.exe"), c.isProtected) << c.path;
}

TEST(UpdaterFiles, Md5OfBytesPiecesAndFiles) {
    EXPECT_EQ(Md5Hex(""), kMd5Empty);
    EXPECT_EQ(Md5Hex("abc"), kMd5Abc);
    // Add takes bytes in any pieces; the digest depends only on their concatenation.
    Md5 pieces;
    pieces.Add("a", 1);
    pieces.Add("bc", 2);
    EXPECT_EQ(pieces.Finish(), kMd5Abc);
    pieces.Add("abc", 3);
    EXPECT_EQ(pieces.Finish(), kMd5Abc) << "a finished digest starts afresh";
    TempFolder folder;
    ASSERT_TRUE(WriteBytes(folder.dir() + L"abc.bin", "abc"));
    EXPECT_EQ(FileMd5Hex(folder.dir() + L"abc.bin"), kMd5Abc);
    // A missing file yields the digest of no bytes, the same as an empty file.
    EXPECT_EQ(FileMd5Hex(folder.dir() + L"missing.bin"), kMd5Empty);
    std::string big(9u << 20, 'x');  // more than one 8 MiB chunk
    ASSERT_TRUE(WriteBytes(folder.dir() + L"big.bin", big));
    EXPECT_EQ(FileMd5Hex(folder.dir() + L"big.bin"), Md5Hex(big));
}

TEST(UpdaterFiles, DecideFilesAgainstAFolder) {
    TempFolder folder;
    CreateDirectoryW((folder.dir() + L"sub").c_str(), nullptr);
    WriteBytes(folder.dir() + L"same.dll", "abc");
    WriteBytes(folder.dir() + L"changed.dll", "old");
    WriteBytes(folder.dir() + L"sub\\同.dat", "abc");
    WriteBytes(folder.dir() + L"Updater.exe", "old updater");
    // same.dll and sub\同.dat already hold abc and are skipped; changed.dll differs and new\x.dll
    // is missing. empty.dat is taken because it does not exist, though its listed digest equals a
    // missing file's. The updater is skipped whatever its content, its name matched regardless of
    // case.
    std::vector<UpdateEntry> list = {
        {L"changed.dll", kMd5Abc}, {L"same.dll", kMd5Abc},    {L"UPDATER.EXE", kMd5Abc},
        {L"new\\x.dll", kMd5Abc},  {L"sub\\同.dat", kMd5Abc}, {L"changed.dll", kMd5Abc},
        {L"empty.dat", kMd5Empty},
    };
    std::vector<UpdateEntry> chosen = DecideFiles(list, folder.dir(), L"updater.exe");
    std::vector<std::wstring> paths;
    for (const UpdateEntry& e : chosen) paths.push_back(e.path);
    // Chosen entries keep list order, and the repeated changed.dll is kept twice.
    EXPECT_EQ(paths, (std::vector<std::wstring>{L"changed.dll", L"new\\x.dll", L"changed.dll",
                                                L"empty.dat"}));
}

TEST(UpdaterFiles, UrlsOfTheUpdateTree) {
    EXPECT_EQ(ServerFileUrl(L"http://h:81", L"version.txt"),
              L"http://h:81/sunvale/reelmax/update/version.txt");
    // Backslashes become slashes and each character is percent-encoded from its UTF-8 bytes, so a
    // blank becomes %20.
    EXPECT_EQ(VersionFileUrl(L"http://h", L"1.1", L"sub\\a b.dll"),
              L"http://h/sunvale/reelmax/update/1.1/sub/a%20b.dll");
    // "乗" (GBK 81 5C) is one character, sent as its UTF-8 bytes E4 B9 97.
    EXPECT_EQ(VersionFileUrl(L"http://h", L"1.1", kTrailBackslash + L".dll"),
              L"http://h/sunvale/reelmax/update/1.1/%E4%B9%97.dll");
}

TEST(UpdaterFiles, UpdateServerFromTheInstallationsConfig) {
    TempFolder folder;
    // Without config\config.ini the build-time default server is used.
    EXPECT_EQ(ReadUpdateServer(folder.dir()), wingui::Utf8ToWide(SUNVALE_UPDATE_SERVER));
    CreateDirectoryW((folder.dir() + L"config").c_str(), nullptr);
    WriteBytes(folder.dir() + L"config\\config.ini", "[Servers]\r\nUpdate=http://127.0.0.1:8/\r\n");
    // With one, the Update key under [Servers] is read and its trailing slash is dropped.
    EXPECT_EQ(ReadUpdateServer(folder.dir()), L"http://127.0.0.1:8");
}

namespace {

// Files by path with their content; moves and copies as the plan asks, a
// move that fails where the case says so.
class FakeFileSystem : public FileSystem {
public:
    std::map<std::wstring, std::string> files;
    std::wstring refuseTarget;   // a move onto it fails (a held file)
    std::wstring refuseBackupOf; // no copy of it can be made (a full disk)
    int moves = 0;

    bool Exists(const std::wstring& path) override { return files.count(path) != 0; }
    // Copies the file under a numbered name and returns that name; an empty name reports a failed
    // copy.
    std::wstring Backup(const std::wstring& path) override {
        if (path == refuseBackupOf) return std::wstring();
        std::wstring name = path + L".backup" + std::to_wstring(++backups_);
        files[name] = files[path];
        return name;
    }
    // Moves from onto to, overwriting it; a refused target or a source already moved fails. The
    // third argument goes unused here.
    bool Replace(const std::wstring& from, const std::wstring& to, const std::wstring&) override {
        if (to == refuseTarget || !files.count(from)) return false;
        ++moves;
        files[to] = files[from];
        files.erase(from);
        return true;
    }
    // Removal always succeeds here, even for a path that isn't there.
    bool Remove(const std::wstring& path) override {
        files.erase(path);
        return true;
    }
private:
    int backups_ = 0;
};

}  // namespace

TEST(UpdaterReplacement, AnyFailedStepLeavesEveryTargetAsItWas) {
    const std::map<std::wstring, std::string> before = {
        {L"a.dll", "old a"}, {L"c.dll", "old c"}, {L"keep.txt", "keep"},
        {L"s1", "new a"}, {L"s2", "new b"}, {L"s3", "new c"}, {L"s4", "new a again"}};
    // a.dll is listed twice; b.dll is new.
    const std::vector<Replacement> plan = {{L"s1", L"a.dll", L"a.dll"},
                                           {L"s2", L"b.dll", L"b.dll"},
                                           {L"s3", L"c.dll", L"c.dll"},
                                           {L"s4", L"a.dll", L"a.dll"}};
    struct Case { const wchar_t* refuseTarget; const wchar_t* refuseBackupOf; };
    // Each case fails at a different point: the first move, the move that would create b.dll, the
    // third move after two have been made, and a backup that cannot be taken.
    const Case failures[] = {{L"a.dll", L""}, {L"b.dll", L""}, {L"c.dll", L""}, {L"", L"c.dll"}};
    for (const Case& c : failures) {
        FakeFileSystem fs;
        fs.files = before;
        fs.refuseTarget = c.refuseTarget;
        fs.refuseBackupOf = c.refuseBackupOf;
        EXPECT_FALSE(ReplaceAll(plan, fs));
        // The staged files not moved stay for their owner to remove.
        std::map<std::wstring, std::string> targets;
        // Staged names all start with s and are left out; backups such as a.dll.backup1 are not,
        // so the map only matches if ReplaceAll removed every backup it made.
        for (const auto& [path, bytes] : fs.files)
            if (path[0] != L's') targets[path] = bytes;
        // b.dll did not exist before, so it must be gone again.
        EXPECT_EQ(targets, (std::map<std::wstring, std::string>{
                               {L"a.dll", "old a"}, {L"c.dll", "old c"}, {L"keep.txt", "keep"}}))
            << c.refuseTarget << c.refuseBackupOf;
    }

    FakeFileSystem fs;
    fs.files = before;
    // On success the later entry for a.dll wins, and no staged file or backup is left.
    EXPECT_TRUE(ReplaceAll(plan, fs));
    EXPECT_EQ(fs.files, (std::map<std::wstring, std::string>{{L"a.dll", "new a again"},
                                                            {L"b.dll", "new b"},
                                                            {L"c.dll", "new c"},
                                                            {L"keep.txt", "keep"}}));
}

TEST(UpdaterReplacement, AHeldFileOnDiskPutsBackWhatWasReplacedAndRemovesWhatWasMade) {
    TempFolder folder;
    const std::wstring dir = folder.dir();
    WriteBytes(dir + L"a.dll", "old a");
    WriteBytes(dir + L"held.dll", "old held");
    const auto before = Tree(dir);
    {
        // The nested folders made here must be gone by the end, since Tree lists folders too and
        // before has none.
        NewFolders folders;
        ASSERT_TRUE(folders.Make(dir + L"新\\深\\"));
        std::vector<StagedFile> staged(3);
        const std::wstring targets[] = {dir + L"a.dll", dir + L"新\\深\\b.dll", dir + L"held.dll"};
        std::vector<Replacement> plan;
        for (size_t i = 0; i < 3; ++i) {
            // Each file is created for its target, written and finished before its temporary path
            // enters the plan, with the path relative to dir as the third field.
            ASSERT_TRUE(staged[i].Create(targets[i]));
            ASSERT_TRUE(staged[i].Write("new", 3));
            ASSERT_TRUE(staged[i].Finish());
            plan.push_back({staged[i].temporary(), targets[i], targets[i].substr(dir.size())});
        }
        // Readable, so a copy can be taken, but not replaceable; no program of its name runs.
        wingui::UniqueHandle holder(CreateFileW(targets[2].c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
        // held.dll is last in the plan, so a.dll and b.dll have already been replaced when its
        // move fails.
        ASSERT_TRUE(holder);
        WindowsFileSystem fs;
        EXPECT_FALSE(ReplaceAll(plan, fs));
    }
    // The comparison covers contents, the absence of the new folders and of b.dll, and no staged
    // or backup file left behind.
    EXPECT_EQ(Tree(dir), before);
}

TEST(UpdaterReplacement, AStagedFileIsRewrittenForAnotherAttemptAndRemovedUnlessPlaced) {
    TempFolder folder;
    const std::wstring target = folder.dir() + L"a.dll";
    std::wstring temporary;
    {
        StagedFile staged;
        ASSERT_TRUE(staged.Create(target));
        temporary = staged.temporary();
        ASSERT_TRUE(staged.Write("first attempt, longer", 21));
        // Rewind lets the same temporary file take a second attempt.
        ASSERT_TRUE(staged.Rewind());
        ASSERT_TRUE(staged.Write("second", 6));
        ASSERT_TRUE(staged.Finish());
        // Reading only "second" proves the 21-byte first attempt was cut, not just overwritten at
        // its start.
        EXPECT_EQ(ReadBytes(temporary), "second");
        // Staging never touches the target itself.
        EXPECT_FALSE(Exists(target));
    }
    // Destroying a StagedFile that was never placed removes its temporary file, leaving the folder
    // empty.
    EXPECT_FALSE(Exists(temporary));
    EXPECT_EQ(Tree(folder.dir()).size(), 0u);
}
