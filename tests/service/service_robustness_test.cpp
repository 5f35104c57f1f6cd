// The comment service on a public network: clients that hold connections
// without finishing a request, requests too large to be honest, many
// connections from one address, and a second service on a taken port.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/service/http_exchange.h"
#include "tests/service/service_process.h"
#include "tests/service/test_database.h"

using namespace servicetest;

namespace {

// A getcomments request for a fixed md5 and round. On a fresh database the service answers it with
// 200 and "[]", so several tests use it as a cheap probe that the service still works.
const std::string kFetch =
    "/recplayer/comment.php?action=getcomments&&md5=0123456789abcdef0123456789abcdef&&round=1";

// True once the server has closed the connection (whatever it sent before).
bool ClosedByServer(int fd) {
    char buffer[4096];
    for (;;) {
        // MSG_DONTWAIT drains whatever is buffered without blocking. A result of 0 is an orderly
        // close, EAGAIN means the connection is open with nothing to read, and any other error,
        // such as a reset, also counts as closed.
        ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0) return true;
        if (got < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
    }
}

// Closes every descriptor when it goes out of scope, so an ASSERT that returns early still
// releases the connections.
class Sockets {
public:
    ~Sockets() {
        for (int fd : fds) close(fd);
    }
    std::vector<int> fds;
};

TEST(CommentServiceRobustness, AnswersWhileHundredsOfConnectionsIdleOrTrickleAndDropsThemInTime) {
    TempDir dir;
    // With both timeouts at 4 s, the server has to drop these clients well within the 60 s waits
    // below.
    ServiceProcess service(SUNVALE_COMMENT_SERVICE_BINARY, dir.path(),
                           {"--header-timeout", "4", "--idle-timeout", "4"});
    ASSERT_TRUE(service.Start());
    // Each 127.0.0.x is another client, so the per-address cap (64) lets them in.
    Sockets idle, trickling;
    for (int i = 0; i < 500; ++i) {
        int fd = Connect(service.port(), "127.0.0." + std::to_string(2 + i / 50));
        ASSERT_GE(fd, 0) << i;
        idle.fds.push_back(fd);
    }
    for (int i = 0; i < 100; ++i) {
        int fd = Connect(service.port(), "127.0.0." + std::to_string(20 + i / 50));
        ASSERT_GE(fd, 0) << i;
        trickling.fds.push_back(fd);
        // Only the request line is sent, so each connection stays in the middle of an unfinished
        // head.
        std::string start = "GET " + kFetch + " HTTP/1.1\r\n";
        send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    }
    // A header line now and then, never the empty line that ends the head.
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        while (!done) {
            // MSG_DONTWAIT keeps a full send buffer from blocking this thread. Failures on sockets
            // the server already closed are ignored.
            for (int fd : trickling.fds) send(fd, "X-A: b\r\n", 8, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    // This answer has to come while all 600 connections are held open.
    HttpReply reply = Get(service.port(), kFetch);
    EXPECT_EQ(200, reply.status);
    EXPECT_EQ("[]", reply.body);

    // Every socket of a group must end up closed. The trickling ones get a header line every 300
    // ms, so the server must not restart its timer on each line.
    for (Sockets* group : {&idle, &trickling}) {
        EXPECT_TRUE(WaitFor([&] {
            for (int fd : group->fds)
                if (!ClosedByServer(fd)) return false;
            return true;
        }, 60000)) << (group == &idle ? "idle" : "trickling");
    }
    // The thread stops only after both checks, so trickling goes on for the whole wait.
    done = true;
    trickle.join();
    // A final request shows the server is still serving after dropping them all.
    EXPECT_EQ(200, Get(service.port(), kFetch).status);
}

TEST(CommentServiceRobustness, RefusesOversizedAndMalformedRequests) {
    TempDir dir;
    ServiceProcess service(SUNVALE_COMMENT_SERVICE_BINARY, dir.path(),
                           {"--max-request-line", "4096", "--max-header-bytes", "8192"});
    ASSERT_TRUE(service.Start());
    struct Case {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"request line over its limit", "GET /" + std::string(5000, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {"head over its limit", "GET / HTTP/1.1\r\nX-A: " + std::string(9000, 'a') + "\r\n\r\n", 431},
        {"many header lines", "GET / HTTP/1.1\r\n" + [] {
             // The lines are 8, 9 or 10 bytes each, 9890 bytes in total, which is over the
             // 8192-byte head limit even though every line is short.
             std::string lines;
             for (int i = 0; i < 1000; ++i) lines += "X-" + std::to_string(i) + ": 1\r\n";
             return lines;
         }() + "\r\n", 431},
        {"a body", "GET " + kFetch + " HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", 413},
        {"a chunked body", "GET " + kFetch + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
        {"a folded header", "GET " + kFetch + " HTTP/1.1\r\nX-A: 1\r\n b\r\n\r\n", 400},
        {"another protocol", "GET " + kFetch + " HTTP/2.0\r\n\r\n", 505},
        {"no version", "GET " + kFetch + "\r\n\r\n", 400},
        {"a target that is no path", "GET http://evil.example/ HTTP/1.1\r\n\r\n", 400},
        {"a write", "PUT " + kFetch + " HTTP/1.1\r\nConnection: close\r\n\r\n", 405},
        {"a post by HEAD, which must change nothing",
         "HEAD /recplayer/comment.php?action=postcomment&&md5=0123456789abcdef0123456789abcdef&&round=1&&second=1"
         "&&text=x HTTP/1.1\r\nConnection: close\r\n\r\n", 405},
    };
    // Each case gets a new connection, so one refused request cannot affect the next.
    for (const Case& c : cases) {
        int fd = Connect(service.port());
        ASSERT_GE(fd, 0);
        send(fd, c.request.data(), c.request.size(), MSG_NOSIGNAL);
        EXPECT_EQ(c.status, ReadReply(fd).status) << c.what;
        close(fd);
    }
    // After all the refusals, including the HEAD post, the store still holds no comment.
    EXPECT_EQ("[]", Get(service.port(), kFetch).body);

    // A client that shuts its side right after its request still gets the
    // answer. Held back (MSG_MORE), the request leaves in the very segment
    // that carries the end of the stream, so both arrive at once.
    int fd = Connect(service.port());
    std::string request = "GET " + kFetch + " HTTP/1.1\r\nHost: x\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_MORE);
    shutdown(fd, SHUT_WR);
    HttpReply reply = ReadReply(fd);
    close(fd);
    EXPECT_EQ(200, reply.status);
    EXPECT_EQ("[]", reply.body);
}

// Reads one reply whose length is announced, leaving the connection open.
std::string ReadOneReply(int fd) {
    std::string raw;
    char buffer[4096];
    for (;;) {
        size_t head = raw.find("\r\n\r\n");
        // Done once the head is complete and the body holds the announced length. For a head
        // ending at offset 100 with Content-Length 2, the reply needs 106 bytes. stoul stops at
        // the "\r" after the digits.
        size_t length = raw.find("Content-Length: ");
        if (head != std::string::npos && length != std::string::npos &&
            raw.size() >= head + 4 + std::stoul(raw.substr(length + 16)))
            return raw;
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        // On close or error it returns what has arrived, so a short reply fails the checks instead
        // of hanging.
        if (got <= 0) return raw;
        raw.append(buffer, static_cast<size_t>(got));
    }
}

TEST(CommentServiceRobustness, KeepsConnectionsOfBothProtocolVersionsAsAsked) {
    TempDir dir;
    ServiceProcess service(SUNVALE_COMMENT_SERVICE_BINARY, dir.path());
    ASSERT_TRUE(service.Start());
    struct Case {
        const char* what;
        std::string head;  // without the final empty line
        bool kept;
    } cases[] = {
        {"1.1", "HTTP/1.1\r\nHost: x", true},
        {"1.1 closing", "HTTP/1.1\r\nHost: x\r\nConnection: close", false},
        {"1.0", "HTTP/1.0", false},
        {"1.0 keeping", "HTTP/1.0\r\nConnection: Keep-Alive", true},
    };
    for (const Case& c : cases) {
        int fd = Connect(service.port());
        // The case supplies the version and any headers; the empty line that ends the head is
        // added here.
        std::string request = "GET " + kFetch + " " + c.head + "\r\n\r\n";
        // Twice on one connection when it is kept, as a player asks round after round.
        for (int i = 0; i < (c.kept ? 2 : 1); ++i) {
            send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            std::string reply = ReadOneReply(fd);
            // Position 0 means the reply begins with this status line, so a 1.1 status line is
            // expected even for a 1.0 request.
            EXPECT_EQ(0u, reply.find("HTTP/1.1 200 OK\r\n")) << c.what << ": " << reply;
            bool saysClose = reply.find("Connection: close\r\n") != std::string::npos;
            bool saysKeep = reply.find("Connection: keep-alive\r\n") != std::string::npos;
            EXPECT_EQ(!c.kept, saysClose) << c.what;
            // An explicit keep-alive header is expected only for 1.0 clients that asked for it.
            // For 1.1, keeping the connection is the default and no header is expected.
            EXPECT_EQ(c.kept && c.head.compare(0, 8, "HTTP/1.0") == 0, saysKeep) << c.what;
        }
        if (!c.kept) {
            // A reply that says close must be followed by the server actually closing the
            // connection.
            EXPECT_TRUE(WaitFor([&] { return ClosedByServer(fd); }, 30000)) << c.what;
        }
        close(fd);
    }
}

TEST(CommentServiceRobustness, CapsConnectionsPerAddressAndOverall) {
    TempDir dir;
    ServiceProcess service(SUNVALE_COMMENT_SERVICE_BINARY, dir.path(),
                           {"--max-connections-per-address", "4", "--max-connections", "8"});
    ASSERT_TRUE(service.Start());
    Sockets held;
    for (int i = 0; i < 4; ++i) held.fds.push_back(Connect(service.port(), "127.0.0.30"));
    // Accepted connections are counted as the server takes them: wait until
    // one more from that address is the one refused.
    EXPECT_TRUE(WaitFor([&] {
        // A request from that same address must be refused with 503. It is polled because the
        // server counts connections only as it accepts them.
        return Request(service.port(), "GET", kFetch, {}, "127.0.0.30").status == 503;
    }, 30000));
    // A different address is still served, so the cap applies per address.
    EXPECT_EQ(200, Request(service.port(), "GET", kFetch, {}, "127.0.0.31").status);
    // Four more connections from .32 bring the total to 8, the overall cap. .33 is then refused
    // although it holds no connection of its own.
    for (int i = 0; i < 4; ++i) held.fds.push_back(Connect(service.port(), "127.0.0.32"));
    EXPECT_TRUE(WaitFor([&] {
        return Request(service.port(), "GET", kFetch, {}, "127.0.0.33").status == 503;
    }, 30000));
    // Once these are closed, the server has to free the slots; the check polls until a request
    // succeeds again.
    for (int fd : held.fds) close(fd);
    held.fds.clear();
    EXPECT_TRUE(WaitFor([&] { return Get(service.port(), kFetch).status == 200; }, 30000));
}

TEST(CommentServiceRobustness, ASecondServiceOnATakenPortEndsWithAnError) {
    TempDir first, second;
    ServiceProcess running(SUNVALE_COMMENT_SERVICE_BINARY, first.path());
    ASSERT_TRUE(running.Start());
    // The port is the one the running service already holds, so this service cannot bind it.
    ServiceProcess late(SUNVALE_COMMENT_SERVICE_BINARY, second.path(),
                        {"--port", std::to_string(running.port())});
    EXPECT_FALSE(late.Start());
    // Start already reaped the exited child and left pid_ at -1, so WaitForExit returns the exit
    // status that Start recorded.
    EXPECT_EQ(1, late.WaitForExit(30000));
    // The first service keeps serving.
    EXPECT_EQ(200, Get(running.port(), kFetch).status);
}

TEST(CommentServiceRobustness, RefusesADatabaseOfANewerSchemaAndMigratesAnOldOne) {
    TempDir dir;
    // The same folder, so this is the comments.db file that ServiceProcess passes as --db.
    TestDatabase db(Store::Sqlite, dir.path());
    // The layout files had before the schema had versions.
    ASSERT_TRUE(db.Exec("CREATE TABLE comments (id INTEGER PRIMARY KEY AUTOINCREMENT, md5 TEXT NOT NULL,"
                        " round INTEGER NOT NULL, second INTEGER NOT NULL, text TEXT NOT NULL,"
                        " posted_at INTEGER NOT NULL);"
                        "INSERT INTO comments (md5, round, second, text, posted_at)"
                        " VALUES ('0123456789abcdef0123456789abcdef', 1, 5, 'kept', 1);"));
    ServiceProcess service(SUNVALE_COMMENT_SERVICE_BINARY, dir.path());
    ASSERT_TRUE(service.Start());
    // The row from the unversioned layout is still readable after the service migrates the file;
    // the numbers come back as strings.
    EXPECT_EQ("[{\"text\":\"kept\",\"second\":\"5\",\"round\":\"1\"}]", Get(service.port(), kFetch).body);
    EXPECT_EQ(200, Get(service.port(), "/recplayer/comment.php?action=postcomment&&md5=0123456789abcdef0123456789abcdef"
                                       "&&round=1&&second=6&&text=new").status);
    // An exit status of 0 shows a clean stop, and the service has closed the database before the
    // version is edited below.
    EXPECT_EQ(0, service.Stop());

    // The schema_version table exists only because the first start migrated the file.
    ASSERT_TRUE(db.Exec("UPDATE schema_version SET version = 99"));
    // The same object restarts on the same folder and must refuse the newer schema by exiting.
    EXPECT_FALSE(service.Start());
    EXPECT_EQ(1, service.WaitForExit(30000));
}

TEST(CommentServiceRobustness, WritesJsonLogLinesAndAnswersItsHealthCheck) {
    TempDir dir;
    ServiceProcess service(SUNVALE_COMMENT_SERVICE_BINARY, dir.path(), {"--log-format", "json"});
    ASSERT_TRUE(service.Start());
    HttpReply health = Get(service.port(), "/healthz");
    EXPECT_EQ(200, health.status);
    EXPECT_EQ("ok\n", health.body);
    // The byte 0xFF in the target is expected to be logged percent-escaped as %FF.
    Get(service.port(), "/missing\xFF");
    // Polled, because log lines may be written after the reply has been sent.
    EXPECT_TRUE(WaitFor([&] { return service.RequestLines().size() == 2; }, 30000));
    std::vector<std::string> lines = service.RequestLines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("\"address\":\"127.0.0.1\",\"method\":\"GET\",\"target\":\"/healthz\",\"status\":200"))
        << lines[0];
    EXPECT_NE(std::string::npos, lines[1].find("\"target\":\"/missing%FF\",\"status\":404")) << lines[1];
}

TEST(CommentServiceRobustness, TakesTheClientAddressFromTrustedProxiesOnly) {
    TempDir dir;
    ServiceProcess service(SUNVALE_COMMENT_SERVICE_BINARY, dir.path(), {"--trusted-proxy", "127.0.0.5"});
    ASSERT_TRUE(service.Start());
    struct Case {
        const char* source;
        const char* forwarded;
        const char* stored;
    } cases[] = {
        {"127.0.0.5", "X-Forwarded-For: 198.51.100.7", "198.51.100.7"},
        // Only the entry the proxy added is its word; the ones before are the client's.
        {"127.0.0.5", "X-Forwarded-For: 10.9.9.9, 203.0.113.9", "203.0.113.9"},
        {"127.0.0.5", "X-Forwarded-For: not-an-address", "127.0.0.5"},
        {"127.0.0.6", "X-Forwarded-For: 198.51.100.7", "127.0.0.6"},
    };
    std::string expected;
    for (const Case& c : cases) {
        EXPECT_EQ(200, Request(service.port(), "GET",
                               "/recplayer/comment.php?action=postcomment&&md5=0123456789abcdef0123456789abcdef"
                               "&&round=1&&second=1&&text=x",
                               {c.forwarded}, c.source).status) << c.forwarded;
        expected += (expected.empty() ? "" : ",") + std::string(c.stored);
    }
    TestDatabase db(Store::Sqlite, dir.path());
    // Ordering by id makes the joined addresses follow the order of the posts.
    EXPECT_EQ(expected, db.Query("SELECT group_concat(address, ',') FROM (SELECT address FROM comments ORDER BY id)"));
}

}  // namespace
