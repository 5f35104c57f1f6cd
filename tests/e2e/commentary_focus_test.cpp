// The commentary is heard over the game: the viewer watches the game window,
// which holds the focus, not the player's.
#include <gtest/gtest.h>

#include <windows.h>

#include <mmsystem.h>
#include <dsound.h>

#include <cstdlib>
#include <string>

#include "player/settings/config.h"
#include "player/audio/sound_cueing.h"
#include "player/records/record_md5.h"
#include "tests/support/overlay_harness.h"
#include "wingui/profile_text.h"
#include "wingui/text.h"

using namespace testsupport;

namespace {

const int kWaitMs = 30000;

// The open sound as the player reads it back from its buffer.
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

}  // namespace

// DirectSound silences a buffer whose owner loses the focus unless the buffer
// was made to play on regardless. Wine mixes every buffer whatever has the
// focus, so what the buffer reports of itself is what shows it here.
TEST(CommentaryFocus, TheSoundPlaysOnWhileTheGameHasTheFocus) {
    PlaybackRig rig("rounds=3\nround_seconds=600\n", "", true);
    wingui::WriteProfileValue(wingui::GbkToWide(rig.install().ConfigIni()), L"Servers", L"Sound", wingui::GbkToWide(RefusingLoopbackUrl()));
    const std::string dir = rig.install().ConfigDir() + "tempSoundFile\\";
    const std::string cacheDir = dir + sunvale::RecordMd5(wingui::GbkToWide(rig.RecordPath())) + "\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    CreateDirectoryA(cacheDir.c_str(), nullptr);
    const std::string sound = ReadFileBytes(UnixToDos(SUNVALE_FIXTURE_DIR "/round_20s.mp3"));
    ASSERT_FALSE(sound.empty());
    for (const char* name : {"0.mp3", "1.mp3", "2.mp3"}) ASSERT_TRUE(WriteFileBytes(cacheDir + name, sound));
    ASSERT_TRUE(rig.Start()) << rig.failure;

    // The player may take the focus back while it settles; the state counts
    // only when read while the game holds the focus.
    std::string state;
    auto playsWhileTheGameHasTheFocus = [&] {
        if (GetForegroundWindow() != rig.game) {
            SetForegroundWindow(rig.game);
            return false;
        }
        state = SoundState(rig);
        return state.find(" playing=1 ") != std::string::npos && GetForegroundWindow() == rig.game;
    };
    ASSERT_TRUE(WaitFor(playsWhileTheGameHasTheFocus, kWaitMs)) << state << "; the game has the focus: "
                                                         << (GetForegroundWindow() == rig.game);
    size_t at = state.find(" flags=");
    ASSERT_NE(at, std::string::npos) << state;
    const unsigned long flags = std::strtoul(state.c_str() + at + 7, nullptr, 16);
    EXPECT_TRUE(flags & DSBCAPS_GLOBALFOCUS) << state;
}
