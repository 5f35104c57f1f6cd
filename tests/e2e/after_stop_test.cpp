// What a stopped playback leaves behind must not stop the next one: its
// commentary still downloads, and record links still download and play.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <utility>
#include <string>
#include <vector>

#include "player/settings/config.h"
#include "player/audio/sound_cueing.h"
#include "player/records/record_md5.h"
#include "player/res/resource.h"
#include "tests/support/message_boxes.h"
#include "tests/support/overlay_harness.h"
#include "tests/support/page_view.h"
#include "tests/support/service_harness.h"
#include "tests/support/silent_commentary.h"
#include "wingui/handles.h"
#include "wingui/profile_text.h"
#include "wingui/text.h"

using namespace testsupport;

namespace {

const int kWaitMs = 30000;
// The game shows round 1 for ever: a round fetched ahead of it never begins,
// so nothing but the fetch ahead can bring its sound.
const char kRecord[] = "rounds=3\nround_seconds=600\nfixed_round=1\n";

std::string Fixture(const char* name) {
    return ReadFileBytes(UnixToDos(std::string(SUNVALE_FIXTURE_DIR "/") + name));
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += "[" + line + "] ";
    return all;
}

// The open sound as the player reads it back ("none", or "round=R ...").
std::string SoundState(const PlaybackRig& rig) {
    std::string path = rig.gameFolder().dir() + "sound state.txt";
    DeleteFileA(path.c_str());
    COPYDATASTRUCT request = {sunvale::kSoundStateCopyData, static_cast<DWORD>(path.size() + 1),
                              const_cast<char*>(path.c_str())};
    DWORD_PTR written = 0;
    if (!SendMessageTimeoutA(rig.main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&request), SMTO_NORMAL, 5000,
                             &written) ||
        written != 1)
        return "no answer";
    return ReadFileBytes(path);
}

// Stops the playback, then plays the same record again through the play
// button's file dialog; the rig then follows the new overlay.
::testing::AssertionResult StopAndPlayAgain(PlaybackRig& rig) {
    rig.Press(IDC_STOP);
    if (!rig.gameFolder().WaitForJournalLines("close", 1, kWaitMs) ||
        !WaitFor([&] { return !IsWindow(rig.overlay) && rig.gameFolder().GameProcesses().empty(); }, kWaitMs))
        return ::testing::AssertionFailure() << "the first playback did not end";
    rig.PressLater(IDC_PLAY);
    HWND dialog = nullptr;
    if (!WaitFor([&] { return (dialog = FindOpenDialog(rig.main)) != nullptr; }, kWaitMs))
        return ::testing::AssertionFailure() << "play asked for no record";
    ChooseInOpenDialog(dialog, rig.RecordPath());
    if (!WaitFor([&] { return (rig.overlay = FindProcessWindow(rig.playerPid, "#32770", "Dialog")) != nullptr; },
                 kWaitMs) ||
        !rig.gameFolder().WaitForJournalLines("battle ", 2, kWaitMs))
        return ::testing::AssertionFailure() << "the record did not play again";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(AfterStop, CommentaryNotCachedIsStillDownloadedForTheNextPlayback) {
    struct Case {
        const char* name;
        int uncached;    // the round whose sound goes from the cache after the stop
        bool neverHeld;  // its download may not hold the replay
    };
    const Case cases[] = {
        {"the sound of the round on screen", 1, false},
        {"the sound of the next round, fetched ahead", 2, true},
    };
    const std::string served = Fixture("round_mono_2s.mp3"), cached = Fixture("round_20s.mp3");
    ASSERT_FALSE(served.empty() || cached.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostServer service;
        ASSERT_TRUE(service.Start());
        PlaybackRig rig(kRecord, "", true);
        wingui::WriteProfileValue(wingui::GbkToWide(rig.install().ConfigIni()), L"Servers", L"Sound", wingui::GbkToWide(service.BaseUrl()));
        wingui::WriteProfileValue(wingui::GbkToWide(rig.install().ConfigIni()), L"Servers", L"Comment", wingui::GbkToWide(service.CommentUrl()));
        const std::string md5 = sunvale::RecordMd5(wingui::GbkToWide(rig.RecordPath()));
        const std::string cacheDir = rig.install().ConfigDir() + "tempSoundFile\\" + md5 + "\\";
        auto cachePath = [&](int round) { return cacheDir + std::to_string(round) + ".mp3"; };
        const std::string serverPath =
            "sunvale/TarvoReelmax/sounds/" + md5.substr(0, 2) + "/" + md5 + "/" + std::to_string(c.uncached) + ".mp3";
        // The first playback finds every sound it needs in the cache.
        CreateDirectoryA((rig.install().ConfigDir() + "tempSoundFile\\").c_str(), nullptr);
        CreateDirectoryA(cacheDir.c_str(), nullptr);
        for (int round = 0; round <= 2; ++round) ASSERT_TRUE(WriteFileBytes(cachePath(round), cached));
        ASSERT_TRUE(service.PutFile(serverPath, served));

        ASSERT_TRUE(rig.Start()) << rig.failure;
        ASSERT_TRUE(WaitFor([&] { return SoundState(rig).find("round=1 ") == 0; }, kWaitMs)) << SoundState(rig);
        ASSERT_TRUE(DeleteFileA(cachePath(c.uncached).c_str()));
        const size_t controlsBefore = rig.ControlMessages().size();
        ASSERT_TRUE(StopAndPlayAgain(rig));

        EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(cachePath(c.uncached)) == served; }, kWaitMs))
            << "requests: " << Joined(service.RequestLines());
        EXPECT_TRUE(WaitFor([&] { return SoundState(rig).find("round=1 ") == 0; }, kWaitMs)) << SoundState(rig);
        // Whether round 1 had to wait for its sound depends on how soon the game's
        // round was read; either way the replay plays on, and the round fetched
        // ahead never held it.
        auto controls = [&] {
            std::vector<std::string> all = rig.ControlMessages();
            return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(controlsBefore, all.size())),
                                            all.end());
        };
        auto playsOn = [&] {
            std::vector<std::string> control = controls();
            return std::count(control.begin(), control.end(), "1,0") == std::count(control.begin(), control.end(), "1,30");
        };
        EXPECT_TRUE(WaitFor(playsOn, kWaitMs)) << Joined(controls());
        if (c.neverHeld) {
            EXPECT_TRUE(controls().empty()) << Joined(controls());
        }
        EXPECT_EQ(WaitForMessageBox(rig.playerPid, 0), nullptr);
    }
}

