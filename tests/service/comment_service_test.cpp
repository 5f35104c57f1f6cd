// The comment service as the player and the other programs meet it: the real
// program on loopback, spoken to with raw request lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include "tests/service/http_exchange.h"
#include "tests/service/service_process.h"
#include "tests/service/test_database.h"

using namespace servicetest;

namespace {

using Comments = std::vector<std::map<std::string, std::string>>;

const std::string kMd5 = "0123456789abcdef0123456789abcdef";

std::string PostTarget(const std::string& md5, const std::string& round,
                       const std::string& second, const std::string& text) {
    return "/recplayer/comment.php?action=postcomment&&md5=" + md5 + "&&round=" + round +
           "&&second=" + second + "&&text=" + text;
}

std::string FetchTarget(const std::string& md5, const std::string& round) {
    return "/recplayer/comment.php?action=getcomments&&md5=" + md5 + "&&round=" + round;
}

// Every byte as "%XX", as the player sends bytes that are not letters or digits.
std::string Escaped(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    return out;
}

std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Every case runs against each store: the player must not tell them apart.
class CommentServiceTest : public ::testing::TestWithParam<Store> {
protected:
    void SetUp() override {
        if (!db_.Available()) GTEST_SKIP() << "no PostgreSQL in this run: run the tests through ctest";
        Restart({});
    }

    // (Re)starts the service on the test's database with the fixture's
    // options and `extra` after them. Posts are not limited unless a test
    // says so: the tests post far more than a viewer would.
    void Restart(std::vector<std::string> extra) {
        if (service_) service_->Stop();
        std::vector<std::string> args = {"--db", db_.Db(), "--posts-per-minute", "0",
                                         "--submit-url", "https://example.org/submit?a=\"b\""};
        args.insert(args.end(), extra.begin(), extra.end());
        service_ = std::make_unique<ServiceProcess>(SUNVALE_COMMENT_SERVICE_BINARY, dir_.path(), args);
        ASSERT_TRUE(service_->Start());
    }

    Comments Fetch(const std::string& md5, int round) {
        HttpReply reply = Get(service_->port(), FetchTarget(md5, std::to_string(round)));
        EXPECT_EQ(200, reply.status);
        Comments comments;
        EXPECT_TRUE(ParseStringObjects(reply.body, comments)) << reply.body;
        return comments;
    }

    int StoredRows() { return std::stoi(db_.Query("SELECT count(*) FROM comments")); }

