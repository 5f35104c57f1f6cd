// Viewer comments and remote settings against the comment service: what the
// players send, what they show, and how they bear a service that fails.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <regex>
#include <string>
#include <vector>

#include "player/net/comment_connection.h"
#include "player/net/comment_service.h"
#include "player/res/resource.h"
#include "tests/support/message_boxes.h"
#include "tests/support/overlay_harness.h"
#include "tests/support/service_harness.h"
#include "wingui/text.h"

using namespace testsupport;

namespace {

// A listening socket on a free loopback port, for the tests' own misbehaving
// services.
class LoopbackListener {
public:
    // Port 0 is asked for: address_ is zero-initialised, so its sin_port is 0 and bind takes any
    // free loopback port. getsockname then writes the chosen port back into address_, so Address
    // and Url report the real one. The backlog defaults to 16; UnreachableHost passes 1 so that
    // its queue fills. Each listener makes its own WSAStartup call, and the destructor balances
    // it.
    explicit LoopbackListener(int backlog = 16) {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        address_.sin_family = AF_INET;
        address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket_, reinterpret_cast<sockaddr*>(&address_), sizeof address_);
        int len = sizeof address_;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address_), &len);
        // Connections wait in this queue until someone accepts them. Once the queue is full, a
        // further connect stays pending rather than being refused.
        listen(socket_, backlog);
    }
    ~LoopbackListener() {
        // The socket is closed before WSACleanup drops this listener's Winsock reference.
        Close();
        WSACleanup();
    }
    // Ends a blocked accept.
    void Close() {
        // Closing the socket makes an accept blocked on it return INVALID_SOCKET. This is how the
        // acceptor threads of HangingService and HoldingService end. Resetting the socket to
        // INVALID_SOCKET makes the destructor's second Close, after an explicit one, do nothing.
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }
    SOCKET Socket() const { return socket_; }
    sockaddr_in Address() const { return address_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(ntohs(address_.sin_port)) + path;
    }

private:
    SOCKET socket_ = INVALID_SOCKET;
    sockaddr_in address_ = {};
};

// The record text the rigs play. The md5 parameter of the posts and fetches is taken from it,
// which ties comments from separate players to the same record.
const char kBattle[] = "rounds=5\nround_seconds=600\n";
// Every request the player makes to the comment service starts with this. Tests append an action
// name to pick out its posts or fetches.
const char kCommentPath[] = "GET /recplayer/comment.php?action=";
// Lane 0 of the overlay: where the first comment of a moment scrolls.
const int kLaneTop = 32, kLaneBottom = 57;

// Alpha and each of red, green and blue must be at least 0xC0 (192). So 0xFFC8C8C8 counts, while
// the yellow 0xFFFFFF00 fails on its blue byte of 0 and is never taken for white.
bool WhiteIsh(std::uint32_t argb) {
    return (argb >> 24) >= 0xC0 && ((argb >> 16) & 0xFF) >= 0xC0 && ((argb >> 8) & 0xFF) >= 0xC0 &&
           (argb & 0xFF) >= 0xC0;
}

