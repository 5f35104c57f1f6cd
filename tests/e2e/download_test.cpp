// DownloadUrl against a server that misbehaves on purpose.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>

#include "player/net/http_transfer.h"
#include "tests/support/files.h"
#include "tests/support/message_boxes.h"
#include "tests/support/service_harness.h"
#include "wingui/text.h"

using namespace sunvale;
using namespace testsupport;

namespace {

// The fault server's body: byte i is 'a' + i % 26.
std::string Expected(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

class DownloadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        faults_ = new HostServer(HostServer::Kind::FaultServer);
        ASSERT_TRUE(faults_->Start());
    }
    static void TearDownTestSuite() {
        delete faults_;
        faults_ = nullptr;
    }
    static std::wstring Url(const std::string& path) {
        std::string url = faults_->BaseUrl() + path;
        return std::wstring(url.begin(), url.end());
    }
    static HostServer* faults_;
};
HostServer* DownloadTest::faults_ = nullptr;

TEST_F(DownloadTest, BodiesArriveWholeOrAreReportedCut) {
    struct Case {
        const char* path;
        int status;
        int64_t announced;
        size_t received;
        bool complete;
    } cases[] = {
        {"/bytes/20000", 200, 20000, 20000, true},
        {"/bytes/0", 200, 0, 0, true},
        // Ends before the announced length: what came is kept, but not whole.
        {"/cut/50000/10000", 200, 50000, 10000, false},
        // Without a length the body runs until the server closes, however
        // slowly it comes: a pause between bytes is not its end.
        {"/nolength/30000", 200, -1, 30000, true},
        {"/slow-nolength/12000/6000", 200, -1, 12000, true},
        {"/slow/12000/6000", 200, 12000, 12000, true},
        {"/status/404", 404, 11, 11, true},
    };
    for (const Case& c : cases) {
        MemorySink sink;
        DownloadResult r = DownloadUrl(Url(c.path), sink);
        EXPECT_TRUE(r.ok) << c.path;
        EXPECT_EQ(r.statusCode, c.status) << c.path;
        EXPECT_EQ(r.contentLength, c.announced) << c.path;
        EXPECT_EQ(r.received, static_cast<int64_t>(c.received)) << c.path;
        EXPECT_EQ(r.complete, c.complete) << c.path;
        EXPECT_EQ(sink.Complete(), c.complete) << c.path;
        if (c.status == 200) EXPECT_EQ(sink.Body(), Expected(c.received)) << c.path;
    }
}

TEST_F(DownloadTest, AnOversizedReplyIsRefusedNotAllocated) {
    // A terabyte announced: refused before a byte is read.
    MemorySink announced;
    DownloadResult r = DownloadUrl(Url("/cut/1099511627776/20000"), announced);
    EXPECT_EQ(r.contentLength, 1099511627776LL);
    EXPECT_EQ(r.received, 0);
    EXPECT_FALSE(r.complete);
    EXPECT_TRUE(announced.Body().empty());

    // Without a length, the cap holds as the body streams in.
    MemorySink small(10000);
    r = DownloadUrl(Url("/nolength/30000"), small);
    EXPECT_FALSE(r.complete);
    EXPECT_LE(small.Body().size(), 10000u);
    EXPECT_GT(small.Body().size(), 10000u - 8192u);
}

TEST_F(DownloadTest, AFileIsReplacedOnlyByACompleteOkBody) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string dir = std::string(temp) + "下载 test " + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::string path = dir + "录像.mhw";
    struct Case {
        const char* path;
        bool replaced;
    } cases[] = {
        {"/bytes/20000", true},
        {"/cut/50000/10000", false},
        {"/status/500", false},
        {"/nolength/9000", true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFileBytes(path, "old"));
        std::u16string widePath = wingui::AnsiToWide(path);
        FileSink sink(std::wstring(widePath.begin(), widePath.end()));
        DownloadUrl(Url(c.path), sink);
        EXPECT_EQ(sink.Committed(), c.replaced) << c.path;
        std::string bytes = ReadFileBytes(path);
        if (c.replaced) EXPECT_EQ(bytes, Expected(bytes.size())) << c.path;
        else EXPECT_EQ(bytes, "old") << c.path;
        EXPECT_FALSE(FileExists(path + ".part")) << c.path;
    }
    RemoveTree(dir);
}

