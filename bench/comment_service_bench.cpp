// Comments per second the comment service stores and serves over loopback:
// the service runs in this process on a fresh database, and 8 keep-alive
// clients post, then fetch whole rounds. Prints figures; never fails on a slow
// machine.
#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "services/comment_service/comment_server.h"
#include "services/comment_service/comment_store.h"
#include "services/common/request_log.h"

using namespace sunvale::service;

namespace {

const int kClients = 8;
const int kPostsPerClient = 500;
const int kFetchesPerClient = 200;
const char kMd5[] = "0123456789abcdef0123456789abcdef";
// "你好 世界" and a counter, as the player encodes a comment.
const char kText[] = "%E4%BD%A0%E5%A5%BD+%E4%B8%96%E7%95%8C+";

template <typename F>
double SecondsFor(F work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `perClient(client, connection)` on kClients threads; the number of failed requests.
template <typename F>
int OnAllClients(int port, F perClient) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            failures += perClient(c, client);
        });
    }
    for (std::thread& t : threads) t.join();
    return failures;
}

}  // namespace

int main() {
    char dir[] = "/tmp/sunvale-bench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string db = std::string(dir) + "/comments.db";
    {
        CommentStore store(db);
        RequestLog log(std::string(dir) + "/requests.log");
        ServiceOptions options;
        options.port = 0;
        options.root = dir;
        CommentServer server(options, store, log);
        int port = server.Bind();
        if (port < 0) return 1;
        std::thread serving([&server] { server.Run(); });

        // Each client writes its own round, as viewers of one record spread over its rounds.
        int postFailures = 0;
        double postSeconds = SecondsFor([&] {
            postFailures = OnAllClients(port, [](int c, httplib::Client& client) {
                int failures = 0;
                for (int i = 0; i < kPostsPerClient; ++i) {
                    std::string target = std::string("/recplayer/comment.php?action=postcomment&&md5=") +
                                         kMd5 + "&&round=" + std::to_string(c) + "&&second=" +
                                         std::to_string(i % 3600) + "&&text=" + kText +
                                         std::to_string(i);
                    auto reply = client.Get(target.c_str());
                    if (!reply || reply->status != 200) ++failures;
                }
                return failures;
            });
        });
        int fetchFailures = 0;
        std::atomic<long long> served{0};
        double fetchSeconds = SecondsFor([&] {
            fetchFailures = OnAllClients(port, [&served](int c, httplib::Client& client) {
                int failures = 0;
                for (int i = 0; i < kFetchesPerClient; ++i) {
                    std::string target = std::string("/recplayer/comment.php?action=getcomments&&md5=") +
                                         kMd5 + "&&round=" + std::to_string((c + i) % kClients);
                    auto reply = client.Get(target.c_str());
                    if (!reply || reply->status != 200) {
                        ++failures;
                        continue;
                    }
                    long long objects = 0;
                    for (char ch : reply->body) objects += ch == '{';
                    served += objects;
                }
                return failures;
            });
        });
        server.Stop();
        serving.join();

        int posts = kClients * kPostsPerClient;
        int fetches = kClients * kFetchesPerClient;
        std::printf("comment service, %d keep-alive clients over loopback\n", kClients);
        std::printf("  store: %d comments in %.2f s = %.0f comments/s (%d failed)\n", posts,
                    postSeconds, posts / postSeconds, postFailures);
        std::printf("  serve: %d fetches of %d-comment rounds in %.2f s = %.0f fetches/s, %.0f comments/s (%d failed)\n",
                    fetches, kPostsPerClient, fetchSeconds, fetches / fetchSeconds,
                    static_cast<double>(served) / fetchSeconds, fetchFailures);
    }
    std::system((std::string("rm -rf '") + dir + "'").c_str());
    return 0;
}