    TempDir dir_;
    TestDatabase db_{GetParam(), dir_.path()};
    std::unique_ptr<ServiceProcess> service_;
};

TEST_P(CommentServiceTest, RefusesBadPostsAndStoresNone) {
    const std::string text = "ok";
    struct Case {
        const char* what;
        std::string target;
    } cases[] = {
        {"md5 too short", PostTarget(kMd5.substr(1), "1", "1", text)},
        {"md5 too long", PostTarget(kMd5 + "0", "1", "1", text)},
        {"md5 not hex", PostTarget("g" + kMd5.substr(1), "1", "1", text)},
        {"md5 missing", "/recplayer/comment.php?action=postcomment&&round=1&&second=1&&text=ok"},
        {"round negative", PostTarget(kMd5, "-1", "1", text)},
        {"round too big", PostTarget(kMd5, "10000", "1", text)},
        {"round not a number", PostTarget(kMd5, "1a", "1", text)},
        {"round empty", PostTarget(kMd5, "", "1", text)},
        {"round overflowing", PostTarget(kMd5, "4294967297", "1", text)},
        {"second too big", PostTarget(kMd5, "1", "3600", text)},
        {"second negative", PostTarget(kMd5, "1", "-1", text)},
        {"second missing", "/recplayer/comment.php?action=postcomment&&md5=" + kMd5 + "&&round=1&&text=ok"},
        {"text empty", PostTarget(kMd5, "1", "1", "")},
        {"text missing", "/recplayer/comment.php?action=postcomment&&md5=" + kMd5 + "&&round=1&&second=1"},
        {"text over 256 bytes", PostTarget(kMd5, "1", "1", std::string(257, 'a'))},
        {"text over 256 bytes of Chinese", PostTarget(kMd5, "1", "1", Escaped(Repeat("\xE4\xBD\xA0", 86)))},
        {"text a lone byte", PostTarget(kMd5, "1", "1", "%FF")},
        {"text a cut sequence", PostTarget(kMd5, "1", "1", "%E4%BD")},
        {"text overlong", PostTarget(kMd5, "1", "1", "%C0%AF")},
        {"text a surrogate", PostTarget(kMd5, "1", "1", "%ED%A0%80")},
        {"text a GBK byte pair", PostTarget(kMd5, "1", "1", "%C4%E3")},
        {"text a zero byte", PostTarget(kMd5, "1", "1", "a%00b")},
        {"text a bad escape", PostTarget(kMd5, "1", "1", "a%ZZ")},
        {"text a cut escape", PostTarget(kMd5, "1", "1", "a%4")},
        {"text given twice", PostTarget(kMd5, "1", "1", "a") + "&&text=b"},
        {"unknown action", "/recplayer/comment.php?action=delete&&md5=" + kMd5 + "&&round=1"},
        {"no action", "/recplayer/comment.php?md5=" + kMd5 + "&&round=1"},
    };
    for (const Case& c : cases) {
        HttpReply reply = Get(service_->port(), c.target);
        EXPECT_EQ(400, reply.status) << c.what;
    }
    EXPECT_EQ(0, StoredRows());
    EXPECT_EQ(Comments(), Fetch(kMd5, 1));
    for (const char* target : {"/recplayer/comment.php?action=getcomments&&md5=abc&&round=1",
                               "/recplayer/comment.php?action=getcomments&&round=1",
                               "/recplayer/comment.php?action=getcomments&&md5=0123456789abcdef0123456789abcdef&&round=x"}) {
        EXPECT_EQ(400, Get(service_->port(), target).status) << target;
    }
}

TEST_P(CommentServiceTest, AcceptsTheLimits) {
    std::string chinese = Repeat("\xE4\xBD\xA0", 85);  // 255 bytes
    struct Case {
        const char* round;
        const char* second;
        std::string text;
    } cases[] = {
        {"0", "0", "a"},
        {"9999", "3599", std::string(256, 'z')},
        {"7", "12", chinese + "!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(200, Get(service_->port(), PostTarget(kMd5, c.round, c.second, Escaped(c.text))).status)
            << c.round;
    EXPECT_EQ((Comments{{{"text", "a"}, {"second", "0"}, {"round", "0"}}}), Fetch(kMd5, 0));
    EXPECT_EQ((Comments{{{"text", std::string(256, 'z')}, {"second", "3599"}, {"round", "9999"}}}),
              Fetch(kMd5, 9999));
    EXPECT_EQ((Comments{{{"text", chinese + "!"}, {"second", "12"}, {"round", "7"}}}), Fetch(kMd5, 7));
}

TEST_P(CommentServiceTest, PostThenFetchDecodesAsThePlayerEncodes) {
    // "你好 世界-1" as the player sends it: UTF-8, blank as "+", every other byte escaped.
    ASSERT_EQ(200, Get(service_->port(),
                       PostTarget(kMd5, "2", "75", "%E4%BD%A0%E5%A5%BD+%E4%B8%96%E7%95%8C%2D1"))
                       .status);
    // Single "&", lower-case escapes, an upper-case md5 and text kept raw are read the same.
    ASSERT_EQ(200, Get(service_->port(), "/recplayer/comment.php?action=postcomment&md5=" +
                                            std::string("0123456789ABCDEF0123456789ABCDEF") +
                                            "&round=2&second=5&text=%22quoted%22%5c+ok%0a")
                       .status);
    HttpReply reply = Get(service_->port(), FetchTarget(kMd5, "2"));
    EXPECT_EQ(200, reply.status);
    EXPECT_EQ("application/json; charset=utf-8", reply.headers["content-type"]);
    EXPECT_EQ(std::to_string(reply.body.size()), reply.headers["content-length"]);
    // Numbers travel as strings; the text comes back as raw UTF-8.
    EXPECT_EQ("[{\"text\":\"\xE4\xBD\xA0\xE5\xA5\xBD \xE4\xB8\x96\xE7\x95\x8C-1\",\"second\":\"75\",\"round\":\"2\"},"
              "{\"text\":\"\\\"quoted\\\"\\\\ ok\\u000a\",\"second\":\"5\",\"round\":\"2\"}]",
              reply.body);
}

TEST_P(CommentServiceTest, FetchGivesOneRoundOfOneRecordOldestFirst) {
    const std::string other = "ffffffffffffffffffffffffffffffff";
    struct Post {
        std::string md5;
        const char* round;
        const char* second;
        const char* text;
    } posts[] = {
        {kMd5, "3", "30", "first"}, {kMd5, "4", "1", "next+round"}, {kMd5, "3", "5", "second"},
        {other, "3", "7", "other+record"}, {kMd5, "3", "17", "third"},
    };
    for (const Post& p : posts)
        ASSERT_EQ(200, Get(service_->port(), PostTarget(p.md5, p.round, p.second, p.text)).status);
    EXPECT_EQ((Comments{{{"text", "first"}, {"second", "30"}, {"round", "3"}},
                        {{"text", "second"}, {"second", "5"}, {"round", "3"}},
                        {{"text", "third"}, {"second", "17"}, {"round", "3"}}}),
              Fetch(kMd5, 3));
    EXPECT_EQ((Comments{{{"text", "next round"}, {"second", "1"}, {"round", "4"}}}), Fetch(kMd5, 4));
    EXPECT_EQ(Comments(), Fetch(kMd5, 5));
    EXPECT_EQ("[]", Get(service_->port(), FetchTarget(kMd5, "5")).body);
}

TEST_P(CommentServiceTest, KeepsCommentsAcrossRestartsAndCrashes) {
    ASSERT_EQ(200, Get(service_->port(), PostTarget(kMd5, "1", "10", "before+stop")).status);
    EXPECT_EQ(0, service_->Stop());
    EXPECT_NE(0, access(service_->PortFile().c_str(), F_OK));
    ASSERT_TRUE(service_->Start());
    ASSERT_EQ(200, Get(service_->port(), PostTarget(kMd5, "1", "11", "before+crash")).status);
    service_->Kill();
    ASSERT_TRUE(service_->Start());
    // A write-ahead log: readers never wait for a writer, and a crash loses no commit.
    if (GetParam() == Store::Sqlite) {
        EXPECT_EQ("wal", db_.Query("PRAGMA journal_mode"));
    }
    EXPECT_EQ((Comments{{{"text", "before stop"}, {"second", "10"}, {"round", "1"}},
                        {{"text", "before crash"}, {"second", "11"}, {"round", "1"}}}),
              Fetch(kMd5, 1));
}

TEST_P(CommentServiceTest, HoldsEightConcurrentClients) {
    const int kClients = 8, kPosts = 25;
    std::vector<std::thread> clients;
    std::vector<int> failures(kClients, 0);
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (int i = 0; i < kPosts; ++i) {
                std::string round = std::to_string(100 + c);
                if (Get(service_->port(), PostTarget(kMd5, round, std::to_string(i),
                                                    "c" + std::to_string(c) + "n" + std::to_string(i)))
                        .status != 200)
                    ++failures[c];
                // Every client also reads a round the others are writing.
                HttpReply reply = Get(service_->port(), FetchTarget(kMd5, std::to_string(100 + (c + 1) % kClients)));
                Comments comments;
                if (reply.status != 200 || !ParseStringObjects(reply.body, comments)) ++failures[c];
            }
        });
    }
    for (std::thread& t : clients) t.join();
    for (int c = 0; c < kClients; ++c) {
        EXPECT_EQ(0, failures[c]) << "client " << c;
        Comments comments = Fetch(kMd5, 100 + c);
        ASSERT_EQ(static_cast<size_t>(kPosts), comments.size()) << "client " << c;
        for (int i = 0; i < kPosts; ++i)
            EXPECT_EQ("c" + std::to_string(c) + "n" + std::to_string(i), comments[i]["text"]);
    }
    EXPECT_EQ(kClients * kPosts, StoredRows());
}