int WhiteInLaneZero(const OverlayFrame& frame) {
    int n = 0;
    // Rows are clamped to the frame's height, so a frame shorter than the lane reads nothing
    // outside itself.
    for (int y = kLaneTop; y <= kLaneBottom && y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            if (WhiteIsh(frame.At(x, y))) ++n;
    return n;
}

// Only pixels that are exactly opaque yellow count; near-yellow shades are not matched.
int YellowPixels(const OverlayFrame& frame) {
    int n = 0;
    for (std::uint32_t p : frame.argb)
        if (p == 0xFFFFFF00) ++n;
    return n;
}

// The lines keep the order the service returns them in. compare(0, size, prefix) == 0 is a prefix
// test, and it is false for a line shorter than the prefix.
std::vector<std::string> LinesStartingWith(const HostServer& server, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : server.RequestLines())
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

std::string Text(HWND dialog, int id) {
    // The text is read as UTF-16 and then converted to ANSI, so it can be compared with narrow
    // literals. Anything past 255 units is cut off by the buffer.
    wchar_t buf[256] = {0};
    GetDlgItemTextW(dialog, id, buf, 256);
    return wingui::WideToAnsi(std::u16string(reinterpret_cast<const char16_t*>(buf)));
}

void CloseAndWait(const PlaybackRig& rig) {
    // The close is posted rather than sent, so the test thread is not held if the player shows a
    // box while closing.
    PostMessageA(rig.main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(rig.install().WaitForExit(rig.playerPid, 30000));
}

TEST(CommentsLive, APostedCommentReachesAnotherPlayersOverlayAtItsRoundAndSecond) {
    HostServer service;
    ASSERT_TRUE(service.Start());
    std::string md5;
    int second = -1;
    {
        PlaybackRig writer(kBattle);
        writer.install().UseCommentService(service.CommentUrl());
        ASSERT_TRUE(writer.Start()) << writer.failure;
        ASSERT_TRUE(WaitFor([&] { return writer.OverlayRound() == 1; }, 15000));
        // Some seconds into the round, so the comment's second is not 0.
        Sleep(4000);
        // The text holds a colon, one Chinese character, a blank and a hyphen, and each of them is
        // escaped differently in the post the regex below expects.
        SetDlgItemTextW(writer.main, IDC_COMMENT_EDIT, L"Kai:\u597D a-b");
        writer.Press(IDC_SEND);
        std::vector<std::string> posts;
        ASSERT_TRUE(WaitFor([&] { return !(posts = LinesStartingWith(service, std::string(kCommentPath) + "postcomment")).empty(); },
                            15000));
        // A single press must produce exactly one post, not a retry or a duplicate.
        ASSERT_EQ(posts.size(), 1u);
        // "&&" between parameters, "+" for the blank, upper-case escapes of the
        // UTF-8 bytes, the round on screen when it was sent.
        std::smatch m;
        ASSERT_TRUE(std::regex_match(posts[0], m,
                                     std::regex("GET /recplayer/comment\\.php\\?action=postcomment&&md5=([0-9a-f]{32})"
                                                "&&round=1&&second=([0-9]+)&&text=Kai%3A%E5%A5%BD\\+a%2Db HTTP/1\\.1")))
            << posts[0];
        // Group 1 is the record's 32-digit lower-case hex MD5, and group 2 the second the comment
        // was written at.
        md5 = m[1];
        second = std::stoi(m[2]);
        // Only four seconds are slept into the round, so a second of a minute or more would mean
        // the count went wrong.
        EXPECT_LT(second, 60);

        std::vector<std::string> lines = service.RequestLines();
        ASSERT_FALSE(lines.empty());
        // Of all the requests, only the first is checked by position.
        EXPECT_EQ(lines[0], "GET /recplayer/settings.txt HTTP/1.1") << "the settings first, at start-up";
        // The MD5 taken from the post must match the one in both comment fetches, which shows that
        // posts and fetches key the same record.
        for (int round : {0, 1})
            EXPECT_TRUE(service.WaitForRequestLine(std::string(kCommentPath) + "getcomments&&md5=" + md5 +
                                                       "&&round=" + std::to_string(round) + " HTTP/1.1",
                                                   5000))
                << "the fetch on opening and on the round change, round " << round;
        CloseAndWait(writer);
    }

    PlaybackRig reader(kBattle);
    reader.install().UseCommentService(service.CommentUrl());
    ASSERT_TRUE(reader.Start()) << reader.failure;
    ASSERT_TRUE(WaitFor([&] { return reader.OverlayRound() == 1; }, 15000));
    OverlayFrame frame;
    // Snapshot is retried until the overlay yields a frame.
    ASSERT_TRUE(WaitFor([&] { return reader.Snapshot(frame); }, 20000));
    // The overlay counts seconds in frames, which a loaded machine drops: the
    // writer's four seconds may have been fewer on its overlay, and a comment
    // of second 0 or 1 has no "before" that can be seen for sure.
    if (second >= 2) {
        EXPECT_EQ(WhiteInLaneZero(frame), 0) << "nothing before the comment's second";
    }
    // The timeout follows the comment's second. For example, second 4 gives 19 s: the second
    // itself plus 15 s of slack for dropped frames and scrolling in.
    EXPECT_TRUE(WaitFor([&] { return reader.Snapshot(frame) && WhiteInLaneZero(frame) > 20; },
                        (second + 15) * 1000))
        << "the comment scrolls in on lane 0 at second " << second;
    EXPECT_EQ(reader.OverlayRound(), 1);
    EXPECT_EQ(YellowPixels(frame), 0) << "another viewer's comment has no frame";
    // A timeout of 0 checks for a message box right now, without waiting for one to appear.
    EXPECT_EQ(WaitForMessageBox(reader.playerPid, 0), nullptr);
}

TEST(CommentsLive, RemoteSettingsSetTheSubmissionLink) {
    // The extra arguments make the service's settings.txt name these two URLs. The test then reads
    // them back from the player's log.
    HostServer service(HostServer::Kind::CommentService,
                       {"--submit-url", "http://127.0.0.1:9/submit-here", "--rec-page-url", "http://127.0.0.1:9/records.html"});
    ASSERT_TRUE(service.Start());
    GameFolder folder;
    PlayerInstall install(folder.GamePath());
    install.UseCommentService(service.CommentUrl());
    DWORD pid = install.Start();
    ASSERT_NE(install.WaitForMainWindow(pid), nullptr);
    auto logHas = [&](const std::string& text) {
        return WaitFor([&] { return ReadFileBytes(install.LogFile()).find(text) != std::string::npos; }, 10000);
    };
    EXPECT_TRUE(logHas("SubmitUrl http://127.0.0.1:9/submit-here"));
    EXPECT_TRUE(logHas("RecPageUrl http://127.0.0.1:9/records.html"));
    // No record is open, so the settings fetch must be the only request the service records.
    EXPECT_EQ(service.RequestLines(), std::vector<std::string>{"GET /recplayer/settings.txt HTTP/1.1"});
}

TEST(CommentsFailing, RepliesOtherThan200AreSilentAndTheConnectionStaysInUse) {
    // Answers every comment request with 404.
    HostServer notFound(HostServer::Kind::FaultServer);
    ASSERT_TRUE(notFound.Start());
    PlaybackRig rig(kBattle);
    rig.install().UseCommentService(notFound.CommentUrl());
    ASSERT_TRUE(rig.Start()) << rig.failure;
    ASSERT_TRUE(WaitFor([&] { return rig.OverlayRound() == 1; }, 15000));
    SetDlgItemTextA(rig.main, IDC_COMMENT_EDIT, "still sent");
    rig.Press(IDC_SEND);
    // The post still goes out exactly once even though every reply is 404.
    EXPECT_TRUE(WaitFor([&] { return LinesStartingWith(notFound, std::string(kCommentPath) + "postcomment").size() == 1; },
                        15000));
    // Exactly two fetches are expected. A 404 must not make the player retry a fetch, or the count
    // would grow.
    EXPECT_EQ(LinesStartingWith(notFound, std::string(kCommentPath) + "getcomments").size(), 2u)
        << "round 0 on opening and round 1";
    // Waiting a full second for a message box that never appears shows the failures stayed silent.
    EXPECT_EQ(WaitForMessageBox(rig.playerPid, 1000), nullptr);
}

TEST(CommentsFailing, ARefusedConnectionIsReportedOnceAndCommentsGoOnOnceTheServiceIsBack) {
    HostServer service;
    ASSERT_TRUE(service.Start());
    // Starting and then stopping the service leaves its URL pointing at a port where nobody
    // listens, so every connect is refused.
    ASSERT_TRUE(service.Stop());
    PlaybackRig rig(kBattle);
    rig.install().UseCommentService(service.CommentUrl());
    // The settings fetch at start-up finds nobody listening.
    DWORD pid = 0;
    {
        // Start() waits for the main window, which comes after the message.
        HANDLE starter = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
            static_cast<PlaybackRig*>(p)->Start();
            return 0;
        }, &rig, 0, nullptr);
        ASSERT_NE(starter, nullptr);
        HWND box = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            pid = rig.playerPid;
            return pid && (box = WaitForMessageBox(pid, 0)) != nullptr;
        }, 30000));
        EXPECT_EQ(MessageBoxText(box), "网络连接失败");
        PressButton(box, IDOK);
        // The test waits for Start to return before it reads rig.overlay, which Start sets.
        WaitForSingleObject(starter, 60000);
        CloseHandle(starter);
    }
    ASSERT_NE(rig.overlay, nullptr) << rig.failure;

    // The service is back: after its pause the player tries it again, and
    // the comment the viewer sends reaches it.
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(WaitFor([&] { return rig.OverlayRound() == 1; }, 15000));
    SetDlgItemTextA(rig.main, IDC_COMMENT_EDIT, "sent after all");
    rig.Press(IDC_SEND);
    EXPECT_TRUE(WaitFor([&] {
        return LinesStartingWith(service, std::string(kCommentPath) + "postcomment").size() == 1 &&
               !LinesStartingWith(service, std::string(kCommentPath) + "getcomments").empty();
    }, 90000)) << "the comment was posted and comments fetched once the service answered";
    // A timeout of 0 is enough here: the earlier box was already answered, so any box present now
    // would be a second report.
    EXPECT_EQ(WaitForMessageBox(pid, 0), nullptr) << "reported once";
    EXPECT_EQ(Text(rig.main, IDC_COMMENT_EDIT), "") << "the comment was taken";
}

