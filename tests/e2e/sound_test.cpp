// The commentary sound of a real playback: the round's MP3 asked for at its
// path on the sound server, the replay held while it downloads, the cache, the
// failures that must leave nothing behind, and the open sound's speed and
// volume read back from its DirectSound buffer through the player's
// diagnostic query.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>

#include "player/settings/config.h"
#include "player/audio/sound_cueing.h"
#include "player/audio/sound_ring.h"
#include "player/records/record_md5.h"
#include "player/res/resource.h"
#include "tests/support/button_looks.h"
#include "tests/support/message_boxes.h"
#include "tests/support/overlay_harness.h"
#include "tests/support/service_harness.h"
#include "wingui/gdiplus_session.h"
#include "wingui/profile_text.h"
#include "wingui/text.h"

using namespace testsupport;

namespace {

// Round 1 lasts long enough for everything a test does in it.
const char kLongRounds[] = "rounds=3\nround_seconds=600\n";
const int kLongWaitMs = 30000;

std::string Fixture(const char* name) { return ReadFileBytes(UnixToDos(std::string(SUNVALE_FIXTURE_DIR "/") + name)); }

// A playback whose player is pointed at `soundServer` (and at `commentUrl`).
class SoundRig {
public:
    // soundPath: a path the sound server's address carries before the sound tree.
    SoundRig(const std::string& record, const std::string& soundServer, const std::string& commentUrl,
             const std::string& soundPath = "")
        : rig(record, "", true), md5(sunvale::RecordMd5(wingui::GbkToWide(rig.RecordPath()))), soundPath_(soundPath) {
        wingui::WriteProfileValue(wingui::GbkToWide(rig.install().ConfigIni()), L"Servers", L"Sound", wingui::GbkToWide(soundServer));
        wingui::WriteProfileValue(wingui::GbkToWide(rig.install().ConfigIni()), L"Servers", L"Comment", wingui::GbkToWide(commentUrl));
    }

    std::string ServerPath(int round) const {
        return "/sunvale/TarvoReelmax/sounds/" + md5.substr(0, 2) + "/" + md5 + "/" + std::to_string(round) + ".mp3";
    }
    std::string RequestLine(int round) const { return "GET " + soundPath_ + ServerPath(round) + " HTTP/1.1"; }
    std::string CacheDir() const { return rig.install().ConfigDir() + "tempSoundFile\\" + md5 + "\\"; }
    std::string CachePath(int round) const { return CacheDir() + std::to_string(round) + ".mp3"; }

    // The names in the record's cache folder.
    std::vector<std::string> CacheFiles() const {
        std::vector<std::string> names;
        WIN32_FIND_DATAA fd;
        wingui::FindHandle search(FindFirstFileA((CacheDir() + "*").c_str(), &fd));
        if (!search) return names;
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
        } while (FindNextFileA(search.Get(), &fd));
        std::sort(names.begin(), names.end());
        return names;
    }

    // The open sound as the player reads it back from its buffer: "none", or
    // "round=R frequency=F volume=V playing=P ended=E".
    std::string SoundState() const {
        std::string path = rig.gameFolder().dir() + "sound state.txt";
        DeleteFileA(path.c_str());
        COPYDATASTRUCT request = {sunvale::kSoundStateCopyData, static_cast<DWORD>(path.size() + 1),
                                  const_cast<char*>(path.c_str())};
        DWORD_PTR written = 0;
        if (!SendMessageTimeoutA(rig.main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&request), SMTO_NORMAL, 5000,
                                 &written) ||
            written != 1)
            return "no answer";
        std::string state = ReadFileBytes(path);
        while (!state.empty() && (state.back() == '\n' || state.back() == '\r')) state.pop_back();
        return state;
    }
    bool WaitForSoundState(const std::string& part, int timeoutMs = kLongWaitMs) const {
        return WaitFor([&] { return SoundState().find(part) != std::string::npos; }, timeoutMs);
    }

    // The tips window while it shows, with its bar.
    HWND VisibleTips() const {
        HWND found = nullptr;
        auto visit = [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<std::pair<DWORD, HWND>*>(param);
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            if (pid == s->first && IsWindowVisible(hwnd) && GetDlgItem(hwnd, IDC_TIPS_PROGRESS)) {
                s->second = hwnd;
                return FALSE;
            }
            return TRUE;
        };
        std::pair<DWORD, HWND> search(rig.playerPid, nullptr);
        EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
        found = search.second;
        return found;
    }
    int TipsBar(HWND tips) const {
        return static_cast<int>(SendMessageA(GetDlgItem(tips, IDC_TIPS_PROGRESS), PBM_GETPOS, 0, 0));
    }

    // The game was told to pause, then to resume, and nothing after.
    bool PausedThenResumed() const {
        std::vector<std::string> control = rig.ControlMessages();
        return control.size() >= 2 && control[0] == "1,0" && control[1] == "1,30";
    }

    PlaybackRig rig;
    std::string md5;

