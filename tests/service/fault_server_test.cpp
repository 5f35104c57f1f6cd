// The fault server does exactly the harm its URL names, no more: the player's
// download tests rely on each reply being what it says.
#include <gtest/gtest.h>

#include <future>
#include <iterator>

#include "tests/service/http_exchange.h"
#include "tests/service/service_process.h"

using namespace servicetest;

namespace {

std::string Pattern(size_t from, size_t count) {
    std::string out;
    for (size_t i = from; i < from + count; ++i) out += static_cast<char>('a' + i % 26);
    return out;
}

class FaultServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.Start()); }

    TempDir dir_;
    ServiceProcess server_{SUNVALE_FAULT_SERVER_BINARY, dir_.path(), {}, false};
};

TEST_F(FaultServerTest, RepliesAsItsPathSays) {
    struct Case {
        const char* target;
        int status;
        const char* length;  // nullptr: no Content-Length header
        std::string body;
    } cases[] = {
        {"/bytes/30000", 200, "30000", Pattern(0, 30000)},
        {"/bytes/0", 200, "0", ""},
        {"/status/404", 404, "11", "status 404\n"},
        {"/status/500", 500, "11", "status 500\n"},
        {"/cut/1000/300", 200, "1000", Pattern(0, 300)},
        {"/cut/1099511627776/8192", 200, "1099511627776", Pattern(0, 8192)},
        {"/nolength/20000", 200, nullptr, Pattern(0, 20000)},
        {"/slow/30/40", 200, "30", Pattern(0, 30)},
        {"/slow-nolength/30/40", 200, nullptr, Pattern(0, 30)},
        {"/elsewhere", 404, "10", "not found\n"},
    };
    for (const Case& c : cases) {
        HttpReply reply = Get(server_.port(), c.target);
        EXPECT_EQ(c.status, reply.status) << c.target;
        EXPECT_EQ(c.length != nullptr, reply.headers.count("content-length") == 1) << c.target;
        if (c.length) {
            EXPECT_EQ(c.length, reply.headers["content-length"]) << c.target;
        }
        EXPECT_EQ(c.body, reply.body) << c.target;
    }
    std::vector<std::string> lines = server_.RequestLines();
    ASSERT_EQ(std::size(cases), lines.size());
    EXPECT_EQ("GET /bytes/30000 HTTP/1.1", lines[0]);
}

TEST_F(FaultServerTest, SilentAndStalledRepliesHoldUntilTheServerStops) {
    auto silent = std::async(std::launch::async, [this] { return Get(server_.port(), "/silent"); });
    auto stalled = std::async(std::launch::async, [this] { return Get(server_.port(), "/stall/5000/100"); });
    // Both requests are in before the stop, so both were held, not refused.
    ASSERT_TRUE(WaitFor([this] { return server_.RequestLines().size() == 2; }, 30000));
    EXPECT_EQ(std::future_status::timeout, silent.wait_for(std::chrono::milliseconds(300)));
    EXPECT_EQ(0, server_.Stop());
    EXPECT_EQ(0, silent.get().status);
    HttpReply reply = stalled.get();
    EXPECT_EQ(200, reply.status);
    EXPECT_EQ("5000", reply.headers["content-length"]);
    EXPECT_EQ(Pattern(0, 100), reply.body);
}

}  // namespace