namespace {

// A sound server whose first answer sends its head and a little of the body,
// then nothing more until the server goes; every later request gets the
// whole body.
class StallingSoundServer {
public:
    explicit StallingSoundServer(std::string body) : body_(std::move(body)) {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        listen(listener_, 16);
        acceptor_.Reset(CreateThread(nullptr, 0, Accept, this, 0, nullptr));
    }
    ~StallingSoundServer() {
        closesocket(listener_);
        WaitForSingleObject(acceptor_.Get(), 5000);
        wingui::Lock lock(lock_);
        for (SOCKET s : clients_) closesocket(s);
        WSACleanup();
    }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int Requests() const {
        wingui::Lock lock(lock_);
        return requests_;
    }

private:
    static DWORD WINAPI Accept(LPVOID p) {
        auto* self = static_cast<StallingSoundServer*>(p);
        for (;;) {
            SOCKET c = accept(self->listener_, nullptr, nullptr);
            if (c == INVALID_SOCKET) return 0;
            std::string head;
            char buf[4096];
            int n = 0;
            while (head.find("\r\n\r\n") == std::string::npos && (n = recv(c, buf, sizeof buf, 0)) > 0)
                head.append(buf, static_cast<size_t>(n));
            bool first;
            {
                wingui::Lock lock(self->lock_);
                self->clients_.push_back(c);
                first = ++self->requests_ == 1;
            }
            const std::string& body = self->body_;
            std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + (first ? body.substr(0, 100) : body);
            send(c, reply.data(), static_cast<int>(reply.size()), 0);
            if (!first) shutdown(c, SD_SEND);
        }
    }

    std::string body_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    wingui::UniqueHandle acceptor_;
    mutable wingui::CriticalSection lock_;
    std::vector<SOCKET> clients_;
    int requests_ = 0;
};

}  // namespace

