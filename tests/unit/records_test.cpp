/*
 * Tests record handling end to end. It checks how a path's extension picks a record kind, the MD5
 * digest against known vectors and the system MD5, copying a plain record into WorkSpace, reading
 * the author from settings.ini, and unpacking password-protected zip packages. Each RecordsTest
 * case gets its own temporary root with WorkSpace below it. LeaveEarlierRecord seeds WorkSpace and
 * ExpectEarlierRecord proves that a failed preparation left it untouched. Exact listings of both
 * WorkSpace and the root show that nothing extra was written, such as a leftover staging folder.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "player/records/long_path.h"
#include "player/records/md5_digest.h"
#include "player/records/record_file.h"
#include "player/records/record_md5.h"
#include "player/records/record_package.h"
#include "tests/support/files.h"
#include "tests/support/record_packages.h"
#include "updater/file_digest.h"
#include "wingui/text.h"

using namespace sunvale;

namespace {

// Every path and name handed to the code under test goes through W, so the narrow literals here
// are treated as GBK bytes.
std::wstring W(const std::string& gbk) { return wingui::GbkToWide(gbk); }

// The digest the standard suite gives for the empty message; RecordMd5 must return it for an empty
// or freshly created record.
const char kEmptyDigest[] = "d41d8cd98f00b204e9800998ecf8427e";
// Packages are built with this password; a case built with any other password expects nothing to
// be extracted.
const char kPassword[] = "kwdrmp417zu";

// Spans several 1024-byte read blocks and ends inside one.
std::string RecordBytes(std::size_t size)
{
    // Deterministic content: byte i is (i*7+3)%251, so i=0 gives 3 and i=36 gives 255%251=4. The
    // pattern does not realign with 256-byte or 1024-byte boundaries.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + 3) % 251);
    return bytes;
}
// md5sum of RecordBytes(3000), taken when the fixture was made.
const char kRecordDigest[] = "490cfa849576a90239815b43c1536718";

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    // ASSERT inside a void helper returns only from the helper, so the test goes on after a failed
    // write; the path is streamed to show which write failed.
    ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes)) << path;
}

bool Exists(const std::string& path) { return testsupport::FileExists(path); }

std::string ReadFileBytes(const std::string& path)
{
    // The sentinel keeps an absent file apart from an empty one, so an expectation of "" passes
    // only if the file exists and is empty.
    return Exists(path) ? testsupport::ReadFileBytes(path) : "<missing>";
}

// Names in a folder, folders marked with a trailing backslash.
std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    // The folder must end in a backslash for the wildcard to search inside it; if the search
    // cannot start, for example because the folder is missing, the result is an empty listing.
    wingui::FindHandle search(FindFirstFileA((folder + "*").c_str(), &found));
    if (!search)
        return names;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        // The trailing backslash lets expectations tell a folder such as "sub\\" from a file of
        // the same name.
        names.push_back(name + ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "\\" : ""));
    } while (FindNextFileA(search.Get(), &found));
    // Sorting makes comparisons independent of the order the file system enumerates in.
    std::sort(names.begin(), names.end());
    return names;
}

using testsupport::Disguised;
using testsupport::RemoveTree;
using testsupport::MakeZip;

// A scratch folder with a WorkSpace below it, so that anything written beside
// WorkSpace shows.
class RecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // The process id and the test name make each root unique, so concurrent runs or tests
        // never share a folder.
        root_ = std::string(temp) + "sunvale_records_" + std::to_string(GetCurrentProcessId()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "\\";
        // Clears anything an aborted earlier run left behind; without this, CreateDirectoryA fails
        // on an existing folder.
        RemoveTree(root_);
        ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr));
        ws_ = root_ + "WorkSpace\\";
        ASSERT_TRUE(CreateDirectoryA(ws_.c_str(), nullptr));
    }
    void TearDown() override { RemoveTree(root_); }

    // Leaves files of an earlier record in WorkSpace, one of them read-only.
    void LeaveEarlierRecord()
    {
        // main.mhw and settings.ini stand for an earlier record and its author, so each test can
        // see whether they were replaced or kept.
        WriteFileBytes(ws_ + "main.mhw", "earlier record");
        WriteFileBytes(ws_ + "settings.ini", "[RecordInfo]\r\nAuthor=earlier\r\n");
        WriteFileBytes(ws_ + "stale.txt", "stale");
        // A read-only file means that replacing or clearing WorkSpace has to cope with attributes,
        // not just plain deletes.
        SetFileAttributesA((ws_ + "stale.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    }

    void ExpectEarlierRecord()
    {
        // Comparing the exact listing also proves that nothing was added to WorkSpace.
        EXPECT_EQ(Listing(ws_), (std::vector<std::string>{"main.mhw", "settings.ini", "stale.txt"}));
        EXPECT_EQ(ReadFileBytes(ws_ + "main.mhw"), "earlier record");
        EXPECT_EQ(ReadFileBytes(ws_ + "settings.ini"), "[RecordInfo]\r\nAuthor=earlier\r\n");
        EXPECT_EQ(ReadFileBytes(ws_ + "stale.txt"), "stale");
    }

    // Root of this test's scratch tree, ending in a backslash; ws_ is root_ followed by
    // "WorkSpace\\".
    std::string root_;
    std::string ws_;
};

TEST(RecordPathTest, ExtensionDecidesTheKindCaseSensitively)
{
    struct Case {
        const char* path;
        const char* extension;
        RecordKind kind;
    };
    // The extension is everything after the last dot of the whole path, even across a backslash
    // ("records\\game"); it is empty after a trailing dot and the whole path when there is no dot.
    // Only exact lowercase "mhw" and "dmhw" count as records.
    const Case cases[] = {
        {"C:\\r\\a.mhw", "mhw", RecordKind::Plain},
        {"C:\\r\\a.dmhw", "dmhw", RecordKind::Package},
        {"C:\\r\\a.MHW", "MHW", RecordKind::NotARecord},
        {"C:\\r\\a.Dmhw", "Dmhw", RecordKind::NotARecord},
        {"C:\\r\\a.mhw.bak", "bak", RecordKind::NotARecord},
        {"C:\\v1.2\\game.rec.dmhw", "dmhw", RecordKind::Package},
        {"C:\\my.records\\game", "records\\game", RecordKind::NotARecord},
        {"C:\\r\\a.", "", RecordKind::NotARecord},
        {"record", "record", RecordKind::NotARecord},
        {"mhw", "mhw", RecordKind::Plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(RecordExtension(W(c.path)), W(c.extension));
        EXPECT_EQ(ClassifyRecordPath(W(c.path)), c.kind);
    }
}

// The digest of `bytes` fed in pieces whose sizes cycle through `pieces`.
std::string Md5InPieces(const std::string& bytes, const std::vector<std::size_t>& pieces)
{
    // The pieces list must not be empty, since it is indexed modulo its size. Each piece is
    // clipped to what remains: 5 bytes with {3} go in as 3 then 2. An empty input calls Update
    // zero times.
    Md5Digest md5;
    std::size_t done = 0;
    for (std::size_t i = 0; done < bytes.size(); ++i) {
        const std::size_t piece = std::min(pieces[i % pieces.size()], bytes.size() - done);
        md5.Update(bytes.data() + done, piece);
        done += piece;
    }
    return md5.FinishHex();
}

TEST(Md5DigestTest, GivesTheDigestsOfTheStandardTestSuite)
{
    struct Case {
        const char* message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890"
         "1234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // {1000} feeds each message in one call, since all are shorter; {1} feeds it one byte per
        // call.
        EXPECT_EQ(Md5InPieces(c.message, {1000}), c.digest);
        EXPECT_EQ(Md5InPieces(c.message, {1}), c.digest);
    }
}

// Lengths on both sides of where the padding needs a block of its own (56)
// and of block ends, each fed whole and in pieces that straddle the blocks;
// the system's MD5 is the reference.
TEST(Md5DigestTest, AgreesWithTheSystemMd5AcrossBlockAndPaddingBoundaries)
{
    // 55 is the longest length whose padding (one 0x80 byte plus the 8-byte length, 55+1+8=64)
    // fits in the last block; 56 needs an extra block. The other lengths sit around the 64-byte
    // and 128-byte block ends.
    const std::size_t lengths[] = {1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000};
    // {1 << 20} feeds the whole input at once. {3, 61} alternates pieces that add up to 64 but are
    // each misaligned. {63}, {64} and {65} drift against the block size by -1, 0 and +1.
    const std::vector<std::size_t> feeds[] = {{1 << 20}, {1}, {3, 61}, {63}, {64}, {65}};
    for (std::size_t length : lengths) {
        const std::string bytes = RecordBytes(length);
        const std::string expected = updater::Md5Hex(bytes);
        // Guards the reference itself: an empty or malformed reference would make every following
        // comparison meaningless.
        ASSERT_EQ(expected.size(), 32u);
        for (const std::vector<std::size_t>& feed : feeds) {
            // Only the first size of a feed is shown, which is enough to tell the feeds apart
            // except {3, 61} from a plain {3}.
            SCOPED_TRACE(std::to_string(length) + " bytes in pieces of " + std::to_string(feed[0]));
            EXPECT_EQ(Md5InPieces(bytes, feed), expected);
        }
    }
}

TEST(Md5DigestTest, AgreesWithTheSystemMd5OnMegabytesFedInOddPieces)
{
    // 5 MiB plus 13 bytes, so the input does not end on a block boundary.
    std::string bytes(5 * (std::size_t{1} << 20) + 13, '\0');
    unsigned state = 7;
    for (char& byte : bytes) {
        // A fixed seed of 7 makes the sequence, and so the expected digest, the same on every run;
        // the shift takes higher bits of the state for each byte.
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    // One cycle of pieces totals 1+63+65+4097+100003+1048576 = 1152805 bytes, which is not a
    // multiple of 64, so the block alignment shifts on every cycle.
    EXPECT_EQ(Md5InPieces(bytes, {1, 63, 65, 4097, 100003, 1 << 20}), updater::Md5Hex(bytes));
}

TEST_F(RecordsTest, Md5IsLowerCaseHexOfTheWholeContent)
{
    struct Case {
        std::string content;
        const char* digest;
    };
    const Case cases[] = {
        {"", kEmptyDigest},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {RecordBytes(1024), "84d769de0d4a5450f9ca6ca2eab3234a"},
        {RecordBytes(3000), kRecordDigest},
        // Spans several of the reads the hash is fed from, the last one short.
        {RecordBytes((std::size_t{1} << 21) + 5), "a3e9e36e7a5a80dd0bfe9c9fa51f4c62"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.size());
        // Each case overwrites the same main.mhw, so every digest is taken from freshly written
        // content.
        WriteFileBytes(ws_ + "main.mhw", c.content);
        EXPECT_EQ(RecordMd5(W(ws_ + "main.mhw")), c.digest);
    }
}

TEST_F(RecordsTest, Md5OfAMissingRecordCreatesItEmpty)
{
    // A missing record is created empty in an existing folder, and its digest is the empty digest.
    EXPECT_EQ(RecordMd5(W(ws_ + "main.mhw")), kEmptyDigest);
    EXPECT_EQ(ReadFileBytes(ws_ + "main.mhw"), "");
    // If the record cannot be created because its folder is missing, the result is an empty string
    // rather than a digest.
    EXPECT_EQ(RecordMd5(W(root_ + "no such folder\\main.mhw")), "");
}

TEST_F(RecordsTest, PlainRecordReplacesMainAndDropsTheAuthorOnly)
{
    LeaveEarlierRecord();
    WriteFileBytes(root_ + "fight.mhw", RecordBytes(3000));

    // Only main.mhw is replaced and settings.ini removed, so the earlier author does not carry
    // over to the new record; other files such as the read-only stale.txt stay.
    EXPECT_TRUE(PreparePlainRecord(W(root_ + "fight.mhw"), W(ws_)));

    EXPECT_EQ(ReadFileBytes(ws_ + "main.mhw"), RecordBytes(3000));
    EXPECT_FALSE(Exists(ws_ + "settings.ini"));
    EXPECT_TRUE(Exists(ws_ + "stale.txt"));
    EXPECT_EQ(ReadRecordAuthor(W(ws_)), L"");
    EXPECT_EQ(RecordMd5(W(ws_ + "main.mhw")), kRecordDigest);
}

TEST_F(RecordsTest, PlainRecordThatCannotBeCopiedReportsFailure)
{
    LeaveEarlierRecord();
    EXPECT_FALSE(PreparePlainRecord(W(root_ + "missing.mhw"), W(ws_)));
    // A failed copy keeps the earlier main.mhw in place.
    EXPECT_EQ(ReadFileBytes(ws_ + "main.mhw"), "earlier record");
}

TEST_F(RecordsTest, AuthorComesFromSettingsInGbk)
{
    WriteFileBytes(ws_ + "settings.ini", "[RecordInfo]\r\nAuthor=解说员甲\r\n");
    EXPECT_EQ(ReadRecordAuthor(W(ws_)), L"解说员甲");

    // Only Author under [RecordInfo] counts; the same key in another section gives an empty
    // author, as does a missing file.
    WriteFileBytes(ws_ + "settings.ini", "[Other]\r\nAuthor=x\r\n");
    EXPECT_EQ(ReadRecordAuthor(W(ws_)), L"");
    DeleteFileA((ws_ + "settings.ini").c_str());
    EXPECT_EQ(ReadRecordAuthor(W(ws_)), L"");
}

// A packer that saved settings.ini in another form names the same author; a
// name longer than the 198 bytes always read is cut there, never inside a
// character.
TEST_F(RecordsTest, AuthorReadsInEveryFormAndIsCutAtItsOldLength)
{
    // Held as UTF-8 bytes: the first case has no byte-order mark and the second has the UTF-8 mark
    // EF BB BF.
    const std::string author = wingui::WideToUtf8(L"解说员甲 한국");
    struct Case {
        std::string bytes;
        std::wstring author;
    } cases[] = {
        {"[RecordInfo]\r\nAuthor=" + author + "\r\n", L"解说员甲 한국"},
        {"\xEF\xBB\xBF[RecordInfo]\r\nAuthor=" + author + "\r\n", L"解说员甲 한국"},
        {"[RecordInfo]\r\nAuthor=" + std::string(197, 'a') + "\xBD\xE2\r\n", std::wstring(197, L'a')},
    };
    for (const Case& c : cases) {
        WriteFileBytes(ws_ + "settings.ini", c.bytes);
        EXPECT_EQ(ReadRecordAuthor(W(ws_)), c.author);
    }
}

TEST_F(RecordsTest, PackageReplacesWorkSpaceWhateverItsFirstBytesAndAnyLeftoverStaging)
{
    const std::string settings = "[RecordInfo]\r\nAuthor=解说员甲\r\n";
    // Five entries, including a bare folder entry, nested '/' paths and a name using '\\' as its
    // separator; all five count as extracted.
    const std::string zip = MakeZip({{"main.mhw", RecordBytes(3000)},
                                     {"settings.ini", settings},
                                     {"emptydir/", ""},
                                     {"sub/dir/notes.txt", "notes"},
                                     {"sub\\back.txt", "back"}},
                                    kPassword);
    // Extraction must not depend on the package's first two bytes, whether they are "XY" or the
    // usual zip "PK".
    for (const char* firstTwo : {"XY", "PK"}) {
        SCOPED_TRACE(firstTwo);
        // Reseeding the earlier record on every pass checks that the whole WorkSpace is replaced,
        // since stale.txt must be gone afterwards.
        LeaveEarlierRecord();
        // Left by an extraction that never finished.
        const std::string staging = root_ + "WorkSpace.new\\";
        // A read-only leftover in WorkSpace.new checks that leftover staging is cleared; the final
        // root listing shows that the staging folder itself is gone too.
        CreateDirectoryA(staging.c_str(), nullptr);
        WriteFileBytes(staging + "leftover.txt", "leftover");
        SetFileAttributesA((staging + "leftover.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        const std::string package = Disguised(zip, firstTwo);
        WriteFileBytes(root_ + "fight.dmhw", package);

        const PackageResult result = PreparePackage(W(root_ + "fight.dmhw"), W(ws_));

        EXPECT_TRUE(result.opened);
        EXPECT_EQ(result.entries, 5);
        EXPECT_EQ(result.extracted, 5);
        EXPECT_FALSE(result.stoppedOnFailure);
        EXPECT_TRUE(result.holdsRecord);
        // Read as a zip, never written: the user's file stays as it came.
        EXPECT_EQ(ReadFileBytes(root_ + "fight.dmhw"), package);
        EXPECT_EQ(Listing(ws_), (std::vector<std::string>{"emptydir\\", "main.mhw", "settings.ini",
                                                          "sub\\"}));
        EXPECT_EQ(ReadFileBytes(ws_ + "main.mhw"), RecordBytes(3000));
        EXPECT_EQ(ReadFileBytes(ws_ + "settings.ini"), settings);
        EXPECT_EQ(ReadFileBytes(ws_ + "sub\\dir\\notes.txt"), "notes");
        EXPECT_EQ(ReadFileBytes(ws_ + "sub\\back.txt"), "back");
        EXPECT_EQ(ReadRecordAuthor(W(ws_)), L"解说员甲");
        EXPECT_EQ(RecordMd5(W(ws_ + "main.mhw")), kRecordDigest);
        // Only WorkSpace and the package remain beside each other, so no staging or backup folder
        // survives a successful unpack.
        EXPECT_EQ(Listing(root_), (std::vector<std::string>{"WorkSpace\\", "fight.dmhw"}));
    }
}

TEST_F(RecordsTest, PackageEntryNamesKeepTheirChineseInEitherEncoding)
{
    // One name as a Chinese packer stores it (code-page bytes), one flagged as UTF-8.
    const std::string utf8Name = "\xE8\xAF\xB4\xE6\x98\x8E/\xE8\xA7\xA3\xE8\xAF\xB4.txt";
    WriteFileBytes(root_ + "fight.dmhw", Disguised(MakeZip({{"main.mhw", "the record"},
                                                            {"说明/录像.txt", "gbk"},
                                                            {utf8Name, "utf8"}},
                                                           kPassword)));

    // Both entry names must decode to wide names, and '/' in a name must become a folder separator
    // in WorkSpace.
    const PackageResult result = PreparePackage(W(root_ + "fight.dmhw"), W(ws_));

    EXPECT_EQ(result.extracted, 3);
    EXPECT_EQ(ReadFileBytes(ws_ + "说明\\录像.txt"), "gbk");
    EXPECT_EQ(ReadFileBytes(ws_ + "说明\\解说.txt"), "utf8");
}

TEST_F(RecordsTest, PackageAndThePlainRecordItHoldsHaveOneMd5)
{
    WriteFileBytes(root_ + "fight.dmhw", Disguised(MakeZip({{"main.mhw", "the record"}}, kPassword)));
    WriteFileBytes(root_ + "fight.mhw", "the record");

    // The same bytes reached through the package and through the plain copy must give the same
    // digest.
    PreparePackage(W(root_ + "fight.dmhw"), W(ws_));
    const std::string fromPackage = RecordMd5(W(ws_ + "main.mhw"));
    PreparePlainRecord(W(root_ + "fight.mhw"), W(ws_));
    EXPECT_EQ(RecordMd5(W(ws_ + "main.mhw")), fromPackage);
    // Checks that the compared digest is a real one, since two empty results would also be equal.
    EXPECT_EQ(fromPackage.size(), 32u);
}

// Found bad only after some of its files were unpacked: the record that
// plays from WorkSpace must not pay for it.
std::string DamagedMidway(const std::string& zip)
{
    std::string bytes = zip;
    // This is the first occurrence of the name, which in a zip is the local header written before
    // the entry's data.
    const std::size_t second = bytes.find("settings.ini");
    // Past the name and the encryption header, into the compressed data.
    for (std::size_t i = second + 30; i < second + 40; ++i)
        bytes[i] = static_cast<char>(~bytes[i]);
    // Flipping all bits of ten bytes leaves the first entry intact, so main.mhw can still be
    // extracted before the fault is met.
    return Disguised(bytes);
}

TEST_F(RecordsTest, UnreadablePackageLeavesWorkSpaceAsItWas)
{
    const std::string good = Disguised(MakeZip({{"main.mhw", "the record"}}, kPassword));
    struct Case {
        const char* what;
        std::string bytes;
        bool opened;
        std::int64_t extracted;
    };
    // "wrong password" opens but extracts nothing. Files that are not zips, are cut short or are
    // empty do not open at all. The last two cases extract one entry yet must still leave
    // WorkSpace as it was, because the package fails partway or holds no main.mhw.
    const Case cases[] = {
        {"wrong password", Disguised(MakeZip({{"main.mhw", "the record"}}, "another")), true, 0},
        {"not a zip", "XYthis is no archive at all", false, 0},
        {"cut short", good.substr(0, good.size() / 2), false, 0},
        {"empty file", "", false, 0},
        {"damaged after the record",
         DamagedMidway(MakeZip({{"main.mhw", RecordBytes(3000)}, {"settings.ini", RecordBytes(3000)}},
                               kPassword)),
         true, 1},
        {"no record inside", Disguised(MakeZip({{"settings.ini", "[RecordInfo]"}}, kPassword)), true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LeaveEarlierRecord();
        WriteFileBytes(root_ + "fight.dmhw", c.bytes);

        const PackageResult result = PreparePackage(W(root_ + "fight.dmhw"), W(ws_));

        EXPECT_EQ(result.opened, c.opened);
        EXPECT_FALSE(result.holdsRecord);
        EXPECT_EQ(result.extracted, c.extracted);
        // The package is only read, even on failure.
        EXPECT_EQ(ReadFileBytes(root_ + "fight.dmhw"), c.bytes);
        ExpectEarlierRecord();
        EXPECT_EQ(Listing(root_), (std::vector<std::string>{"WorkSpace\\", "fight.dmhw"}));
    }
    // A missing package reports that it was not opened and changes nothing.
    EXPECT_FALSE(PreparePackage(W(root_ + "missing.dmhw"), W(ws_)).opened);
    ExpectEarlierRecord();
}

TEST_F(RecordsTest, PackagePastALimitLeavesWorkSpaceAsItWas)
{
    std::vector<testsupport::ZipEntry> many;
    // Twelve one-byte entries exceed the entry limit of 10 set below.
    for (int i = 0; i < 12; ++i)
        many.push_back({"part" + std::to_string(i) + ".txt", "x"});
    struct Case {
        const char* what;
        std::vector<testsupport::ZipEntry> entries;
        bool overLimit;
    };
    const Case cases[] = {
        {"too many entries", many, true},
        {"bytes past the limit in the second entry",
         {{"main.mhw", std::string(6000, 'a')}, {"settings.ini", std::string(6000, 'b')}}, true},
        {"exactly the limit", {{"main.mhw", std::string(5000, 'a')}, {"b", std::string(5000, 'b')}},
         false},
        {"exactly the entries", std::vector<testsupport::ZipEntry>(many.begin(), many.begin() + 10),
         false},
    };
    PackageLimits limits;
    limits.entries = 10;
    limits.bytes = 10000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LeaveEarlierRecord();
        WriteFileBytes(root_ + "fight.dmhw", Disguised(MakeZip(c.entries, kPassword)));
        const PackageResult result = PreparePackage(W(root_ + "fight.dmhw"), W(ws_), limits);
        EXPECT_EQ(result.overLimit, c.overLimit);
        // A record is held only within the limits and only when main.mhw is among the entries,
        // which here means it is the first entry; the part*.txt cases hold none.
        EXPECT_EQ(result.holdsRecord, !c.overLimit && c.entries[0].name == "main.mhw");
        if (c.overLimit) {
            ExpectEarlierRecord();
            EXPECT_EQ(Listing(root_), (std::vector<std::string>{"WorkSpace\\", "fight.dmhw"}));
            // Going over the limit reports no extracted entries, even when the limit is crossed
            // only in the second entry.
            EXPECT_EQ(result.extracted, 0);
        } else {
            EXPECT_EQ(result.extracted, static_cast<std::int64_t>(c.entries.size()));
        }
    }
}

TEST_F(RecordsTest, AFolderNamedLikeTheRecordNeverBlocksTheNextOne)
{
    // Left by an older player that unpacked such a package straight into
    // WorkSpace: main.mhw as a folder holding a read-only file.
    auto leaveTrap = [this] {
        CreateDirectoryA((ws_ + "main.mhw").c_str(), nullptr);
        CreateDirectoryA((ws_ + "main.mhw\\inner").c_str(), nullptr);
        WriteFileBytes(ws_ + "main.mhw\\inner\\x.txt", "x");
        SetFileAttributesA((ws_ + "main.mhw\\inner\\x.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        SetFileAttributesA((ws_ + "main.mhw\\inner").c_str(), FILE_ATTRIBUTE_READONLY);
    };
    leaveTrap();

    WriteFileBytes(root_ + "plain.mhw", "plain record");
    EXPECT_TRUE(PreparePlainRecord(W(root_ + "plain.mhw"), W(ws_)));
    EXPECT_EQ(ReadFileBytes(ws_ + "main.mhw"), "plain record");

    // Removes the plain main.mhw file so that leaveTrap can create the folder of that name again.
    DeleteFileA((ws_ + "main.mhw").c_str());
    leaveTrap();
    WriteFileBytes(root_ + "good.dmhw", Disguised(MakeZip({{"main.mhw", "packed record"}}, kPassword)));
    EXPECT_EQ(PreparePackage(W(root_ + "good.dmhw"), W(ws_)).extracted, 1);
    EXPECT_EQ(ReadFileBytes(ws_ + "main.mhw"), "packed record");
    // The folder of that name, including its read-only contents, is replaced by the packed record
    // file.
    EXPECT_EQ(Listing(ws_), std::vector<std::string>{"main.mhw"});
}

TEST_F(RecordsTest, RecordsPastMaxPathAreFoundCopiedAndUnpacked)
{
    // A folder chain whose record paths pass MAX_PATH, with Chinese names.
    std::string deep = root_;
    // Segments are added until the narrow path passes MAX_PATH + 20 bytes. Each folder is created
    // through ExtendedWidePath, and the path length is shown if a creation fails.
    while (deep.size() < MAX_PATH + 20) {
        deep += "很长的录像文件夹名字-long-folder-name\\";
        ASSERT_TRUE(CreateDirectoryW(ExtendedWidePath(W(deep)).c_str(), nullptr)) << deep.size();
    }
    // The files are written through ExtendedWidePath as well. ASSERT inside this lambda only ends
    // the lambda, not the test.
    auto write = [](const std::string& path, const std::string& bytes) {
        wingui::UniqueHandle f(CreateFileW(ExtendedWidePath(W(path)).c_str(), GENERIC_WRITE, 0, nullptr,
                                           CREATE_ALWAYS, 0, nullptr));
        DWORD n = 0;
        ASSERT_TRUE(f && WriteFile(f.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
    };
    write(deep + "对战.mhw", "deep record");
    write(deep + "对战.dmhw", Disguised(MakeZip({{"main.mhw", "deep package"}}, kPassword)));

    EXPECT_TRUE(RecordFileExists(W(deep + "对战.mhw")));
    EXPECT_FALSE(RecordFileExists(W(deep + "不在.mhw")));
    // A folder is not a record file, even though it exists.
    EXPECT_FALSE(RecordFileExists(W(deep)));
    EXPECT_TRUE(PreparePlainRecord(W(deep + "对战.mhw"), W(ws_)));
    EXPECT_EQ(ReadFileBytes(ws_ + "main.mhw"), "deep record");
    EXPECT_EQ(PreparePackage(W(deep + "对战.dmhw"), W(ws_)).extracted, 1);
    EXPECT_EQ(ReadFileBytes(ws_ + "main.mhw"), "deep package");
    EmptyWorkSpace(W(root_));  // the deep chain is more than the tests' own clean-up can reach
}

TEST(EntryNameTest, OnlyNamesThatStayInsideWorkSpaceAreSafe)
{
    // Dots count only as a whole path component: "..a", "a.." and "a/..b/c" are ordinary names.
    // "console.txt" and "com10" are not reserved device names.
    const char* safe[] = {"main.mhw", "sub/a.txt", "sub\\a.txt", "dir/", "./a", "..a",
                          "a..", "a/..b/c", "console.txt", "com10", "说明.txt",
                          // 0x81 0x5C 0x2E 0x2E: one character and two dots, a single name
                          "乗.."};
    for (const char* name : safe)
        EXPECT_TRUE(IsSafeEntryName(W(name))) << name;

    // Refused: empty names, names with an empty or ".." component ("x/..", "a/../b"), components
    // with dots or spaces such as "..." and ".. ", absolute, UNC and drive-relative paths, a ':'
    // stream suffix, and reserved device names with or without an extension, in any case.
    const char* unsafe[] = {"", "/", "./", "//", "..", "../x", "..\\x", "a/../b", "a\\..\\..\\x",
                            "x/..", ".../x", ".. /x", "/abs", "\\abs", "\\\\server\\share\\x",
                            "C:x", "C:/x", "C:\\x", "main.mhw:stream", "CON", "nul.txt",
                            "sub/com1", "LPT9.ini", "乗/../x"};
    for (const char* name : unsafe)
        EXPECT_FALSE(IsSafeEntryName(W(name))) << name;
}

TEST_F(RecordsTest, PackageEntryLeavingWorkSpaceIsRefusedAndEndsExtraction)
{
    const char* const probe = "sunvale_escape_probe.txt";
    // Every name aims outside WorkSpace: "../" and "sub/../../" reach root_, and the rest reach a
    // drive root or the current folder of drive C.
    const std::string names[] = {
        std::string("../") + probe,          std::string("..\\") + probe,
        std::string("sub/../../") + probe,   std::string("/") + probe,
        std::string("\\") + probe,           std::string("C:/") + probe,
        std::string("C:") + probe,
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        WriteFileBytes(root_ + "fight.dmhw",
                       Disguised(MakeZip({{"main.mhw", "the record"},
                                          {name, "escaped"},
                                          {"after.txt", "after"}},
                                         kPassword)));

        const PackageResult result = PreparePackage(W(root_ + "fight.dmhw"), W(ws_));

        // Only main.mhw is extracted before the refused entry; after.txt is never reached.
        EXPECT_EQ(result.extracted, 1);
        EXPECT_TRUE(result.stoppedOnFailure);
        // WorkSpace ends empty, so the entry extracted before the refusal is not kept, and the
        // root listing shows nothing escaped into root_.
        EXPECT_EQ(Listing(ws_), std::vector<std::string>{});
        EXPECT_EQ(Listing(root_), (std::vector<std::string>{"WorkSpace\\", "fight.dmhw"}));
        char full[MAX_PATH];
        // Covers the targets outside root_: the root of the current drive, the current folder on
        // C: and the root of C:.
        for (const std::string& where : {std::string("\\") + probe, std::string("C:") + probe,
                                         std::string("C:\\") + probe}) {
            GetFullPathNameA(where.c_str(), MAX_PATH, full, nullptr);
            EXPECT_FALSE(Exists(full)) << full;
        }
    }
}

}  // namespace
