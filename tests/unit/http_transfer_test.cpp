/*
 * Unit tests for the player's HTTP download pieces: form-encoding text as UTF-8, ANSI/UTF-8
 * conversion, and the two sinks that receive a reply. A sink takes a reply head in Begin, then
 * body chunks in Write, then End with whether the body arrived whole. FileSink writes to the
 * target path plus ".part" and hands that file to a check callback. The target keeps its old bytes
 * unless the sink commits. The content checks DecodesAsMp3 and LooksLikeRecord decide what a
 * downloaded file may be kept as.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "player/audio/sound_cache.h"
#include "player/net/http_transfer.h"
#include "player/records/record_download.h"
#include "tests/support/files.h"
#include "wingui/text.h"

using namespace sunvale;

namespace {

// Only status and announced length are set. A length of -1 stands for a server that announces
// none.
ReplyHead Head(int status, int64_t length) {
    ReplyHead head;
    head.statusCode = status;
    head.contentLength = length;
    return head;
}

TEST(UrlEncodeUtf8, FormEncodesTheUtf8Bytes) {
    struct Case {
        const wchar_t* text;
        const char* encoded;
    } cases[] = {
        {L"", ""},
        {L"AZaz09", "AZaz09"},
        {L"a b  c", "a+b++c"},
        {L"-", "%2D"},
        {L"Kai:hi!", "Kai%3Ahi%21"},
        {L"~._*/&=+%", "%7E%2E%5F%2A%2F%26%3D%2B%25"},
        {L"\t\n", "%09%0A"},
        // Two Chinese characters become three UTF-8 bytes each, every byte >=
        // 0x80 escaped with upper-case digits, high nibble first.
        {L"中文", "%E4%B8%AD%E6%96%87"},
        {L"好 ok", "%E5%A5%BD+ok"},
        // Beyond the BMP: one character, four bytes.
        {L"\U0001F600", "%F0%9F%98%80"},
    };
    // Letters and digits pass through and a space becomes '+'. Every other UTF-8 byte is escaped,
    // including '-', '.', '_', '~' and '*'; for example ':' is byte 0x3A, giving "%3A".
    for (const Case& c : cases) EXPECT_EQ(UrlEncodeUtf8(c.text), c.encoded) << c.encoded;
}

TEST(TextConversion, GbkAndUtf8RoundTrip) {
    // The test expects the system ANSI code page to be GBK, as its name says.
    const std::string gbk = "评论 a:1";
    const std::string utf8 = "\xE8\xAF\x84\xE8\xAE\xBA a:1";
    EXPECT_EQ(AnsiToUtf8(gbk), utf8);
    EXPECT_EQ(Utf8ToAnsi(utf8), gbk);
    EXPECT_EQ(AnsiToUtf8(""), "");
    EXPECT_EQ(Utf8ToAnsi(""), "");
}

// Begin refuses an announced length above the limit. Writes are counted against the limit whatever
// was announced, so 6 + 4 bytes fill a 10-byte limit exactly and one more byte is refused.
TEST(MemorySink, RefusesMoreThanItsLimitWhateverWasAnnounced) {
    MemorySink announcedTooMuch(10);
    EXPECT_FALSE(announcedTooMuch.Begin(Head(200, 11)));

    MemorySink exact(10);
    ASSERT_TRUE(exact.Begin(Head(200, 10)));
    EXPECT_TRUE(exact.Write("123456", 6));
    EXPECT_TRUE(exact.Write("7890", 4));
    EXPECT_FALSE(exact.Write("x", 1));
    exact.End(true);
    EXPECT_EQ(exact.Body(), "1234567890");
    EXPECT_TRUE(exact.Complete());

    // A server that announces nothing, or too little, is still held to the limit.
    for (int64_t announced : {int64_t(-1), int64_t(4)}) {
        MemorySink sink(10);
        ASSERT_TRUE(sink.Begin(Head(200, announced)));
        EXPECT_TRUE(sink.Write("1234567890", 10));
        EXPECT_FALSE(sink.Write("1", 1));
        EXPECT_EQ(sink.Body().size(), 10u);
    }
    EXPECT_EQ(MemorySink::kDefaultLimit, 16u * 1024 * 1024);
}

class FileSinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // The folder name holds non-ASCII characters and a space, so the sink is tested on such
        // paths. The process id keeps concurrent runs apart.
        dir_ = std::string(temp) + "下载 sink " + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(dir_.c_str(), nullptr);
        path_ = dir_ + "录像.mhw";
        std::u16string wide = wingui::AnsiToWide(path_);
        // The UTF-16 units are copied one by one into std::wstring, whose wchar_t is also 16-bit
        // on Windows.
        widePath_.assign(wide.begin(), wide.end());
        ASSERT_TRUE(testsupport::WriteFileBytes(path_, "old"));
    }
    void TearDown() override { testsupport::RemoveTree(dir_); }
    std::string dir_, path_;
    std::wstring widePath_;
};

