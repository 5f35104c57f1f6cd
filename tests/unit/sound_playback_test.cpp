// The commentary sound: the ring buffer's refill arithmetic, the speed and
// volume rules, the MP3 decoder on sounds made from speech, and the DirectSound
// player on the sound device (the PulseAudio null sink under Wine).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <deque>
#include <vector>

#include "player/audio/mp3_decoder.h"
#include "player/audio/mp3_sound_object.h"
#include "player/audio/sound_ring.h"
#include "tests/support/files.h"
#include "tests/support/wait_for.h"
#include "wingui/text.h"

using namespace sunvale;
using testsupport::UnixToDos;
using testsupport::WaitFor;

namespace {

// The fixture folder is fixed at build time; UnixToDos turns the joined path into the Windows form
// that CopyFileA and the decoder are given.
std::string Fixture(const char* name) { return UnixToDos(std::string(SUNVALE_FIXTURE_DIR "/") + name); }


// Hands out scripted reads: each entry is how many bytes that read produces,
// -1 for a failure. Bytes count up from 1 so copies can be traced.
class ScriptedSource : public PcmSource {
public:
    explicit ScriptedSource(std::deque<int> reads) : reads_(std::move(reads)) {}
    // Records each requested size before answering, so a test can check how its caller sized the
    // reads. A read never produces more than asked even if scripted larger, and a spent script
    // fails like a stream at its end.
    bool Read(unsigned char* out, size_t size, size_t& produced) override {
        asked.push_back(size);
        produced = 0;
        if (reads_.empty()) return false;
        int next = reads_.front();
        reads_.pop_front();
        if (next < 0) return false;
        produced = std::min(static_cast<size_t>(next), size);
        // counter_ runs on across reads, so after a correct fill byte i of the region holds i + 1
        // modulo 256, with no gaps or repeats.
        for (size_t i = 0; i < produced; ++i) out[i] = static_cast<unsigned char>(++counter_);
        return true;
    }
    std::vector<size_t> asked;

private:
    std::deque<int> reads_;
    unsigned counter_ = 0;
};

}  // namespace

// The buffer is 32768 bytes in two 16384-byte halves: the notification at offset 16383 marks the
// first half played and refills offset 0, and the one at 32767 refills offset 16384.
TEST(SoundRing, EachNotificationRefillsTheHalfJustPlayed) {
    EXPECT_EQ(kFirstHalfPlayedAt, 16383u);
    EXPECT_EQ(kSecondHalfPlayedAt, 32767u);
    RingRegion first = RefillAfterNotification(0), second = RefillAfterNotification(1);
    EXPECT_EQ(first.offset, 0u);
    EXPECT_EQ(first.bytes, 16384u);
    EXPECT_EQ(second.offset, 16384u);
    EXPECT_EQ(second.bytes, 16384u);
}

TEST(SoundRing, FillsARegionWholeInChunksAndFailsWithoutCopyingAShortEnd) {
    struct Case {
        const char* name;
        size_t bytes;
        std::deque<int> reads;
        bool ok;
        std::vector<size_t> asked;
        size_t copied;  // bytes of the region written
    };
    // Each request is the smaller of what remains and 16384: in the third case the first read
    // gives only 4608 bytes, so the second asks for 20000 - 4608 = 15392. A read that fails or
    // produces zero bytes stops the fill, and what was already copied stays.
    const Case cases[] = {
        {"one chunk", 16384, {16384}, true, {16384}, 16384},
        {"whole buffer in two chunks", 32768, {16384, 16384}, true, {16384, 16384}, 32768},
        {"short reads are topped up", 20000, {4608, 16384}, true, {16384, 15392}, 20000},
        {"a failed read fails the fill", 32768, {16384, -1}, false, {16384, 16384}, 16384},
        {"the end of the stream fails the fill", 32768, {16384}, false, {16384, 16384}, 16384},
        {"no progress fails the fill", 16384, {0, 16384}, false, {16384}, 0},
    };
    for (const Case& c : cases) {
        ScriptedSource source(c.reads);
        // dest holds one zero byte past the region to catch any write beyond it.
        std::vector<unsigned char> dest(c.bytes + 1, 0), scratch(kDecodeChunkBytes);
        EXPECT_EQ(FillFromSource(dest.data(), c.bytes, source, scratch.data()), c.ok) << c.name;
        EXPECT_EQ(source.asked, c.asked) << c.name;
        // Counts the leading bytes that continue the source's 1, 2, 3 sequence; the first zero or
        // out-of-order byte ends the count.
        size_t copied = 0;
        while (copied < dest.size() && dest[copied] == static_cast<unsigned char>(copied + 1)) ++copied;
        EXPECT_EQ(copied, c.copied) << c.name;
        EXPECT_EQ(dest[c.bytes], 0) << c.name << ": nothing written past the region";
    }
}

