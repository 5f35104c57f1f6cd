// The pieces of the game launch that need no game: command line, placement,
// and the game's style setting forced for playback and restored after it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "player/game/game_launch.h"
#include "player/playback/playback_session.h"
#include "tests/support/files.h"
#include "wingui/text.h"

using namespace sunvale;

namespace {

class StyleFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        dir_ = std::string(temp) + "sunvale-style-test\\";
        CreateDirectoryA(dir_.c_str(), nullptr);
        DeleteFileA(Ini().c_str());
    }
    void TearDown() override {
        DeleteFileA(Ini().c_str());
        RemoveDirectoryA(dir_.c_str());
    }
    std::wstring GamePath() const { return wingui::GbkToWide(dir_ + "my.exe"); }
    std::string Ini() const { return dir_ + "sunvale1.ini"; }
    void WriteIni(const std::string& text) { testsupport::WriteFileBytes(Ini(), text); }
    std::string ReadIni() const {
        return testsupport::FileExists(Ini()) ? testsupport::ReadFileBytes(Ini()) : "<missing>";
    }
    // A playback of a record with this game.
    std::shared_ptr<PlaybackSession> Playback() const {
        PlaybackSession::Setup setup;
        setup.gamePath = GamePath();
        setup.forcedStyle = 1;
        return MakePlaybackSession(setup);
    }
    int Style() const {
        return static_cast<int>(GetPrivateProfileIntA("Setting", "defaultstyle", -99, Ini().c_str()));
    }
    std::string dir_;
};

}  // namespace

TEST(GameLaunch, CommandLineCarriesTheRecordPathUnquoted) {
    EXPECT_EQ(GameCommandLine(L"C:\\播放器\\config\\WorkSpace\\main.mhw"),
              L"my.exe C:\\播放器\\config\\WorkSpace\\main.mhw");
    EXPECT_EQ(GameCommandLine(L"D:\\a b\\main.mhw"), L"my.exe D:\\a b\\main.mhw");
    EXPECT_EQ(GameDirectory(L"D:\\games\\sunvale\\my.exe"), L"D:\\games\\sunvale\\");
    EXPECT_EQ(GameDirectory(L"my.exe"), L"");
}

// The game reads its command line in the system's code page (936 here): a
// record path with characters outside it reaches the game by its short form,
// which names the same file.
TEST(GameLaunch, ARecordPathTheGameCannotReadIsGivenByItsShortForm) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring dir = std::wstring(temp) + L"sunvale-launch 녹화\\";
    const std::wstring chinese = std::wstring(temp) + L"录像 一.mhw", hangul = dir + L"main \U0001F600.mhw";
    CreateDirectoryW(dir.c_str(), nullptr);
    for (const std::wstring& path : {chinese, hangul})
        wingui::UniqueHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));

    EXPECT_TRUE(PathTheGameCanRead(chinese) == chinese) << "a path the game reads stays as it is";
    const std::wstring given = PathTheGameCanRead(hangul);
    bool fits = false;
    const std::string ansi = wingui::WideToGbk(given, &fits);
    EXPECT_TRUE(fits) << ansi;
    EXPECT_NE(GetFileAttributesA(ansi.c_str()), INVALID_FILE_ATTRIBUTES) << ansi;

    DeleteFileW(chinese.c_str());
    DeleteFileW(hangul.c_str());
    RemoveDirectoryW(dir.c_str());
}

TEST(GameLaunch, GameWindowIsCentredAtTheTopRoundingTowardZero) {
    EXPECT_EQ(GameWindowOrigin(1280, 800).x, 240);
    EXPECT_EQ(GameWindowOrigin(1024, 1025).x, 0);  // -1 / 2
    EXPECT_EQ(GameWindowOrigin(1024, 1027).x, -1);
    EXPECT_EQ(GameWindowOrigin(1280, 800).y, 0);
}

// The game's own value comes back exactly, 0 included: it is the user's setting.
TEST_F(StyleFileTest, ForcedDuringPlaybackAndRestoredExactlyAfter) {
    for (const char* own : {"3", "0", "1", "27"}) {
        WriteIni(std::string("[Setting]\r\ndefaultstyle=") + own + "\r\n");
        int saved = ForceGameStyle(GamePath(), 1, -1);
        EXPECT_EQ(saved, atoi(own));
        EXPECT_EQ(Style(), 1);
        RestoreGameStyle(GamePath(), saved);
        EXPECT_EQ(Style(), atoi(own)) << own;
    }
}