// Accepts connections and answers only the settings: every other request is
// read and left unanswered, as a service that hangs.
class HangingService {
public:
    // listener_ is a member, so it is already bound and listening before the body starts the
    // accept thread.
    HangingService() {
        thread_ = CreateThread(nullptr, 0, Accept, this, 0, nullptr);
    }
    ~HangingService() {
        // Closing the listener ends the accept loop. Only after that thread is gone are the client
        // sockets closed, which ends the requests the player still has hanging.
        listener_.Close();
        WaitForSingleObject(thread_, 5000);
        CloseHandle(thread_);
        for (SOCKET s : clients_) closesocket(s);
    }
    std::string CommentUrl() const { return listener_.Url("/recplayer/comment.php"); }
    // The accept thread reads this flag for every connection. Setting it to false leaves even the
    // settings request unanswered.
    bool answerSettings = true;

private:
    static DWORD WINAPI Accept(LPVOID p) {
        auto* self = static_cast<HangingService*>(p);
        for (;;) {
            SOCKET c = accept(self->listener_.Socket(), nullptr, nullptr);
            if (c == INVALID_SOCKET) return 0;
            self->clients_.push_back(c);
            char buf[4096];
            // A single recv is enough, because only the request line is looked at. The spare byte
            // in buf leaves room for the terminating NUL that strstr needs.
            int n = recv(c, buf, sizeof buf - 1, 0);
            // A connection that closes or fails before sending anything stays in clients_, and the
            // loop goes on to accept the next one.
            if (n <= 0) continue;
            buf[n] = 0;
            if (self->answerSettings && strstr(buf, "GET /recplayer/settings.txt")) {
                // Content-Length 2 matches "{}", and sizeof reply - 1 leaves out the array's NUL.
                // Every other request gets no reply, and its socket is kept open so the player's
                // read waits.
                const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
                send(c, reply, sizeof reply - 1, 0);
            }
        }
    }
    LoopbackListener listener_;
    HANDLE thread_ = nullptr;
    std::vector<SOCKET> clients_;
};

