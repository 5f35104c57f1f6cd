// Several comment services on one PostgreSQL database, as behind a load
// balancer: whatever one process is told, every other answers alike, and a
// process that dies loses nothing it confirmed.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "tests/service/http_exchange.h"
#include "tests/service/service_process.h"
#include "tests/service/test_database.h"

using namespace servicetest;

namespace {

const std::string kMd5 = "0123456789abcdef0123456789abcdef";
const std::string kToken = "Authorization: Bearer s3cret-moderator-token";

std::string PostTarget(const std::string& round, const std::string& text) {
    return "/recplayer/comment.php?action=postcomment&&md5=" + kMd5 + "&&round=" + round +
           "&&second=1&&text=" + text;
}

std::vector<std::map<std::string, std::string>> Fetch(int port, const std::string& round) {
    std::vector<std::map<std::string, std::string>> comments;
    HttpReply reply = Get(port, "/recplayer/comment.php?action=getcomments&&md5=" + kMd5 + "&&round=" + round);
    EXPECT_EQ(200, reply.status);
    EXPECT_TRUE(ParseStringObjects(reply.body, comments)) << reply.body;
    return comments;
}

class PostgresProcessesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!db_.Available()) GTEST_SKIP() << "no PostgreSQL in this run: run the tests through ctest";
        std::ofstream(first_.path() + "/admin.token") << "s3cret-moderator-token\n";
        for (TempDir* dir : {&first_, &second_}) {
            services_.push_back(std::make_unique<ServiceProcess>(
                SUNVALE_COMMENT_SERVICE_BINARY, dir->path(),
                std::vector<std::string>{"--db", db_.Db(), "--admin-token", first_.path() + "/admin.token",
                                         "--max-comments-per-round", "100000"}));
            ASSERT_TRUE(services_.back()->Start());
        }
    }

    int Port(int i) { return services_[static_cast<size_t>(i)]->port(); }

    TempDir first_, second_;
    TestDatabase db_{Store::Postgres, first_.path()};
    std::vector<std::unique_ptr<ServiceProcess>> services_;
};

TEST_F(PostgresProcessesTest, WhatOneProcessIsToldEveryProcessAnswers) {
    // Each has answered the round before it changes elsewhere.
    EXPECT_TRUE(Fetch(Port(0), "1").empty());
    EXPECT_TRUE(Fetch(Port(1), "1").empty());
    ASSERT_EQ(200, Get(Port(0), PostTarget("1", "through+the+first")).status);
    EXPECT_EQ(1u, Fetch(Port(0), "1").size());
    auto comments = Fetch(Port(1), "1");
    ASSERT_EQ(1u, comments.size());
    EXPECT_EQ("through the first", comments[0]["text"]);

    // Taken down through one, gone from both.
    HttpReply listed = Request(Port(1), "GET", "/admin/comments?md5=" + kMd5 + "&round=1", {kToken});
    std::vector<std::map<std::string, std::string>> moderated;
    ASSERT_TRUE(ParseStringObjects(listed.body, moderated)) << listed.body;
    ASSERT_EQ(1u, moderated.size());
    EXPECT_EQ(200, Request(Port(1), "DELETE", "/admin/comments/" + moderated[0]["id"], {kToken}).status);
    EXPECT_TRUE(Fetch(Port(0), "1").empty());
    EXPECT_TRUE(Fetch(Port(1), "1").empty());

    // Banned through one, refused by both.
    ASSERT_EQ(200, Request(Port(0), "POST", "/admin/bans?pattern=spam", {kToken}).status);
    EXPECT_EQ(403, Get(Port(1), PostTarget("1", "spam")).status);

    // The post limit counts the address's comments in the database, not per process.
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(200, Get(Port(i % 2), PostTarget("2", "n" + std::to_string(i))).status) << i;
    EXPECT_EQ(429, Get(Port(0), PostTarget("2", "late")).status);
    EXPECT_EQ(429, Get(Port(1), PostTarget("2", "late")).status);
    EXPECT_EQ("30", db_.Query("SELECT count(*) FROM comments"));
}

TEST_F(PostgresProcessesTest, AProcessKilledDuringABurstLosesNoConfirmedPostAndDoublesNone) {
    // The burst is the test's, from several addresses; the limit is not under test here.
    services_[0]->Stop();
    services_[0] = std::make_unique<ServiceProcess>(
        SUNVALE_COMMENT_SERVICE_BINARY, first_.path(),
        std::vector<std::string>{"--db", db_.Db(), "--posts-per-minute", "0"});
    ASSERT_TRUE(services_[0]->Start());
    const int kClients = 4, kPosts = 400;
    std::mutex mutex;
    std::set<std::string> confirmed;
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (int i = 0; i < kPosts; ++i) {
                std::string text = "c" + std::to_string(c) + "n" + std::to_string(i);
                if (Get(Port(0), PostTarget("3", text)).status != 200) break;
                ++answered;
                std::lock_guard<std::mutex> lock(mutex);
                confirmed.insert(text);
            }
        });
    }
    ASSERT_TRUE(WaitFor([&] { return answered >= 200; }, 60000));
    services_[0]->Kill();
    for (std::thread& client : clients) client.join();

    std::map<std::string, int> seen;
    for (auto& comment : Fetch(Port(1), "3")) ++seen[comment["text"]];
    for (const std::string& text : confirmed) EXPECT_EQ(1, seen[text]) << text;
    for (const auto& entry : seen) EXPECT_EQ(1, entry.second) << entry.first;
    EXPECT_GE(seen.size(), confirmed.size());
}

TEST_F(PostgresProcessesTest, CarriesOnWhenTheDatabaseDropsItsConnections) {
    ASSERT_EQ(200, Get(Port(0), PostTarget("4", "before")).status);
    ASSERT_EQ(1u, Fetch(Port(1), "4").size());
    // Requests at once, until the first service holds several connections
    // (the second holds one): all of them are dropped below.
    ASSERT_TRUE(WaitFor([&] {
        std::vector<std::thread> readers;
        for (int i = 0; i < 8; ++i)
            readers.emplace_back([&] {
                for (int j = 0; j < 10; ++j) Get(Port(0), "/healthz");
            });
        for (std::thread& reader : readers) reader.join();
        return std::stoi(db_.Query("SELECT count(*) FROM pg_stat_activity"
                                   " WHERE datname = current_database() AND pid <> pg_backend_pid()")) >= 3;
    }, 30000));
    ASSERT_TRUE(db_.Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                         " WHERE datname = current_database() AND pid <> pg_backend_pid()"));
    ASSERT_TRUE(WaitFor([&] {
        return db_.Query("SELECT count(*) FROM pg_stat_activity"
                         " WHERE datname = current_database() AND pid <> pg_backend_pid()") == "0";
    }, 30000));
    EXPECT_EQ(200, Get(Port(0), PostTarget("4", "after")).status);
    EXPECT_EQ(2u, Fetch(Port(1), "4").size());
    EXPECT_EQ(200, Get(Port(1), "/healthz").status);
}

}  // namespace