// The same record played again while the stopped playback's download of a
// sound is still stuck: the new playback's round must not wait on that one.
TEST(AfterStop, ASoundStuckDownloadingAtTheStopIsFetchedAgainForTheNextPlayback) {
    const std::string served = Fixture("round_mono_2s.mp3"), cached = Fixture("round_20s.mp3");
    ASSERT_FALSE(served.empty() || cached.empty());
    StallingSoundServer sounds(served);
    PlaybackRig rig(kRecord, "", true);
    wingui::WriteProfileValue(wingui::GbkToWide(rig.install().ConfigIni()), L"Servers", L"Sound", wingui::GbkToWide(sounds.BaseUrl()));
    const std::string cacheDir =
        rig.install().ConfigDir() + "tempSoundFile\\" + sunvale::RecordMd5(wingui::GbkToWide(rig.RecordPath())) + "\\";
    CreateDirectoryA((rig.install().ConfigDir() + "tempSoundFile\\").c_str(), nullptr);
    CreateDirectoryA(cacheDir.c_str(), nullptr);
    for (const char* name : {"0.mp3", "2.mp3"}) ASSERT_TRUE(WriteFileBytes(cacheDir + name, cached));

    // Round 1's sound, fetched ahead, stalls; round 1 waits for it.
    ASSERT_TRUE(rig.Start()) << rig.failure;
    // The game journals the pause on its own time: counting from before it is
    // journaled would take it for the new playback's.
    ASSERT_TRUE(WaitFor(
        [&] {
            std::vector<std::string> all = rig.ControlMessages();
            return sounds.Requests() == 1 && rig.OverlayRound() == 1 && std::count(all.begin(), all.end(), "1,0") == 1;
        },
        kWaitMs));
    const size_t controlsBefore = rig.ControlMessages().size();
    ASSERT_TRUE(StopAndPlayAgain(rig));

    // Whatever the stuck download tells when it gives up, the new playback's
    // round gets its sound and the replay goes on.
    std::vector<std::string> boxes;
    auto played = [&] {
        if (HWND box = WaitForMessageBox(rig.playerPid, 0)) {
            boxes.push_back(MessageBoxText(box));
            PressButton(box, IDOK);
            WaitUntilClosed(box, 5000);
        }
        std::vector<std::string> all = rig.ControlMessages();
        std::vector<std::string> control(all.begin() + static_cast<std::ptrdiff_t>(std::min(controlsBefore, all.size())),
                                         all.end());
        // The stop resumes the old replay; the new one pauses for its sound and
        // resumes once it plays.
        return ReadFileBytes(cacheDir + "1.mp3") == served && SoundState(rig).find("round=1 ") == 0 &&
               std::count(control.begin(), control.end(), "1,0") >= 1 && control.back() == "1,30";
    };
    EXPECT_TRUE(WaitFor(played, 3 * kWaitMs))
        << "requests: " << sounds.Requests() << "; sound: " << SoundState(rig) << "; boxes: " << Joined(boxes)
        << "; control: " << Joined(rig.ControlMessages()) << "; cached bytes: " << ReadFileBytes(cacheDir + "1.mp3").size()
        << " of " << served.size();
}

TEST(AfterStop, ARecordLinkNotYetDownloadedStillDownloadsAndPlays) {
    const std::string first = "rounds=4\nround_seconds=600\n", second = "rounds=5\nround_seconds=600\n";
    HostServer service;
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(service.PutFile("recplayer/records/first.mhw", first));
    ASSERT_TRUE(service.PutFile("recplayer/records/second.mhw", second));
    ASSERT_TRUE(service.PutFile("recplayer/index.html",
                                "<a href=\"records/first.mhw\">first</a><a href=\"records/second.mhw\">second</a>"));
    GameFolder game;
    PlayerInstall install(game.GamePath());
    install.UseCommentService(service.CommentUrl());
    for (const std::string* record : {&first, &second}) CacheSilentCommentary(install.ConfigDir(), *record);

    DWORD pid = install.Start();
    HWND main = install.WaitForMainWindow(pid);
    ASSERT_NE(main, nullptr);
    HWND page = PageControl(main);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitFor([&] { return LinkCount(page) == 2; }, kWaitMs));

    ClickLink(page, 0);
    ASSERT_TRUE(game.WaitForJournalLines("battle ", 1, kWaitMs));
    ASSERT_NE(game.WaitForGameWindow(kWaitMs), nullptr);
    DWORD_PTR done = 0;
    SendMessageTimeoutA(main, WM_COMMAND, MAKEWPARAM(IDC_STOP, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(main, IDC_STOP)), SMTO_NORMAL, kWaitMs, &done);
    ASSERT_TRUE(game.WaitForJournalLines("close", 1, kWaitMs));

    ClickLink(page, 1);
    EXPECT_TRUE(service.WaitForRequestLine("GET /recplayer/records/second.mhw HTTP/1.1", kWaitMs));
    ASSERT_TRUE(game.WaitForJournalLines("battle ", 2, kWaitMs)) << "the second record was never played";
    EXPECT_EQ(game.JournalLines("battle ").back(), "battle rounds=5 round_seconds=600 default=0");
    EXPECT_EQ(ReadFileBytes(install.ConfigDir() + "tempRecordFile\\second.mhw"), second);
    EXPECT_EQ(WaitForMessageBox(pid, 0), nullptr);
}