TEST_P(CommentServiceTest, AnswersTheSettingsDocumentFromTheConfiguredAddressOnly) {
    const std::string expected = "{\"RecPageUrl\":\"http://127.0.0.1:" + std::to_string(service_->port()) +
                                 "/recplayer/index.html\",\"SubmitUrl\":\"https://example.org/submit?a=\\\"b\\\"\"}";
    HttpReply reply = Get(service_->port(), "/recplayer/settings.txt");
    EXPECT_EQ(200, reply.status);
    EXPECT_EQ(expected, reply.body);
    // Whatever Host a client names, players are never sent elsewhere.
    for (const char* host : {"Host: evil.example", "Host: evil.example:80", "Host: 127.0.0.1:1"})
        EXPECT_EQ(expected, Request(service_->port(), "GET", "/recplayer/settings.txt", {host}).body) << host;

    Restart({"--public-url", "https://comments.example.org/"});
    EXPECT_EQ("{\"RecPageUrl\":\"https://comments.example.org/recplayer/index.html\",\"SubmitUrl\":"
              "\"https://example.org/submit?a=\\\"b\\\"\"}",
              Get(service_->port(), "/recplayer/settings.txt").body);
}

TEST_P(CommentServiceTest, LogsEachRequestLineAsSent) {
    std::string post = PostTarget(kMd5, "2", "75", "%E4%BD%A0+a%2D");
    Get(service_->port(), post);
    Get(service_->port(), "/recplayer/settings.txt");
    EXPECT_EQ((std::vector<std::string>{"GET " + post + " HTTP/1.1",
                                        "GET /recplayer/settings.txt HTTP/1.1"}),
              service_->RequestLines());
}