TEST(SoundRing, SpeedStepsSetTheFrequencyAndVolumeIsClamped) {
    // Steps 1, 3, 8, 9 and 10 keep the base rate; steps 2, 4, 5, 6 and 7 multiply it by 0.66,
    // 1.33, 1.66, 2 and 2.3. The result is cut to a whole number: 22050 × 1.33 = 29326.5 gives
    // 29326.
    const struct {
        int step;
        uint32_t at44100, at22050;
    } steps[] = {{1, 44100, 22050}, {2, 29106, 14553}, {3, 44100, 22050}, {4, 58653, 29326},
                 {5, 73206, 36603}, {6, 88200, 44100}, {7, 101430, 50715}, {8, 44100, 22050},
                 {9, 44100, 22050}, {10, 44100, 22050}};
    for (const auto& s : steps) {
        EXPECT_EQ(FrequencyForSpeedStep(44100, s.step), s.at44100) << "step " << s.step;
        EXPECT_EQ(FrequencyForSpeedStep(22050, s.step), s.at22050) << "step " << s.step;
    }
    // Volumes are DirectSound's hundredths of a decibel, clamped to the range from -10000
    // (silence) to 0 (full level).
    EXPECT_EQ(ClampVolume(-20000), -10000);
    EXPECT_EQ(ClampVolume(100), 0);
    EXPECT_EQ(ClampVolume(-2000), -2000);
}

TEST(Mp3Decoder, DecodesTheMadeSoundsToTheirLengthAndFormat) {
    const struct {
        const char* file;
        uint32_t rate;
        uint16_t channels;
        long samples;
    } sounds[] = {{"round_3s.mp3", 44100, 2, 3 * 44100}, {"round_mono_2s.mp3", 22050, 1, 2 * 22050}};
    for (const auto& s : sounds) {
        Mp3Decoder decoder;
        // The path goes from GBK to wide text before Open, and ReadFormat must follow Open before
        // the format is known.
        ASSERT_TRUE(decoder.Open(wingui::GbkToWide(Fixture(s.file)))) << s.file;
        PcmFormat format;
        ASSERT_TRUE(decoder.ReadFormat(format)) << s.file;
        EXPECT_EQ(format.sampleRate, s.rate) << s.file;
        EXPECT_EQ(format.channels, s.channels) << s.file;
        EXPECT_EQ(format.bitsPerSample, 16) << s.file;
        // 16-bit samples make the block align two bytes per channel, 4 for stereo and 2 for mono;
        // bytes per second are the rate times that, 176400 and 44100.
        EXPECT_EQ(format.BlockAlign(), s.channels * 2) << s.file;
        EXPECT_EQ(format.AvgBytesPerSec(), s.rate * s.channels * 2) << s.file;
        EXPECT_EQ(decoder.LengthSamples(), s.samples) << s.file;

        // The read that meets the end hands over the stream's last bytes.
        std::vector<unsigned char> chunk(kDecodeChunkBytes);
        // Adds produced even on the call that returns false; skipping it would leave the stream's
        // tail out of the total.
        auto decodeToEnd = [&] {
            size_t total = 0, produced = 0;
            bool more = true;
            while (more) {
                more = decoder.Read(chunk.data(), chunk.size(), produced);
                total += produced;
            }
            return total;
        };
        size_t total = decodeToEnd();
        EXPECT_TRUE(decoder.AtEnd()) << s.file;
        // 3 s of stereo at 44100 Hz is 132300 samples × 4 = 529200 bytes; 2 s of mono at 22050 Hz
        // is 44100 × 2 = 88200.
        EXPECT_EQ(total, static_cast<size_t>(s.samples) * format.BlockAlign()) << s.file;

        // Seeking back makes the rest of the stream decodable again.
        ASSERT_TRUE(decoder.SeekSample(s.samples / 2)) << s.file;
        // Positions count samples per channel, not bytes: half-way is 66150 for the stereo sound
        // and 22050 for the mono one.
        EXPECT_EQ(decoder.TellSample(), s.samples / 2) << s.file;
        EXPECT_FALSE(decoder.AtEnd()) << s.file;
        // The remaining half of the stereo sound is 66150 × 4 = 264600 bytes.
        EXPECT_EQ(decodeToEnd(), static_cast<size_t>(s.samples - s.samples / 2) * format.BlockAlign()) << s.file;
    }
}