private:
    std::string soundPath_;
};

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += "[" + line + "] ";
    return all;
}

}  // namespace

TEST(CommentarySound, AnUncachedRoundHoldsTheReplayWhileItsSoundDownloadsThenPlaysIt) {
    HostServer service;
    ASSERT_TRUE(service.Start());
    SoundRig s(kLongRounds, service.BaseUrl(), service.CommentUrl());
    std::string round0 = Fixture("round_20s.mp3"), round1 = Fixture("round_mono_2s.mp3");
    ASSERT_FALSE(round0.empty());
    ASSERT_TRUE(service.PutFile(s.ServerPath(0).substr(1), round0));
    ASSERT_TRUE(service.PutFile(s.ServerPath(1).substr(1), round1));
    ASSERT_TRUE(s.rig.Start()) << s.rig.failure;

    // Round 0 is asked for as the overlay shows, before any round is read.
    EXPECT_TRUE(service.WaitForRequestLine(s.RequestLine(0), kLongWaitMs));
    EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(s.CachePath(0)) == round0; }, kLongWaitMs))
        << "the cache holds exactly the bytes served";
    EXPECT_TRUE(WaitFor([&] { return s.PausedThenResumed(); }, kLongWaitMs)) << "journal: pause, then resume";

    // Round 1 (read from the game) plays its own sound, at its own rate.
    EXPECT_TRUE(WaitFor([&] { return s.rig.OverlayRound() == 1; }, kLongWaitMs));
    EXPECT_TRUE(s.WaitForSoundState("round=1 frequency=22050 volume=-2000")) << s.SoundState();
    EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(s.CachePath(1)) == round1; }, kLongWaitMs));
    EXPECT_TRUE(WaitFor([&] { return s.CacheFiles() == std::vector<std::string>({"0.mp3", "1.mp3"}); }, 5000))
        << "no temporary file is left";
    std::vector<std::string> control = s.rig.ControlMessages();
    EXPECT_TRUE(!control.empty() && control.back() == "1,30" &&
                std::count(control.begin(), control.end(), "1,0") == std::count(control.begin(), control.end(), "1,30"))
        << "the replay plays on: " << Joined(control);
}