TEST(CommentsFailing, AServiceThatNeverAnswersHoldsUpNeitherStartNorStop) {
    // At start-up: the settings never come, the player gives up and starts.
    {
        HangingService silent;
        // With the settings never answered, the player's own bound ends the wait, and it shows the
        // network failure box before its main window.
        silent.answerSettings = false;
        GameFolder folder;
        PlayerInstall install(folder.GamePath());
        install.UseCommentService(silent.CommentUrl());
        DWORD pid = install.Start();
        HWND box = WaitForMessageBox(pid, 60000);
        ASSERT_NE(box, nullptr) << "start-up gave up on the service";
        EXPECT_EQ(MessageBoxText(box), "网络连接失败");
        PressButton(box, IDOK);
        HWND main = install.WaitForMainWindow(pid);
        ASSERT_NE(main, nullptr);
        PostMessageA(main, WM_CLOSE, 0, 0);
        EXPECT_TRUE(install.WaitForExit(pid, 30000));
    }
    // At stop: a comment fetch hangs while the player closes.
    HangingService hanging;
    PlaybackRig rig(kBattle);
    rig.install().UseCommentService(hanging.CommentUrl());
    ASSERT_TRUE(rig.Start()) << rig.failure;
    PostMessageA(rig.main, WM_CLOSE, 0, 0);
    // The hung fetch may still report its failure while the player goes.
    bool exited = WaitFor([&] {
        if (HWND box = WaitForMessageBox(rig.playerPid, 0)) PressButton(box, IDOK);
        return rig.install().WaitForExit(rig.playerPid, 0);
    }, 60000);
    EXPECT_TRUE(exited);
}

}  // namespace