TEST_P(CommentServiceTest, ServesFilesUnderTheRootOnly) {
    std::string root = service_->Root();
    std::string sounds = root + "/sunvale/TarvoReelmax/sounds/01";
    ASSERT_EQ(0, std::system(("mkdir -p '" + sounds + "' '" + root + "/recplayer'").c_str()));
    std::string mp3("ID3\0\x01\xff\xfe", 7);
    mp3 += std::string(100000, 'x');
    std::ofstream(sounds + "/" + kMd5 + "-1.mp3", std::ios::binary) << mp3;
    std::ofstream(root + "/recplayer/index.html") << "<html>records</html>";
    std::string outside = dir_.path() + "/secret.txt";
    std::ofstream(outside) << "secret";
    ASSERT_EQ(0, symlink(outside.c_str(), (root + "/leak.txt").c_str()));
    ASSERT_EQ(0, symlink((root + "/recplayer/index.html").c_str(), (root + "/alias.html").c_str()));
    ASSERT_EQ(0, symlink(dir_.path().c_str(), (root + "/up").c_str()));

    HttpReply mp3Reply = Get(service_->port(), "/sunvale/TarvoReelmax/sounds/01/" + kMd5 + "-1.mp3");
    EXPECT_EQ(200, mp3Reply.status);
    EXPECT_EQ(mp3, mp3Reply.body);
    EXPECT_EQ(std::to_string(mp3.size()), mp3Reply.headers["content-length"]);
    EXPECT_EQ("audio/mpeg", mp3Reply.headers["content-type"]);
    EXPECT_EQ("<html>records</html>", Get(service_->port(), "/alias.html").body);

    struct Case {
        const char* target;
        int status;
    } cases[] = {
        {"/recplayer/index.html", 200},
        {"/recplayer/./index.html", 200},
        {"/../secret.txt", 403},
        {"/recplayer/../../secret.txt", 403},
        {"/%2e%2e/secret.txt", 403},
        {"/recplayer/%2E%2E/%2E%2E/secret.txt", 403},
        {"/..%2fsecret.txt", 403},
        {"/recplayer/..%5c..%5csecret.txt", 403},
        {"/leak.txt", 403},
        {"/up/secret.txt", 403},
        {"/missing.txt", 404},
        {"/recplayer", 404},
        {"/recplayer/comment.php", 400},
    };
    for (const Case& c : cases) {
        HttpReply reply = Get(service_->port(), c.target);
        EXPECT_EQ(c.status, reply.status) << c.target;
        EXPECT_EQ(std::string::npos, reply.body.find("secret")) << c.target;
    }
}