TEST(CommentarySound, CachedRoundsPlayWithoutPausingFollowTheSpeedAndStayMuted) {
    HostServer service;
    ASSERT_TRUE(service.Start());
    // Rounds 1 and 2 last 6 s each; round 3 for ever.
    SoundRig s("rounds=3\nround_seconds=6\n", service.BaseUrl(), service.CommentUrl());
    std::string sound = Fixture("round_20s.mp3");
    CreateDirectoryA((s.rig.install().ConfigDir() + "tempSoundFile\\").c_str(), nullptr);
    CreateDirectoryA(s.CacheDir().c_str(), nullptr);
    for (int round = 0; round <= 3; ++round) ASSERT_TRUE(WriteFileBytes(s.CachePath(round), sound));
    std::string next = Fixture("round_3s.mp3");
    ASSERT_TRUE(service.PutFile(s.ServerPath(4).substr(1), next));
    ASSERT_TRUE(s.rig.Start()) << s.rig.failure;

    ASSERT_TRUE(WaitFor([&] { return s.rig.OverlayRound() == 1; }, kLongWaitMs));
    ASSERT_TRUE(s.WaitForSoundState("round=1 frequency=44100 volume=-2000 playing=1")) << s.SoundState();
    // The mute button shows the state its press made, and keeps it.
    wingui::GdiplusSession gdiplus;
    HWND mute = GetDlgItem(s.rig.main, IDC_MUTE);
    auto shows = [&](const char* image) {
        Look look = ExpectedLook(image);
        return WaitFor([&] { return ShowsLook(mute, look); }, kLongWaitMs);
    };
    SetCursorPos(2, 2);  // no hover picture
    EXPECT_TRUE(shows("unmuted"));
    s.rig.Press(IDC_MUTE);
    EXPECT_TRUE(s.WaitForSoundState("round=1 frequency=44100 volume=-10000", 5000)) << s.SoundState();
    EXPECT_TRUE(shows("muted"));
    // The next round's sound starts silent too.
    ASSERT_TRUE(WaitFor([&] { return s.rig.OverlayRound() == 2; }, kLongWaitMs));
    EXPECT_TRUE(s.WaitForSoundState("round=2 frequency=44100 volume=-10000 playing=1")) << s.SoundState();
    EXPECT_TRUE(shows("muted"));
    s.rig.Press(IDC_MUTE);
    EXPECT_TRUE(s.WaitForSoundState("round=2 frequency=44100 volume=-2000", 5000)) << s.SoundState();
    EXPECT_TRUE(shows("unmuted"));

    ASSERT_TRUE(WaitFor([&] { return s.rig.OverlayRound() == 3; }, kLongWaitMs));
    ASSERT_TRUE(s.WaitForSoundState("round=3 ")) << s.SoundState();
    // Each step of the speed model sets the buffer's frequency.
    int step = 3;
    auto expectStep = [&](int control, int delta) {
        s.rig.Press(control);
        step += delta;
        std::string want = "frequency=" + std::to_string(sunvale::FrequencyForSpeedStep(44100, step)) + " ";
        EXPECT_TRUE(s.WaitForSoundState(want, 5000)) << "step " << step << ": " << s.SoundState();
    };
    for (int i = 0; i < 7; ++i) expectStep(IDC_FASTER, +1);
    for (int i = 0; i < 9; ++i) expectStep(IDC_SLOWER, -1);

    // Round 3 fetched round 4 ahead; no round held the replay.
    EXPECT_TRUE(service.WaitForRequestLine(s.RequestLine(4), kLongWaitMs));
    EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(s.CachePath(4)) == next; }, kLongWaitMs));
    std::vector<std::string> control = s.rig.ControlMessages();
    EXPECT_EQ(std::count(control.begin(), control.end(), "1,0"), 0) << "the replay was never paused";
    for (int round = 0; round <= 3; ++round)
        EXPECT_FALSE(service.WaitForRequestLine(s.RequestLine(round), 0)) << "cached round " << round << " asked for";
}