namespace {

// Answers the name dialog the name button opens.
void SetName(const PlaybackRig& rig, const char* name) {
    rig.PressLater(IDC_NAME);
    HWND dialog = nullptr;
    // The dialog is found by the standard dialog class and its caption, among the windows of the
    // player's process only.
    ASSERT_TRUE(WaitFor([&] { return (dialog = FindProcessWindow(rig.playerPid, "#32770", "显示名称")) != nullptr; },
                        5000));
    SetDlgItemTextA(dialog, IDC_DLG_EDIT, name);
    PressButton(dialog, IDOK);
    ASSERT_TRUE(WaitUntilClosed(dialog, 20000));
}

// Presses send and answers the refusal it must bring.
void SendRefused(const PlaybackRig& rig, const std::string& message) {
    rig.PressLater(IDC_SEND);
    // The refusal has to be a message box in the player's process that appears within 5 s.
    HWND box = WaitForMessageBox(rig.playerPid, 5000);
    ASSERT_NE(box, nullptr) << message;
    EXPECT_EQ(MessageBoxText(box), message);
    PressButton(box, IDOK);
    ASSERT_TRUE(WaitUntilClosed(box, 5000));
}

}  // namespace

TEST(CommentEntry, NamePrefixIntervalAndLengthRules) {
    HostServer service;
    ASSERT_TRUE(service.Start());
    PlaybackRig rig(kBattle);
    rig.install().UseCommentService(service.CommentUrl());
    ASSERT_TRUE(rig.Start()) << rig.failure;
    HWND edit = GetDlgItem(rig.main, IDC_COMMENT_EDIT);
    auto entry = [&] { return Text(rig.main, IDC_COMMENT_EDIT); };
    auto posts = [&] { return LinesStartingWith(service, std::string(kCommentPath) + "postcomment"); };

    SetName(rig, "Kai");
    EXPECT_EQ(entry(), "Kai:");
    // EM_GETSEL puts the selection's start in the low word and its end in the high word. Both
    // being 4 means the caret sits after "Kai:" with nothing selected.
    DWORD selection = static_cast<DWORD>(SendMessageA(edit, EM_GETSEL, 0, 0));
    EXPECT_EQ(LOWORD(selection), 4);
    EXPECT_EQ(HIWORD(selection), 4) << "the caret right after the colon";

    // The name and its colon alone are long enough.
    rig.Press(IDC_SEND);
    ASSERT_TRUE(WaitFor([&] { return posts().size() == 1; }, 10000));
    // After a send, the edit is reset to the name prefix alone.
    EXPECT_EQ(entry(), "Kai:");

    // Too soon after the last send: refused, the text kept.
    SetDlgItemTextW(rig.main, IDC_COMMENT_EDIT, L"Kai:hello");
    SendRefused(rig, "评论间隔不能超过5秒");
    EXPECT_EQ(entry(), "Kai:hello");

    // This waits 5.5 s: past the five seconds that must pass between one user's posts, with half a
    // second to spare.
    Sleep(5500);
    rig.Press(IDC_SEND);
    ASSERT_TRUE(WaitFor([&] { return posts().size() == 2; }, 10000));
    EXPECT_EQ(entry(), "Kai:") << "the prefix comes back after a send";

    // Clearing the name drops the old prefix.
    SetDlgItemTextW(rig.main, IDC_COMMENT_EDIT, L"Kai:hello");
    SetName(rig, "");
    // "Kai:" is removed from the front of the text, and nothing is put in its place.
    EXPECT_EQ(entry(), "hello");

    // One Chinese character is one character, though two bytes.
    Sleep(5500);
    SetDlgItemTextW(rig.main, IDC_COMMENT_EDIT, L"\u597D");
    // The refusal shows that the length is counted in characters, not bytes.
    SendRefused(rig, "评论长度小于2，请认真评论！");
    EXPECT_EQ(entry(), "好");

    // Text before a colon is taken for an old name.
    SetDlgItemTextW(rig.main, IDC_COMMENT_EDIT, L"a:b");
    SetName(rig, "Kai");
    // Whatever stands before the colon, here "a", is replaced by the new name.
    EXPECT_EQ(entry(), "Kai:b");

    // Refused sends never reach the service, so only the first two presses that were accepted
    // appear.
    std::vector<std::string> sent = posts();
    ASSERT_EQ(sent.size(), 2u);
    // The colon goes out as %3A, and the trailing " HTTP/1.1" shows nothing follows the prefix.
    EXPECT_NE(sent[0].find("&&text=Kai%3A HTTP/1.1"), std::string::npos) << sent[0];
    EXPECT_NE(sent[1].find("&&text=Kai%3Ahello HTTP/1.1"), std::string::npos) << sent[1];
}

