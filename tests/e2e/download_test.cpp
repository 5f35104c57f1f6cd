// DownloadUrl against a server that misbehaves on purpose.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>

#include "player/net/http_transfer.h"
#include "player/records/record_download.h"
#include "player/records/record_link.h"
#include "tests/support/files.h"
#include "tests/support/message_boxes.h"
#include "tests/support/service_harness.h"
#include "tests/support/wait_for.h"
#include "wingui/text.h"

using namespace sunvale;
using namespace testsupport;

namespace {

// The fault server's body: byte i is 'a' + i % 26.
std::string Expected(size_t n) {
    // The string is made at full size and then filled in place. For n = 28, bytes 0 to 25 run 'a'
    // to 'z', and bytes 26 and 27 wrap round to 'a' and 'b'.
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

// One fault server serves every test in this suite. It is made before the first test and deleted
// after the last, and each test reaches it through the static faults_.
class DownloadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // faults_ is assigned before Start is checked, so TearDownTestSuite deletes the server
        // even if it failed to start.
        faults_ = new HostServer(HostServer::Kind::FaultServer);
        ASSERT_TRUE(faults_->Start());
    }
    static void TearDownTestSuite() {
        delete faults_;
        faults_ = nullptr;
    }
    static std::wstring Url(const std::string& path) {
        // Each char is copied into one wchar_t. This keeps the text as written for the ASCII paths
        // these tests pass.
        std::string url = faults_->BaseUrl() + path;
        return std::wstring(url.begin(), url.end());
    }
    static HostServer* faults_;
};
HostServer* DownloadTest::faults_ = nullptr;

TEST_F(DownloadTest, BodiesArriveWholeOrAreReportedCut) {
    // announced is the length the result reports, or -1 when the reply gives none. received is the
    // count of bytes handed to the sink. complete says whether the body arrived whole.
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
        // Each case gets a fresh sink, so one case's bytes cannot show up in the next case's body
        // check.
        MemorySink sink;
        DownloadResult r = DownloadUrl(Url(c.path), sink);
        EXPECT_TRUE(r.ok) << c.path;
        EXPECT_EQ(r.statusCode, c.status) << c.path;
        EXPECT_EQ(r.contentLength, c.announced) << c.path;
        EXPECT_EQ(r.received, static_cast<int64_t>(c.received)) << c.path;
        EXPECT_EQ(r.complete, c.complete) << c.path;
        // The result's complete flag and the sink's own record of completion must agree for every
        // case.
        EXPECT_EQ(sink.Complete(), c.complete) << c.path;
        // Only the 200 bodies follow the Expected pattern. The 404 reply still counts as ok with
        // its 11 bytes, but its text is not compared.
        if (c.status == 200) {
            EXPECT_EQ(sink.Body(), Expected(c.received)) << c.path;
        }
    }
}

TEST_F(DownloadTest, AnOversizedReplyIsRefusedNotAllocated) {
    // A terabyte announced: refused before a byte is read.
    MemorySink announced;
    // 1099511627776 is 2^40 bytes. A received count of 0 and an empty body show the length is
    // judged before any read.
    DownloadResult r = DownloadUrl(Url("/cut/1099511627776/20000"), announced);
    EXPECT_EQ(r.contentLength, 1099511627776LL);
    EXPECT_EQ(r.received, 0);
    EXPECT_FALSE(r.complete);
    EXPECT_TRUE(announced.Body().empty());

    // Without a length, the cap holds as the body streams in.
    MemorySink small(10000);
    // This sink is capped at 10000 bytes and the body has 30000, so the download has to end
    // incomplete.
    r = DownloadUrl(Url("/nolength/30000"), small);
    EXPECT_FALSE(r.complete);
    EXPECT_LE(small.Body().size(), 10000u);
    // The lower bound assumes reads of at most 8192 bytes, as this test does. A read that would
    // pass the cap may be refused whole, so the sink must hold more than 10000 - 8192 = 1808
    // bytes.
    EXPECT_GT(small.Body().size(), 10000u - 8192u);
}

TEST_F(DownloadTest, AFileIsReplacedOnlyByACompleteOkBody) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // The process id keeps concurrent test processes in separate folders. The path is built with
    // the narrow API and widened through AnsiToWide below.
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
        // The target is reset to "old" before each case, so a refused download shows up as an
        // untouched file.
        ASSERT_TRUE(WriteFileBytes(path, "old"));
        std::u16string widePath = wingui::AnsiToWide(path);
        // AnsiToWide returns UTF-16 code units. Copying them one by one into a wstring relies on
        // wchar_t being 16 bits wide, as on Windows.
        FileSink sink(std::wstring(widePath.begin(), widePath.end()));
        DownloadUrl(Url(c.path), sink);
        EXPECT_EQ(sink.Committed(), c.replaced) << c.path;
        std::string bytes = ReadFileBytes(path);
        // The file's own size picks the expected prefix, so one check covers both the 20000-byte
        // and the 9000-byte bodies.
        if (c.replaced) EXPECT_EQ(bytes, Expected(bytes.size())) << c.path;
        else EXPECT_EQ(bytes, "old") << c.path;
        // The .part side file must be gone after a commit and after a refusal alike.
        EXPECT_FALSE(FileExists(path + ".part")) << c.path;
    }
    RemoveTree(dir);
}