TEST_F(DownloadTest, TheAbortFlagStopsAtTheNextChunk) {
    std::atomic<int> abort{0};
    struct AbortingSink : MemorySink {
        std::atomic<int>* flag;
        bool Write(const char* data, size_t size) override {
            *flag = 1;
            return MemorySink::Write(data, size);
        }
    } sink;
    sink.flag = &abort;
    DownloadOptions options;
    options.abortFlag = &abort;
    DownloadResult r = DownloadUrl(Url("/slow/100000/20000"), sink, options);
    EXPECT_TRUE(r.aborted);
    EXPECT_FALSE(r.complete);
    EXPECT_GT(r.received, 0);
    EXPECT_LE(r.received, 8192);
}

TEST_F(DownloadTest, ALengthlessBodyFollowingThePlaybackHoldsStillWhilePaused) {
    struct CountingSink : MemorySink {
        std::atomic<size_t> bytes{0};
        bool Write(const char* data, size_t size) override {
            bytes += size;
            return MemorySink::Write(data, size);
        }
    };
    struct Job {
        std::wstring url;
        std::atomic<int> playing{0};
        CountingSink sink;
        DownloadResult result;
    } job;
    job.url = Url("/nolength/30000");
    HANDLE worker = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
        auto* job = static_cast<Job*>(p);
        DownloadOptions options;
        options.playingFlag = &job->playing;
        job->result = DownloadUrl(job->url, job->sink, options);
        return 0;
    }, &job, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    Sleep(1500);
    EXPECT_EQ(job.sink.bytes, 0u) << "nothing read while paused";
    job.playing = 1;
    ASSERT_EQ(WaitForSingleObject(worker, 20000), WAIT_OBJECT_0);
    CloseHandle(worker);
    EXPECT_TRUE(job.result.complete);
    EXPECT_EQ(job.sink.Body(), Expected(30000));
}

TEST_F(DownloadTest, AStalledOrRefusedReplyIsANetworkFailureWithTheCallersMessage) {
    // A reply that stops coming is given up after its stall time.
    MemorySink stalled;
    DownloadResult r = DownloadUrl(Url("/stall/50000/100"), stalled);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.received, 100);
    EXPECT_FALSE(r.complete);

    MemorySink silent;
    r = DownloadUrl(Url("/silent"), silent);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.statusCode, 0);

    // Nobody listens: the caller's message, once.
    HostServer gone(HostServer::Kind::FaultServer);
    ASSERT_TRUE(gone.Start());
    std::string address = gone.BaseUrl() + "/bytes/10";
    std::wstring url(address.begin(), address.end());
    ASSERT_TRUE(gone.Stop());
    struct Job {
        std::wstring url;
        DownloadResult result;
    } job{url, {}};
    HANDLE worker = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
        auto* job = static_cast<Job*>(p);
        MemorySink sink;
        DownloadOptions options;
        options.failureMessage = "网络连接失败";
        job->result = DownloadUrl(job->url, sink, options);
        return 0;
    }, &job, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    HWND box = WaitForMessageBox(GetCurrentProcessId(), 20000);
    EXPECT_NE(box, nullptr);
    if (box) {
        EXPECT_EQ(MessageBoxText(box), "网络连接失败");
        PressButton(box, IDOK);
    }
    ASSERT_EQ(WaitForSingleObject(worker, 20000), WAIT_OBJECT_0);
    CloseHandle(worker);
    EXPECT_EQ(WaitForMessageBox(GetCurrentProcessId(), 500), nullptr) << "once";
    DownloadResult refused = job.result;
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.statusCode, 0);
}

}  // namespace