TEST(CommentsFailing, AnUnusableServiceAddressEndsThePlayerAfterSayingSo) {
    GameFolder folder;
    PlayerInstall install(folder.GamePath());
    install.UseCommentService("not an address");
    DWORD pid = install.Start();
    // The two boxes are expected in this order. Each one must close before the next is looked for.
    for (const char* message : {"异常", "连接失败"}) {
        HWND box = WaitForMessageBox(pid, 20000);
        ASSERT_NE(box, nullptr) << message;
        EXPECT_EQ(MessageBoxText(box), message);
        PressButton(box, IDOK);
        ASSERT_TRUE(WaitUntilClosed(box, 5000));
    }
    EXPECT_TRUE(install.WaitForExit(pid, 20000));
    // After reporting both failures, the player ends with exit code 0.
    EXPECT_EQ(install.ExitCode(pid), 0u);
}

namespace {

// A listener whose accept queue is full: a connect to it is neither accepted
// nor refused, as with a host that drops packets.
class UnreachableHost {
public:
    // The backlog is 1. Four non-blocking connects are made, so the constructor does not wait on
    // them; nobody accepts them, so they fill the queue. The 200 ms sleep lets them settle there
    // before a test connects.
    UnreachableHost() : listener_(1) {
        sockaddr_in addr = listener_.Address();
        for (int i = 0; i < 4; ++i) {
            SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            u_long nonBlocking = 1;
            ioctlsocket(s, FIONBIO, &nonBlocking);
            connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            fillers_.push_back(s);
        }
        Sleep(200);
    }
    ~UnreachableHost() {
        // Closing the fillers frees the queue before listener_ is destroyed, since the members are
        // destroyed after this body runs.
        for (SOCKET s : fillers_) closesocket(s);
    }
    std::string Url(const std::string& path) const { return listener_.Url(path); }

private:
    LoopbackListener listener_;
    std::vector<SOCKET> fillers_;
};

}  // namespace

TEST(CommentConnection, GivesUpConnectingWithinItsBoundReportsOnlyTheFirstFailureAndPauses) {
    UnreachableHost host;
    sunvale::CommentConnection connection;
    std::string url = host.Url("/recplayer/comment.php");
    // The URL is plain ASCII, so widening it byte by byte gives the exact wide string.
    ASSERT_TRUE(connection.Open(std::wstring(url.begin(), url.end())));
    struct Job {
        sunvale::CommentConnection* connection;
        sunvale::FetchOutcome outcome;
    } first{&connection, sunvale::FetchOutcome::Ok}, second{&connection, sunvale::FetchOutcome::Ok};
    // Each thread writes only its own Job's outcome. The one thing the two threads share is the
    // connection.
    auto run = [](LPVOID p) -> DWORD {
        auto* job = static_cast<Job*>(p);
        std::string text;
        job->outcome = job->connection->FetchText(sunvale::kSettingsObject, sunvale::kSettingsReplyMs, text);
        return 0;
    };
    HANDLE threads[2] = {CreateThread(nullptr, 0, run, &first, 0, nullptr),
                         CreateThread(nullptr, 0, run, &second, 0, nullptr)};
    // A connect left to itself here blocks for minutes; the bound is 2 x 2 s.
    ASSERT_EQ(WaitForMultipleObjects(2, threads, TRUE, 30000), WAIT_OBJECT_0);
    for (HANDLE t : threads) CloseHandle(t);
    // The two bools add as 0 or 1, so the sum is 1 only when exactly one fetch reports the
    // failure. The other fetch's outcome is not checked.
    EXPECT_EQ((first.outcome == sunvale::FetchOutcome::NetworkFailure) +
                  (second.outcome == sunvale::FetchOutcome::NetworkFailure),
              1);
    int status = 0;
    EXPECT_EQ(connection.FetchStatus(L"/recplayer/comment.php", sunvale::kPostReplyMs, status),
              sunvale::FetchOutcome::Waiting)
        << "nothing sent during the pause after the failure";
}