TEST_F(DownloadTest, TheAbortFlagStopsAtTheNextChunk) {
    std::atomic<int> abort{0};
    // The sink raises the abort flag inside its first Write. DownloadUrl then has to notice the
    // flag before the next chunk, which puts received between 1 and 8192.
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
    // The job lives on this stack frame. The worker gets a pointer to it, and result and sink are
    // read only after the thread has ended.
    struct Job {
        std::wstring url;
        // While playing is 0, the download must not read. The main thread checks that for 1.5 s,
        // then sets playing to 1 and expects all 30000 bytes within 20 s.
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
    // The sink's byte count is atomic because this thread reads it while the worker may be writing
    // to it.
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
    // Going by the expected counts, 100 of 50000 announced bytes arrive before the reply stops,
    // and those 100 are still reported as received.
    DownloadResult r = DownloadUrl(Url("/stall/50000/100"), stalled);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.received, 100);
    EXPECT_FALSE(r.complete);

    MemorySink silent;
    r = DownloadUrl(Url("/silent"), silent);
    EXPECT_FALSE(r.ok);
    // No reply ever comes, so no status is read and statusCode stays 0.
    EXPECT_EQ(r.statusCode, 0);

    // Nobody listens: the caller's message, once.
    HostServer gone(HostServer::Kind::FaultServer);
    // This server is started and stopped only to get an address with nothing listening on it.
    ASSERT_TRUE(gone.Start());
    std::string address = gone.BaseUrl() + "/bytes/10";
    std::wstring url(address.begin(), address.end());
    ASSERT_TRUE(gone.Stop());
    struct Job {
        std::wstring url;
        DownloadResult result;
    } job{url, {}};
    // The download runs on a worker because the failure message is a modal box that holds
    // DownloadUrl until OK is pressed. The main thread finds the box, checks its text and presses
    // OK.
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
    // A second box within 500 ms would mean the message was shown more than once.
    EXPECT_EQ(WaitForMessageBox(GetCurrentProcessId(), 500), nullptr) << "once";
    DownloadResult refused = job.result;
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.statusCode, 0);
}

TEST_F(DownloadTest, RedirectsAreFollowedWithinTheirSchemeAndALoopEnds) {
    struct Case {
        const char* path;
        DownloadFailure failure;
        int64_t received;
    } cases[] = {
        {"/redirect/3", DownloadFailure::None, 100},
        {"/redirect/10", DownloadFailure::None, 100},
        {"/redirect/11", DownloadFailure::Redirect, 0},
        {"/redirect-loop/0", DownloadFailure::Redirect, 0},
        // To https, ftp and file: a link is followed only as what it claimed.
        {"/redirect-scheme/0", DownloadFailure::Redirect, 0},
        {"/redirect-scheme/1", DownloadFailure::Redirect, 0},
        {"/redirect-scheme/2", DownloadFailure::Redirect, 0},
    };
    for (const Case& c : cases) {
        MemorySink sink;
        DownloadResult r = DownloadUrl(Url(c.path), sink);
        EXPECT_EQ(r.failure, c.failure) << c.path;
        EXPECT_EQ(r.ok, c.failure == DownloadFailure::None) << c.path;
        // On success, the 100 bytes are the body at the end of the chain. A redirect that is
        // refused delivers nothing to the sink.
        EXPECT_EQ(r.received, c.received) << c.path;
    }
    // The loop path must have been requested exactly kMaxRedirects + 1 times: the first request,
    // plus one for each redirect followed before giving up.
    size_t loops = 0;
    for (const std::string& line : faults_->RequestLines())
        if (line.find("/redirect-loop/") != std::string::npos) ++loops;
    EXPECT_EQ(loops, static_cast<size_t>(kMaxRedirects + 1));
}

// A download on a thread of its own, so a test can give up on one that never
// ends and stop it.
struct BackgroundDownload {
    std::wstring url;
    DownloadOptions options;
    MemorySink sink;
    DownloadResult result;
    std::atomic<int> abort{0};
    HANDLE thread = nullptr;

    // abortFlag points at this object's own abort member, and the thread keeps this. So the object
    // must stay where it is from Start until the thread has ended.
    void Start() {
        options.abortFlag = &abort;
        thread = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
            auto* self = static_cast<BackgroundDownload*>(p);
            self->result = DownloadUrl(self->url, self->sink, self->options);
            return 0;
        }, this, 0, nullptr);
    }
    bool Ended(DWORD ms) { return WaitForSingleObject(thread, ms) == WAIT_OBJECT_0; }
    ~BackgroundDownload() {
        // abort is set before the wait so that a download still trickling stops at its next chunk.
        // The destructor then waits at most 30 s, not for the whole body.
        abort = 1;
        if (thread) {
            WaitForSingleObject(thread, 30000);
            CloseHandle(thread);
        }
    }
};