TEST(Mp3Decoder, OpensAChinesePathAndRefusesWhatIsNoMp3) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // The folder name mixes Chinese, a blank and the process id, so runs side by side don't share
    // it; the A functions take it in the process's ANSI code page.
    std::string dir = std::string(temp) + "解说 声音-" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    std::string sound = dir + "第3回合.mp3";
    ASSERT_TRUE(CopyFileA(Fixture("round_3s.mp3").c_str(), sound.c_str(), FALSE));
    std::string page = dir + "500.mp3";
    // Bytes of a server error page saved under an .mp3 name, as a failed download would leave
    // them.
    ASSERT_TRUE(testsupport::WriteFileBytes(page, std::string("<html><body>Internal Server Error</body></html>\n")));

    Mp3Decoder decoder;
    PcmFormat format;
    EXPECT_TRUE(decoder.Open(wingui::GbkToWide(sound)) && decoder.ReadFormat(format)) << "a path with Chinese";
    // Either Open or ReadFormat may refuse it; only the pair is required to fail.
    EXPECT_FALSE(decoder.Open(wingui::GbkToWide(page)) && decoder.ReadFormat(format)) << "an error page saved as a sound";
    EXPECT_FALSE(decoder.Open(wingui::GbkToWide(dir + "missing.mp3")));
    // Windows won't delete a file while a handle to it is open, so the decoder is closed before
    // the folder is removed.
    decoder.Close();
    testsupport::RemoveTree(dir);
}