namespace {

// A comment service of the test's own that holds the first post until the
// test lets it go, so later comments wait behind it in the player's queue.
class HoldingService {
public:
    HoldingService() {
        // The event is manual-reset and starts unsignalled. Once Release sets it, it stays set, so
        // any later wait on it returns at once.
        release_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        acceptor_ = CreateThread(nullptr, 0, Accept, this, 0, nullptr);
    }
    ~HoldingService() {
        // The event is set first so a worker held on the first post can return. Then the acceptor
        // is stopped, so workers_ stops growing before it is walked. Then the client sockets are
        // closed, which ends workers blocked in recv.
        SetEvent(release_);
        listener_.Close();
        WaitForSingleObject(acceptor_, 5000);
        CloseHandle(acceptor_);
        {
            wingui::Lock lock(lock_);
            for (SOCKET s : clients_) closesocket(s);
        }
        for (HANDLE h : workers_) {
            WaitForSingleObject(h, 5000);
            CloseHandle(h);
        }
        CloseHandle(release_);
    }
    std::string CommentUrl() const { return listener_.Url("/recplayer/comment.php"); }
    void Release() { SetEvent(release_); }
    std::vector<std::string> Posts() const {
        wingui::Lock lock(lock_);
        // A copy is returned under the lock, because worker threads keep appending to posts_.
        return posts_;
    }
    bool Received(const std::string& part) const {
        wingui::Lock lock(lock_);
        for (const std::string& line : lines_)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

private:
    struct Client {
        HoldingService* self;
        SOCKET socket;
    };
    static DWORD WINAPI Accept(LPVOID p) {
        auto* self = static_cast<HoldingService*>(p);
        for (;;) {
            SOCKET c = accept(self->listener_.Socket(), nullptr, nullptr);
            if (c == INVALID_SOCKET) return 0;
            // The lock is held while the socket and its worker are recorded, so the destructor's
            // loops see both lists together. The heap-allocated Client belongs to Serve from here
            // on.
            wingui::Lock lock(self->lock_);
            self->clients_.push_back(c);
            self->workers_.push_back(CreateThread(nullptr, 0, Serve, new Client{self, c}, 0, nullptr));
        }
    }
    // Keep-alive: one request after another on the connection.
    static DWORD WINAPI Serve(LPVOID p) {
        std::unique_ptr<Client> client(static_cast<Client*>(p));
        HoldingService* self = client->self;
        std::string pending;
        char buf[4096];
        for (;;) {
            size_t end;
            // Data is read until a blank line ends the headers. Requests are handled as having no
            // body. Bytes that arrive past the blank line stay in pending and start the next
            // request.
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                int n = recv(client->socket, buf, sizeof buf, 0);
                if (n <= 0) return 0;
                pending.append(buf, static_cast<size_t>(n));
            }
            std::string line = pending.substr(0, pending.find("\r\n"));
            // Only this request's headers are erased, through the four bytes of "\r\n\r\n".
            pending.erase(0, end + 4);
            {
                wingui::Lock lock(self->lock_);
                self->lines_.push_back(line);
            }
            // Comment fetches for rounds other than 1 get an empty list.
            std::string body = "[]";
            if (line.find("action=postcomment") != std::string::npos) {
                bool first;
                {
                    wingui::Lock lock(self->lock_);
                    self->posts_.push_back(line);
                    // Whether this is the first post is decided under the lock, so exactly one
                    // worker holds.
                    first = self->posts_.size() == 1;
                }
                // Only the first post waits, for Release or 60 s at most. Posts get an empty body.
                if (first) WaitForSingleObject(self->release_, 60000);
                body.clear();
            } else if (line.find("settings.txt") != std::string::npos) {
                body = "{}";
            } else if (line.find("&&round=1 HTTP") != std::string::npos) {
                // Round 1's fetch gets a single comment at second 5. The test uses its arrival on
                // screen as a clock.
                body = R"([{"text":"clock","second":"5","round":"1"}])";
            }
            // The reply has no Connection: close. Content-Length marks where it ends, so the
            // player can send its next request on the same connection; for "[]" the length is 2.
            std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
            if (send(client->socket, reply.data(), static_cast<int>(reply.size()), 0) <= 0) return 0;
        }
    }