TEST_F(DownloadTest, AReplySomeoneWaitsForIsBoundedAsAWholeHoweverItTrickles) {
    // A byte every 500 ms of 100 000: without a bound on the whole, 14 hours.
    for (const char* path : {"/trickle/100000/500", "/stall/100000/10"}) {
        BackgroundDownload download;
        download.url = Url(path);
        // replyBoundMs caps the reply as a whole. A trickle and a stall must both end as TimedOut
        // well inside the 30 s the test allows.
        download.options.replyBoundMs = 3000;
        download.Start();
        ASSERT_TRUE(download.Ended(30000)) << path;
        EXPECT_FALSE(download.result.ok) << path;
        EXPECT_EQ(download.result.failure, DownloadFailure::TimedOut) << path;
        EXPECT_LT(download.result.received, 100000) << path;
    }
}

// Each test gets its own download folder, made in SetUp and removed in TearDown. The wide path is
// narrowed with WideToAnsi for RemoveTree.
class RecordDownloadTest : public DownloadTest {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        dir_ = std::wstring(temp) + L"录像 downloads " + std::to_wstring(GetCurrentProcessId()) + L"\\";
        CreateDirectoryW(dir_.c_str(), nullptr);
    }
    void TearDown() override {
        std::string dir = wingui::WideToAnsi(std::u16string(dir_.begin(), dir_.end()));
        RemoveTree(dir);
    }
    static bool Exists(const std::wstring& path) {
        // The path goes through LongPathForm so the check also works for paths longer than
        // MAX_PATH.
        return GetFileAttributesW(LongPathForm(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    std::wstring dir_;
};

TEST_F(RecordDownloadTest, OnlyWhatLooksLikeARecordIsKeptAndALongNameIsShortened) {
    struct Case {
        const char* name;
        std::string path;
        std::wstring file;
        RecordDownloads::Outcome outcome;
    } cases[] = {
        {"a plain record", "/bytes/5000/", L"r.mhw", RecordDownloads::Outcome::Saved},
        {"an error page served with 200", "/html/200/", L"r.mhw", RecordDownloads::Outcome::NotRecord},
        {"a package that is no archive", "/bytes/5000/", L"p.dmhw", RecordDownloads::Outcome::NotRecord},
        {"larger than any record", "/cut/1099511627776/10/", L"r.mhw", RecordDownloads::Outcome::TooLarge},
        {"a redirect loop", "/redirect-loop/0/", L"r.mhw", RecordDownloads::Outcome::BadRedirect},
        {"a redirect to another scheme", "/redirect-scheme/0/", L"r.mhw", RecordDownloads::Outcome::BadRedirect},
        {"an error status", "/status/500/", L"r.mhw", RecordDownloads::Outcome::Failed},
        // 300 characters: more than any file system takes for one name.
        {"a 300-character name", "/bytes/5000/", std::wstring(296, L'r') + L".mhw", RecordDownloads::Outcome::Saved},
    };
    for (const Case& c : cases) {
        RecordDownloads downloads;
        // LocalRecordName is applied before the name is joined to the folder, so the 300-character
        // case is checked at its shortened path.
        std::wstring local = dir_ + LocalRecordName(c.file);
        // Anything an earlier case left at this path is deleted first, so Exists reflects only the
        // current case.
        DeleteFileW(LongPathForm(local).c_str());
        std::string name = wingui::WideToUtf8(c.file);
        auto job = downloads.Start(Url(c.path + name), local, nullptr);
        EXPECT_EQ(downloads.Wait(job, 30000), c.outcome) << c.name;
        bool saved = c.outcome == RecordDownloads::Outcome::Saved;
        EXPECT_EQ(Exists(local), saved) << c.name;
        EXPECT_FALSE(Exists(local + L".part")) << c.name;
        if (saved) {
            std::string bytes = ReadFileBytes(wingui::WideToAnsi(std::u16string(local.begin(), local.end())));
            EXPECT_EQ(bytes, Expected(5000)) << c.name;
        }
    }
}

TEST_F(RecordDownloadTest, ADownloadTheUserWasToldFailedIsStopped) {
    RecordDownloads downloads;
    const std::wstring local = dir_ + L"slow.mhw";
    // 4 MB at 20 kB a second: over three minutes if it went on.
    auto job = downloads.Start(Url("/slow/4000000/20000/slow.mhw"), local, nullptr);
    // Returning Pending after 1000 ms also stops the job. Find then no longer sees it, and its
    // .part file must be gone within 15 s.
    EXPECT_EQ(downloads.Wait(job, 1000), RecordDownloads::Outcome::Pending);
    EXPECT_EQ(downloads.Find(local), nullptr) << "no longer under way";
    EXPECT_TRUE(WaitFor([&] { return !Exists(local + L".part"); }, 15000)) << "its partial file went with it";
    EXPECT_FALSE(Exists(local));
    // A new click starts afresh rather than finding the stopped one.
    auto again = downloads.Start(Url("/bytes/100/slow.mhw"), local, nullptr);
    EXPECT_EQ(downloads.Wait(again, 30000), RecordDownloads::Outcome::Saved);
}

}  // namespace