TEST_P(CommentServiceTest, AnswersTheNewestCommentsOfAFloodedRoundInPostingOrder) {
    EXPECT_EQ(Comments(), Fetch(kMd5, 8));
    // 60 000 comments of 256 bytes, written by another client of the
    // database while the service runs: whole, the reply would pass the
    // 16 MiB the player reads and the round would show nothing at all.
    std::string flood = GetParam() == Store::Sqlite
        ? "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 59999)"
          " INSERT INTO comments (md5, round, second, text, posted_at, address)"
          " SELECT '" + kMd5 + "', 8, i % 3600, printf('%05d', i) || substr(hex(zeroblob(126)), 1, 251), 0, ''"
          " FROM n"
        : "INSERT INTO comments (md5, round, second, text, posted_at, address)"
          " SELECT '" + kMd5 + "', 8, i % 3600, lpad(i::text, 5, '0') || repeat('0', 251), 0, ''"
          " FROM generate_series(0, 59999) AS i";
    ASSERT_TRUE(db_.Exec(flood));
    HttpReply reply = Get(service_->port(), FetchTarget(kMd5, "8"));
    ASSERT_EQ(200, reply.status);
    EXPECT_LT(reply.body.size(), 16u * 1024 * 1024);
    Comments comments;
    ASSERT_TRUE(ParseStringObjects(reply.body, comments));
    ASSERT_EQ(2000u, comments.size());
    for (size_t i = 0; i < comments.size(); ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%05zu", 58000 + i);
        ASSERT_EQ(number + std::string(251, '0'), comments[i]["text"]) << i;
    }

    Restart({"--max-comments-per-round", "3"});
    for (const char* text : {"c1", "c2", "c3", "c4", "c5"}) {
        ASSERT_EQ(200, Get(service_->port(), PostTarget(kMd5, "2", "1", text)).status);
        Fetch(kMd5, 2);
    }
    EXPECT_EQ((Comments{{{"text", "c3"}, {"second", "1"}, {"round", "2"}},
                        {{"text", "c4"}, {"second", "1"}, {"round", "2"}},
                        {{"text", "c5"}, {"second", "1"}, {"round", "2"}}}),
              Fetch(kMd5, 2));
}

TEST_P(CommentServiceTest, RefusesTheThirtyFirstPostOfAMinuteFromAnAddressAndStoresNothing) {
    Restart({"--posts-per-minute", "30"});
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(200, Get(service_->port(), PostTarget(kMd5, "1", "1", "n" + std::to_string(i))).status) << i;
    HttpReply refused = Get(service_->port(), PostTarget(kMd5, "1", "1", "one+too+many"));
    EXPECT_EQ(429, refused.status);
    EXPECT_EQ("60", refused.headers["retry-after"]);
    EXPECT_EQ(30, StoredRows());
    // Another client is not held back by the first.
    EXPECT_EQ(200, Request(service_->port(), "GET", PostTarget(kMd5, "1", "1", "other"), {}, "127.0.0.2").status);
    EXPECT_EQ(31, StoredRows());
    EXPECT_EQ("other", Fetch(kMd5, 1).back()["text"]);
}