    LoopbackListener listener_;
    HANDLE acceptor_ = nullptr;
    HANDLE release_ = nullptr;
    // The lock is mutable so the const Posts and Received can take it.
    mutable wingui::CriticalSection lock_;
    std::vector<SOCKET> clients_;
    std::vector<HANDLE> workers_;
    std::vector<std::string> posts_;
    std::vector<std::string> lines_;
};

void JumpTo(const PlaybackRig& rig, int round) {
    rig.PressLater(IDC_JUMP);
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (dialog = FindProcessWindow(rig.playerPid, "#32770", "设置跳转回合数")) != nullptr; },
                        20000));
    // The round is typed as its decimal text, for example "3".
    SetDlgItemTextA(dialog, IDC_DLG_EDIT, std::to_string(round).c_str());
    PressButton(dialog, IDOK);
    ASSERT_TRUE(WaitUntilClosed(dialog, 20000));
}

}  // namespace

TEST(CommentsLive, ACommentPostedAfterTheRoundChangedGoesOutWithTheNewRoundAndItsOwnSecond) {
    HoldingService service;
    PlaybackRig rig(kBattle);
    rig.install().UseCommentService(service.CommentUrl());
    ASSERT_TRUE(rig.Start()) << rig.failure;
    ASSERT_TRUE(WaitFor([&] { return rig.OverlayRound() == 1; }, 15000));
    // The overlay's seconds are counted in frames, which a loaded machine
    // drops: the fetched comment of second 5 entering the screen is the clock.
    OverlayFrame frame;
    // White on lane 0 means second 5 of round 1 has passed, however many frames the overlay
    // dropped.
    ASSERT_TRUE(WaitFor([&] { return rig.Snapshot(frame) && WhiteInLaneZero(frame) > 20; }, 60000))
        << "the comment of second 5 scrolls in";
    SetDlgItemTextA(rig.main, IDC_COMMENT_EDIT, "held");
    rig.Press(IDC_SEND);
    // The first post is now held by the service, and no reply has come.
    ASSERT_TRUE(WaitFor([&] { return service.Posts().size() == 1; }, 30000));

    // Written at second 5 of round 1 or later (and past the 5 s between one
    // user's posts), then waiting behind the held post while the replay moves
    // to round 3.
    Sleep(5500);
    SetDlgItemTextA(rig.main, IDC_COMMENT_EDIT, "queued");
    rig.Press(IDC_SEND);
    // The jump happens while "queued" is still waiting behind the held post.
    JumpTo(rig, 3);
    ASSERT_TRUE(WaitFor([&] { return rig.OverlayRound() == 3; }, 15000));
    // The round's fetch shows the player has taken the change up.
    ASSERT_TRUE(WaitFor([&] { return service.Received("&&round=3 HTTP"); }, 30000));
    // Only after the player has fetched round 3 is the held post let go, so the queued post leaves
    // after the round change.
    service.Release();
    ASSERT_TRUE(WaitFor([&] { return service.Posts().size() == 2; }, 30000));

    std::smatch m;
    std::string queued = service.Posts()[1];
    // The trailing blank in the pattern makes sure the text is exactly "queued", followed by "
    // HTTP/1.1".
    ASSERT_TRUE(std::regex_search(queued, m, std::regex("&&round=([0-9]+)&&second=([0-9]+)&&text=queued ")))
        << queued;
    EXPECT_EQ(m[1], "3") << "the round as it is when the post goes out";
    EXPECT_GE(std::stoi(m[2]), 5) << "the second it was written at in round 1";
}