TEST_F(StyleFileTest, AbsentKeyOrFileIsNeverWritten) {
    WriteIni("[Other]\r\nx=1\r\n");
    const std::string before = ReadIni();
    EXPECT_EQ(ForceGameStyle(GamePath(), 1, -1), -1);
    RestoreGameStyle(GamePath(), -1);
    EXPECT_EQ(ReadIni(), before);

    DeleteFileA(Ini().c_str());
    EXPECT_EQ(ForceGameStyle(GamePath(), 1, 7), 7) << "an earlier saved value is kept";
    EXPECT_EQ(ReadIni(), "<missing>");
}

TEST_F(StyleFileTest, APlaybackThatForcedNothingWritesNothingBack) {
    WriteIni("[Setting]\r\ndefaultstyle=3\r\n");
    std::shared_ptr<PlaybackSession> first = Playback();
    ForcePlaybackStyle(*first);
    ForcePlaybackStyle(*first);  // a second launch before the end
    EXPECT_EQ(Style(), 1);
    RestorePlaybackStyle(*first);
    EXPECT_EQ(Style(), 3);
    RestorePlaybackStyle(*first);  // the record's end after its tracking's
    EXPECT_EQ(Style(), 3);

    // The file goes between playbacks: the value saved by the first one must
    // not come back as a new file.
    DeleteFileA(Ini().c_str());
    std::shared_ptr<PlaybackSession> second = Playback();
    ForcePlaybackStyle(*second);
    RestorePlaybackStyle(*second);
    EXPECT_EQ(ReadIni(), "<missing>");
}

TEST_F(StyleFileTest, APlaybackEndedBeforeItsLaunchForcedNothingLeavesTheNextOnesStyleAlone) {
    WriteIni("[Setting]\r\ndefaultstyle=3\r\n");
    std::shared_ptr<PlaybackSession> ended = Playback(), next = Playback();
    RestorePlaybackStyle(*ended);  // the record's end
    ForcePlaybackStyle(*ended);    // its launch, late
    ForcePlaybackStyle(*next);
    RestorePlaybackStyle(*ended);  // that launch's end
    EXPECT_EQ(Style(), 1) << "the next record plays on with its style";
    RestorePlaybackStyle(*next);
    EXPECT_EQ(Style(), 3);
}

namespace {

// A worker handle stands in as a named event: a handle's value may be reused by
// any thread of the process as soon as it is closed, but a name is ours alone,
// and the object behind it goes with its last handle.
struct NamedWorker {
    explicit NamedWorker(const char* role, bool ended)
        : name("sunvale-adopt-test-" + std::to_string(GetCurrentProcessId()) + "-" + role),
          handle(CreateEventA(nullptr, TRUE, ended, name.c_str())) {}
    bool Alive() const {
        wingui::UniqueHandle probe(OpenEventA(SYNCHRONIZE, FALSE, name.c_str()));
        return static_cast<bool>(probe);
    }
    std::string name;
    HANDLE handle;
};

DWORD WINAPI EndsAtOnce(LPVOID session) {
    SessionOf(session);
    return 0;
}

}  // namespace

TEST(WorkerThreads, HandlesOfEndedWorkersCloseButTheLaunchsStays) {
    NamedWorker ended("ended", true), running("running", false), next("next", true);
    {
        std::shared_ptr<PlaybackSession> session = MakePlaybackSession(PlaybackSession::Setup());
        ASSERT_TRUE(session->StartLaunch(EndsAtOnce));
        ASSERT_EQ(WaitForSingleObject(session->LaunchThread(), 10000), WAIT_OBJECT_0);
        session->AdoptThread(ended.handle);
        session->AdoptThread(running.handle);
        session->AdoptThread(next.handle);
        EXPECT_FALSE(ended.Alive()) << "an ended worker's handle is not kept";
        EXPECT_TRUE(running.Alive());
        EXPECT_TRUE(next.Alive());
        EXPECT_EQ(session->RunningWorkers(), 1);
        EXPECT_EQ(WaitForSingleObject(session->LaunchThread(), 0), WAIT_OBJECT_0)
            << "the overlay's start may still wait on the launch";
        SetEvent(running.handle);
        EXPECT_EQ(session->RunningWorkers(), 0);
    }
    EXPECT_FALSE(running.Alive() || next.Alive()) << "the session closes what it kept";
}

TEST_F(StyleFileTest, NonNumericValueIsSavedAsItsLeadingDigits) {
    WriteIni("[Setting]\r\ndefaultstyle=abc\r\n");
    EXPECT_EQ(ForceGameStyle(GamePath(), 1, -1), 0);
    WriteIni("[Setting]\r\ndefaultstyle=12x\r\n");
    EXPECT_EQ(ForceGameStyle(GamePath(), 1, -1), 12);
}