TEST_P(CommentServiceTest, OpensAdminPathsToTheTokenOnly) {
    ASSERT_EQ(200, Get(service_->port(), PostTarget(kMd5, "4", "9", "first")).status);
    const std::string list = "/admin/comments?md5=" + kMd5 + "&round=4";
    struct Call {
        const char* method;
        std::string target;
    } calls[] = {{"GET", list}, {"DELETE", "/admin/comments/1"}, {"GET", "/admin/bans"},
                 {"POST", "/admin/bans?pattern=x"}, {"GET", "/admin/"}};
    const std::string token = "Authorization: Bearer s3cret-moderator-token";
    // Without a token the paths do not exist, even for one who knows a token.
    for (const Call& call : calls)
        EXPECT_EQ(404, Request(service_->port(), call.method, call.target, {token}).status) << call.target;

    std::ofstream(dir_.path() + "/admin.token") << "s3cret-moderator-token\n";
    Restart({"--admin-token", dir_.path() + "/admin.token"});
    for (const Call& call : calls) {
        for (std::vector<std::string> headers : {std::vector<std::string>{},
                                                 {"Authorization: Bearer s3cret-moderator-tokeN"},
                                                 {"Authorization: Bearer s3cret-moderator-token2"},
                                                 {"Authorization: Basic czNjcmV0LW1vZGVyYXRvci10b2tlbg=="}}) {
            HttpReply reply = Request(service_->port(), call.method, call.target, headers);
            EXPECT_EQ(401, reply.status) << call.target << (headers.empty() ? "" : headers[0]);
            EXPECT_EQ("Bearer", reply.headers["www-authenticate"]);
        }
    }
    EXPECT_EQ(1, StoredRows());

    HttpReply listed = Request(service_->port(), "GET", list, {token});
    ASSERT_EQ(200, listed.status);
    Comments comments;
    ASSERT_TRUE(ParseStringObjects(listed.body, comments)) << listed.body;
    ASSERT_EQ(1u, comments.size());
    EXPECT_EQ("first", comments[0]["text"]);
    EXPECT_EQ("127.0.0.1", comments[0]["address"]);
    EXPECT_TRUE(std::regex_match(comments[0]["posted_at"], std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-9:]{8}Z")))
        << comments[0]["posted_at"];
    const std::string id = comments[0]["id"];
    EXPECT_EQ(200, Request(service_->port(), "DELETE", "/admin/comments/" + id, {token}).status);
    EXPECT_EQ(Comments(), Fetch(kMd5, 4));
    EXPECT_EQ(404, Request(service_->port(), "DELETE", "/admin/comments/" + id, {token}).status);
    EXPECT_EQ(0, StoredRows());
}

TEST_P(CommentServiceTest, RefusesBannedAddressesAndPatternsAndStoresNothing) {
    std::ofstream(dir_.path() + "/admin.token") << "s3cret-moderator-token";
    Restart({"--admin-token", dir_.path() + "/admin.token"});
    const std::string token = "Authorization: Bearer s3cret-moderator-token";
    ASSERT_EQ(200, Request(service_->port(), "POST", "/admin/bans?pattern=Cheap+GOLD", {token}).status);
    ASSERT_EQ(200, Request(service_->port(), "POST", "/admin/bans?address=127.0.0.3", {token}).status);
    struct Case {
        const char* what;
        std::string text;
        const char* source;
        int status;
    } cases[] = {
        {"pattern in other case", "buy+cheap+gold+now", "127.0.0.1", 403},
        {"pattern escaped", "%43heap%20Gold", "127.0.0.1", 403},
        {"pattern split", "cheap+go+ld", "127.0.0.1", 200},
        {"banned address", "hello", "127.0.0.3", 403},
        {"other address", "hello", "127.0.0.4", 200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.status, Request(service_->port(), "GET", PostTarget(kMd5, "1", "1", c.text), {}, c.source).status)
            << c.what;
    EXPECT_EQ(2, StoredRows());
    EXPECT_EQ("[{\"kind\":\"address\",\"value\":\"127.0.0.3\"},{\"kind\":\"pattern\",\"value\":\"Cheap GOLD\"}]",
              Request(service_->port(), "GET", "/admin/bans", {token}).body);
    ASSERT_EQ(200, Request(service_->port(), "DELETE", "/admin/bans?address=127.0.0.3", {token}).status);
    EXPECT_EQ(200, Request(service_->port(), "GET", PostTarget(kMd5, "1", "1", "back"), {}, "127.0.0.3").status);
    EXPECT_EQ(400, Request(service_->port(), "POST", "/admin/bans?address=not-an-address", {token}).status);
}

INSTANTIATE_TEST_SUITE_P(Stores, CommentServiceTest, ::testing::Values(Store::Sqlite, Store::Postgres),
                         [](const ::testing::TestParamInfo<Store>& info) { return StoreName(info.param); });


TEST(CommentServiceProcess, StopsOnItsTokenOnlyAndAtItsLifetime) {
    TempDir dir;
    ServiceProcess service(SUNVALE_COMMENT_SERVICE_BINARY, dir.path());
    ASSERT_TRUE(service.Start());
    EXPECT_EQ(403, Get(service.port(), "/__stop?token=wrong").status);
    EXPECT_EQ(200, Get(service.port(), "/recplayer/settings.txt").status);
    EXPECT_EQ(0, service.Stop());

    ServiceProcess shortLived(SUNVALE_COMMENT_SERVICE_BINARY, dir.path(), {"--max-lifetime", "1"});
    ASSERT_TRUE(shortLived.Start());
    EXPECT_EQ(0, shortLived.WaitForExit(30000));
    EXPECT_NE(0, access(shortLived.PortFile().c_str(), F_OK));
}

TEST(CommentServiceProcess, RefusesToStartWithoutItsRootItsDatabaseOrOnABadCommandLine) {
    TempDir dir;
    for (std::vector<std::string> args : {std::vector<std::string>{"--root", dir.path() + "/none"},
                                          std::vector<std::string>{"--port", "70000"},
                                          std::vector<std::string>{"--db", "postgresql://nobody@127.0.0.1:1/none"},
                                          std::vector<std::string>{"--bind", "0.0.0.0"},
                                          std::vector<std::string>{"--admin-token", dir.path() + "/none"},
                                          std::vector<std::string>{"--frobnicate", "1"}}) {
        ServiceProcess service(SUNVALE_COMMENT_SERVICE_BINARY, dir.path(), args);
        EXPECT_FALSE(service.Start()) << args[0];
        EXPECT_NE(0, service.WaitForExit(30000)) << args[0];
    }
}

}  // namespace