TEST(CommentarySound, AFailedOrRefusedDownloadLetsTheReplayGoOnAndCachesNothingButAWholeBody) {
    struct Case {
        const char* name;
        const char* fault;        // what the server does with every sound
        const char* message;      // the box the failure brings up, or none
        bool cached;              // the rounds end up cached as served
    };
    const Case cases[] = {
        {"no sound (404)", "/status/404", nullptr, false},
        {"server error page (500)", "/status/500", nullptr, false},
        {"transfer cut short", "/cut/100000/5000", "网络连接失败", false},
        // Whatever its status says, a page is no sound: nothing is cached,
        // so the round is asked for again once the server is mended.
        {"error page served with 200", "/html/200", nullptr, false},
        {"body that is no MP3", "/nolength/40000", nullptr, false},
        {"larger than any commentary", "/cut/40000000/100", "解说声音文件超过32MB，未下载", false},
        {"MP3 without a length", "/mp3-nolength/100", nullptr, true},
    };
    HostServer comments;
    ASSERT_TRUE(comments.Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostServer faults(HostServer::Kind::FaultServer);
        ASSERT_TRUE(faults.Start());
        std::string fault = std::string(c.fault) + "/~";
        SoundRig s(kLongRounds, faults.BaseUrl() + fault, comments.CommentUrl(), fault);
        ASSERT_TRUE(s.rig.Start()) << s.rig.failure;

        // Rounds 0 and 1 each hold the replay for a download that fails, and
        // each failure is told before the replay goes on. A whole body is
        // cached: round 0 holds the replay once, then round 1 is fetched ahead
        // and round 2 when round 1 plays. A loaded machine may see the game
        // reach round 1 before round 0's pause has taken: that one pause then
        // holds the replay for both downloads. Either way round 1's download
        // has ended once its request was made and the tips window is gone: the
        // window shows before the request goes out and hides after the end.
        std::vector<std::string> boxes;
        auto settled = [&] {
            if (HWND box = WaitForMessageBox(s.rig.playerPid, 0)) {
                boxes.push_back(MessageBoxText(box));
                PressButton(box, IDOK);
                WaitUntilClosed(box, 5000);
            }
            std::vector<std::string> control = s.rig.ControlMessages();
            const auto pauses = std::count(control.begin(), control.end(), "1,0");
            return s.rig.OverlayRound() == 1 && !control.empty() && control.back() == "1,30" &&
                   (c.cached ? pauses == 1 : pauses == 1 || pauses == 2) &&
                   faults.WaitForRequestLine(s.RequestLine(c.cached ? 2 : 1), 0) && s.VisibleTips() == nullptr &&
                   (!c.message || boxes.size() == 2);
        };
        EXPECT_TRUE(WaitFor(settled, kLongWaitMs))
            << "round " << s.rig.OverlayRound() << "; control: " << Joined(s.rig.ControlMessages())
            << "; requests: " << Joined(faults.RequestLines()) << "; boxes: " << Joined(boxes);
        EXPECT_TRUE(s.PausedThenResumed());
        if (c.message) {
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_EQ(boxes[0], c.message);
        } else {
            EXPECT_TRUE(boxes.empty()) << Joined(boxes);
        }
        if (c.cached) {
            EXPECT_TRUE(WaitFor([&] { return s.CacheFiles() == std::vector<std::string>({"0.mp3", "1.mp3", "2.mp3"}); },
                                5000))
                << Joined(s.CacheFiles());
            // 100 silent frames of 417 bytes, each opening with its header.
            for (int round = 0; round <= 2; ++round) {
                std::string sound = ReadFileBytes(s.CachePath(round));
                EXPECT_EQ(sound.size(), 41700u);
                EXPECT_EQ(sound.substr(0, 4), "\xFF\xFB\x90\x44");
            }
        } else {
            EXPECT_TRUE(s.CacheFiles().empty()) << Joined(s.CacheFiles());
            EXPECT_EQ(s.SoundState(), "none");
        }
        EXPECT_EQ(s.VisibleTips(), nullptr) << "the tips window is gone";
    }
}

TEST(CommentarySound, StopDuringADownloadLeavesNoFile) {
    HostServer faults(HostServer::Kind::FaultServer), comments;
    ASSERT_TRUE(faults.Start() && comments.Start());
    // 400000 bytes at 20000 a second: twenty seconds of download.
    SoundRig s(kLongRounds, faults.BaseUrl() + "/slow/400000/20000/~", comments.CommentUrl(), "/slow/400000/20000/~");
    ASSERT_TRUE(s.rig.Start()) << s.rig.failure;

    HWND tips = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (tips = s.VisibleTips()) != nullptr && s.TipsBar(tips) >= 5; }, kLongWaitMs))
        << "the tips window shows the download's progress; control: " << Joined(s.rig.ControlMessages());
    EXPECT_EQ(s.rig.ControlMessages(), std::vector<std::string>({"1,0"})) << "the replay waits";
    // Round 1, read from the game meanwhile, waits for its own download.
    auto onlyPartial = [&] {
        std::vector<std::string> files = s.CacheFiles();
        return !files.empty() && std::all_of(files.begin(), files.end(), [](const std::string& f) {
            return f.size() > 5 && f.compare(f.size() - 5, 5, ".part") == 0;
        });
    };
    EXPECT_TRUE(WaitFor(onlyPartial, 5000)) << Joined(s.CacheFiles());

    s.rig.Press(IDC_STOP);
    EXPECT_TRUE(WaitFor([&] { return s.CacheFiles().empty(); }, kLongWaitMs)) << Joined(s.CacheFiles());
    EXPECT_FALSE(FileExists(s.CachePath(0)));
    EXPECT_EQ(s.VisibleTips(), nullptr);
    EXPECT_TRUE(s.rig.JournalHas("close"));
}