TEST(SoundPlayer, PlaysAMadeSoundAtTheSpeedStepsFrequencyAndStopsAtItsEnd) {
    CDSMP3Object sound;
    // Init(nullptr) needs a DirectSound device; without one the rest would test nothing.
    ASSERT_EQ(sound.Init(nullptr), 0) << "no DirectSound device: is the PulseAudio null sink running?";
    ASSERT_EQ(sound.Open(wingui::GbkToWide(Fixture("round_3s.mp3"))), 0);
    EXPECT_TRUE(sound.IsReady());
    EXPECT_EQ(sound.GetFormatTag(), WAVE_FORMAT_PCM);
    EXPECT_EQ(sound.GetChannels(), 2);
    EXPECT_EQ(sound.GetSampleRate(), 44100u);
    EXPECT_EQ(sound.GetBitsPerSample(), 16);
    EXPECT_EQ(sound.GetBlockAlign(), 4);
    EXPECT_EQ(sound.GetAvgBytesPerSec(), 176400u);
    // GetLength counts 16-bit values, not bytes: 3 s × 44100 × 2 channels = 264600.
    EXPECT_EQ(sound.GetLength(), 3 * 44100 * 2);
    // Before any SetSpeed the frequency is the stream's own rate.
    EXPECT_EQ(sound.GetFrequency(), 44100u);

    EXPECT_EQ(sound.SetVolume(-20000), -10000);
    EXPECT_EQ(sound.GetVolume(), -10000);
    EXPECT_EQ(sound.SetVolume(100), 0);
    EXPECT_EQ(sound.GetVolume(), 0);
    EXPECT_EQ(sound.SetVolume(-2000), -2000);

    // The steps jump up, down and back to unchanged ones, showing that each frequency comes from
    // the 44100 base and not from the previous setting.
    for (int step : {7, 2, 6, 3, 10}) {
        EXPECT_EQ(sound.SetSpeed(step), 0);
        EXPECT_EQ(sound.GetFrequency(), FrequencyForSpeedStep(44100, step)) << "step " << step;
    }

    // Pause keeps the stream in place, so the second Play resumes it.
    EXPECT_EQ(sound.Play(), 0);
    EXPECT_TRUE(sound.IsPlaying());
    EXPECT_EQ(sound.Pause(), 0);
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_EQ(sound.Play(), 0);
    // Three seconds of sound: the buffer thread stops it once the stream runs out.
    EXPECT_TRUE(WaitFor([&] { return !sound.IsPlaying(); }, 30000));
    EXPECT_TRUE(sound.HasEnded());
    // The reported time must have covered most of the three seconds by the time playback stops.
    EXPECT_GE(sound.GetTime(), 2.5);
    EXPECT_NE(sound.Play(), 0) << "an ended sound does not loop its last halves";
    EXPECT_FALSE(sound.IsPlaying());

    // After Stop the stream is released: IsReady turns false and Play fails.
    EXPECT_EQ(sound.Stop(), 0);
    EXPECT_FALSE(sound.IsReady());
    EXPECT_EQ(sound.Stop(), 0) << "a second stop finds nothing left";
    EXPECT_NE(sound.Play(), 0);
    EXPECT_EQ(sound.SetVolume(-20000), -10000) << "without a buffer the clamped value comes back";
}

TEST(SoundPlayer, SeeksAndRefusesASoundShorterThanItsBuffer) {
    CDSMP3Object sound;
    ASSERT_EQ(sound.Init(nullptr), 0);
    ASSERT_EQ(sound.Open(wingui::GbkToWide(Fixture("round_3s.mp3"))), 0);
    // Half-way into the stream: the first fill takes one buffer from there.
    EXPECT_EQ(sound.Seek(sound.GetLength() / 2), 0);
    // One 32768-byte buffer at 176400 bytes per second is about 0.186 s, so the time reads about
    // 1.686 s.
    EXPECT_NEAR(sound.GetTime(), 1.5 + 32768.0 / 176400, 0.01);

    CDSMP3Object tooShort;
    ASSERT_EQ(tooShort.Init(nullptr), 0);
    // A sound whose decoded length falls below one 32768-byte buffer makes Open return -1 and
    // leaves nothing ready: Play fails and the frequency reads 0.
    EXPECT_EQ(tooShort.Open(wingui::GbkToWide(Fixture("too_short.mp3"))), -1);
    EXPECT_FALSE(tooShort.IsReady());
    EXPECT_NE(tooShort.Play(), 0);
    EXPECT_FALSE(tooShort.IsPlaying());
    EXPECT_EQ(tooShort.GetFrequency(), 0u);

    CDSMP3Object missing;
    ASSERT_EQ(missing.Init(nullptr), 0);
    EXPECT_EQ(missing.Open(wingui::GbkToWide(Fixture("no_such.mp3"))), -1);
    // With no stream open, SetSpeed reports failure.
    EXPECT_NE(missing.SetSpeed(7), 0);
}
