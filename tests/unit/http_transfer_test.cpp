#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "player/net/http_transfer.h"
#include "tests/support/files.h"

using namespace sunvale;

namespace {

TEST(UrlEncodeUtf8, FormEncodesTheUtf8Bytes) {
    struct Case {
        const char* ansi;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"AZaz09", "AZaz09"},
        {"a b  c", "a+b++c"},
        {"-", "%2D"},
        {"Kai:hi!", "Kai%3Ahi%21"},
        {"~._*/&=+%", "%7E%2E%5F%2A%2F%26%3D%2B%25"},
        {"\t\n", "%09%0A"},
        // Two GBK characters become three UTF-8 bytes each, every byte >= 0x80
        // escaped with upper-case digits, high nibble first.
        {"中文", "%E4%B8%AD%E6%96%87"},
        {"好 ok", "%E5%A5%BD+ok"},
    };
    for (const Case& c : cases) EXPECT_EQ(UrlEncodeUtf8(c.ansi), c.encoded) << c.ansi;
}

TEST(TextConversion, GbkAndUtf8RoundTrip) {
    const std::string gbk = "评论 a:1";
    const std::string utf8 = "\xE8\xAF\x84\xE8\xAE\xBA a:1";
    EXPECT_EQ(AnsiToUtf8(gbk), utf8);
    EXPECT_EQ(Utf8ToAnsi(utf8), gbk);
    EXPECT_EQ(AnsiToUtf8(""), "");
    EXPECT_EQ(Utf8ToAnsi(""), "");
}

TEST(MemorySink, RefusesMoreThanItsLimitWhateverWasAnnounced) {
    MemorySink announcedTooMuch(10);
    EXPECT_FALSE(announcedTooMuch.Begin(200, 11));

    MemorySink exact(10);
    ASSERT_TRUE(exact.Begin(200, 10));
    EXPECT_TRUE(exact.Write("123456", 6));
    EXPECT_TRUE(exact.Write("7890", 4));
    EXPECT_FALSE(exact.Write("x", 1));
    exact.End(true);
    EXPECT_EQ(exact.Body(), "1234567890");
    EXPECT_TRUE(exact.Complete());

    // A server that announces nothing, or too little, is still held to the limit.
    for (int64_t announced : {int64_t(-1), int64_t(4)}) {
        MemorySink sink(10);
        ASSERT_TRUE(sink.Begin(200, announced));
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
        dir_ = std::string(temp) + "下载 sink " + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(dir_.c_str(), nullptr);
        path_ = dir_ + "录像.mhw";
        ASSERT_TRUE(testsupport::WriteFileBytes(path_, "old"));
    }
    void TearDown() override { testsupport::RemoveTree(dir_); }
    std::string dir_, path_;
};

TEST_F(FileSinkTest, ReplacesTheFileOnlyWithACompleteOkBody) {
    struct Case {
        const char* name;
        int status;
        bool complete;
        bool ended;  // End called; otherwise the sink is dropped mid-body
        bool replaced;
    } cases[] = {
        {"complete 200", 200, true, true, true},
        {"cut 200", 200, false, true, false},
        {"dropped mid-body", 200, false, false, false},
        {"404", 404, true, true, false},
        {"500", 500, true, true, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(testsupport::WriteFileBytes(path_, "old"));
        {
            auto sink = std::make_unique<FileSink>(path_);
            if (sink->Begin(c.status, 8)) {
                EXPECT_TRUE(sink->Write("new ", 4)) << c.name;
                EXPECT_TRUE(sink->Write("body", 4)) << c.name;
            }
            if (c.ended) sink->End(c.complete);
            EXPECT_EQ(sink->Committed(), c.replaced) << c.name;
        }
        EXPECT_EQ(testsupport::ReadFileBytes(path_), c.replaced ? "new body" : "old") << c.name;
        EXPECT_FALSE(testsupport::FileExists(path_ + ".part")) << c.name;
    }
}

}  // namespace