TEST_F(FileSinkTest, ReplacesTheFileOnlyWithACompleteOkBody) {
    struct Case {
        const char* name;
        int status;
        int64_t announced;
        uint64_t limit;
        bool complete;
        bool ended;  // End called; otherwise the sink is dropped mid-body
        bool accepted;  // what the check says of the body
        bool replaced;
        bool tooLarge;
    } cases[] = {
        {"complete 200", 200, 8, 8, true, true, true, true, false},
        {"cut 200", 200, 8, 8, false, true, true, false, false},
        {"dropped mid-body", 200, 8, 8, false, false, true, false, false},
        {"404", 404, 8, 8, true, true, true, false, false},
        {"500", 500, 8, 8, true, true, true, false, false},
        {"refused by the check", 200, 8, 8, true, true, false, false, false},
        {"announced over the limit", 200, 9, 8, true, true, true, false, true},
        {"found over the limit", 200, -1, 7, true, true, true, false, true},
    };
    // Each case reseeds "old". The sink lives in its own scope so it is destroyed before the file
    // is read, which is when "dropped mid-body" must leave the target alone.
    for (const Case& c : cases) {
        ASSERT_TRUE(testsupport::WriteFileBytes(path_, "old"));
        {
            std::wstring checked;
            auto sink = std::make_unique<FileSink>(widePath_, c.limit,
                                                   [&](const std::wstring& part, const ReplyHead& head) {
                                                       checked = part;
                                                       EXPECT_EQ(head.contentType, L"audio/mpeg");
                                                       return c.accepted;
                                                   });
            ReplyHead head = Head(c.status, c.announced);
            head.contentType = L"audio/mpeg";
            // "body" is written only if Begin and the first write succeed. With limit 7, "new " (4
            // bytes) passes and "body" would make 8, so TooLarge is set. An announced 9 over a
            // limit of 8 fails already in Begin.
            if (sink->Begin(head) && sink->Write("new ", 4)) sink->Write("body", 4);
            if (c.ended) sink->End(c.complete);
            EXPECT_EQ(sink->Committed(), c.replaced) << c.name;
            EXPECT_EQ(sink->TooLarge(), c.tooLarge) << c.name;
            EXPECT_EQ(sink->Refused(), !c.accepted) << c.name;
            if (!c.accepted) {
                EXPECT_EQ(checked, widePath_ + L".part") << c.name;
            }
        }
        // No case may leave the ".part" file behind, whether the sink committed or not.
        EXPECT_EQ(testsupport::ReadFileBytes(path_), c.replaced ? "new body" : "old") << c.name;
        EXPECT_FALSE(testsupport::FileExists(path_ + ".part")) << c.name;
    }
}

// A silent MPEG-1 layer III frame (128 kbit/s, 44.1 kHz, stereo): its header
// and 413 zero bytes of side information and main data.
std::string SilentFrames(int frames) {
    std::string frame(417, '\0');
    frame.replace(0, 4, "\xFF\xFB\x90\x44");
    std::string out;
    for (int i = 0; i < frames; ++i) out += frame;
    return out;
}

TEST_F(FileSinkTest, WhatIsCachedIsCheckedFirst) {
    // Per the case names, this 22-byte end record describes an archive with no entries.
    std::string zipEnd("PK\x05\x06", 4);
    zipEnd.append(18, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        const wchar_t* contentType;
        bool sound, record, package;
    } cases[] = {
        {"MP3 frames", SilentFrames(20), L"audio/mpeg", true, true, false},
        {"HTML page", "<!DOCTYPE html><html><body>busy</body></html>", L"", false, false, false},
        {"HTML after a byte-order mark and blanks", "\xEF\xBB\xBF \r\n\t<html>", L"", false, false, false},
        {"XML error", "<?xml version=\"1.0\"?><Error/>", L"application/xml", false, false, false},
        {"labelled HTML", "opaque bytes", L"Text/HTML; charset=gbk", false, false, false},
        {"opaque bytes", "opaque bytes", L"application/octet-stream", false, true, false},
        {"empty", "", L"", false, false, false},
        {"an empty archive", zipEnd, L"", false, true, true},
        {"an archive's end with a directory beyond it", std::string("PK\x05\x06", 4) + std::string(8, '\0') +
                                                            std::string("\x10\0\0\0\x10\0\0\0", 8) + "\0\0",
         L"", false, true, false},
    };
    // Each file is judged three ways: as sound, as a record, and as a package. HTML or XML markup,
    // an HTML content type in any letter case, or an empty file fail the record check. Opaque
    // bytes and an archive end pointing past its own data pass as records but not as packages.
    for (const Case& c : cases) {
        ASSERT_TRUE(testsupport::WriteFileBytes(path_, c.bytes));
        EXPECT_EQ(DecodesAsMp3(widePath_), c.sound) << c.name;
        EXPECT_EQ(LooksLikeRecord(widePath_, false, c.contentType), c.record) << c.name;
        EXPECT_EQ(LooksLikeRecord(widePath_, true, c.contentType), c.package) << c.name;
    }
}

}  // namespace
