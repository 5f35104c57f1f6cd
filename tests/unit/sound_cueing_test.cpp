// Where a round's sound is asked for and kept, and what the tips window's bar
// is told while it downloads.
#include <gtest/gtest.h>

#include <vector>

#include "player/audio/sound_cache.h"
#include "player/audio/sound_download.h"

using namespace sunvale;

namespace {
// A well-formed value: 32 lowercase hex digits. The path checks build from it, and its first two
// characters, ab, become the server's subfolder.
const char kMd5[] = "ab0123456789abcdef0123456789abcd";
}

TEST(SoundCache, RoundPathsOnTheServerAndInTheCache) {
    const std::wstring config = L"C:\\Program Files\\播放器\\config\\";
    const std::string narrowMd5 = kMd5;
    // Widening byte by byte is enough here because the value is plain ASCII.
    const std::wstring md5(narrowMd5.begin(), narrowMd5.end());
    // Round 0 is formatted like any other round, and the round number appears unpadded.
    EXPECT_EQ(SoundServerPath(kMd5, 3), L"/sunvale/TarvoReelmax/sounds/ab/" + md5 + L"/3.mp3");
    EXPECT_EQ(SoundServerPath(kMd5, 0), L"/sunvale/TarvoReelmax/sounds/ab/" + md5 + L"/0.mp3");
    EXPECT_EQ(SoundUrl(L"http://127.0.0.1:8080", kMd5, 12),
              L"http://127.0.0.1:8080/sunvale/TarvoReelmax/sounds/ab/" + md5 + L"/12.mp3");
    // The cache folder ends in a backslash, and each round's file sits directly in it as the round
    // number plus .mp3, so round 120 gives 120.mp3.
    EXPECT_EQ(SoundCacheDir(config, kMd5), config + L"tempSoundFile\\" + md5 + L"\\");
    EXPECT_EQ(SoundCachePath(config, kMd5, 3), config + L"tempSoundFile\\" + md5 + L"\\3.mp3");
    EXPECT_EQ(SoundCachePath(config, kMd5, 120), config + L"tempSoundFile\\" + md5 + L"\\120.mp3");
}

TEST(SoundCache, OnlyAnMd5NamesASoundFolder) {
    EXPECT_TRUE(IsRecordMd5(kMd5));
    // Each rejected value breaks one rule: empty, too short, uppercase, a climb out of the folder,
    // one digit too many, a slash in the last place.
    for (const char* bad : {"", "ab", "AB0123456789ABCDEF0123456789ABCD", "..\\..\\0123456789abcdef0123456789",
                            "ab0123456789abcdef0123456789abcd0", "ab0123456789abcdef0123456789abc/"})
        EXPECT_FALSE(IsRecordMd5(bad)) << bad;
}

// The percentages a download posts for reads of the given sizes.
std::vector<int> Posted(int64_t length, const std::vector<int64_t>& reads, bool completed) {
    // Received is given the running total, not each read's size; a negative return means nothing
    // is posted for that call.
    SoundProgress progress(length);
    std::vector<int> posted;
    int64_t received = 0;
    for (int64_t n : reads) {
        received += n;
        int p = progress.Received(received);
        if (p >= 0) posted.push_back(p);
    }
    // Completed is asked only for a body that arrived whole, so a cut download never gets its 100.
    if (completed) {
        int p = progress.Completed();
        if (p >= 0) posted.push_back(p);
    }
    return posted;
}

TEST(SoundProgress, PostsMultiplesOfFiveOnceAndAHundredAtTheEnd) {
    EXPECT_EQ(Posted(8192, {8192}, true), std::vector<int>({100})) << "one read posts 100 once";
    // For 40000 bytes the running totals are 8192, 16384, 24576, 32768 and 40000; only the first
    // two give multiples of five (20 and 40).
    EXPECT_EQ(Posted(40000, {8192, 8192, 8192, 8192, 7232}, true), std::vector<int>({20, 40, 100}))
        << "20, 40, 61, 81, 100 percent: only the multiples of five, 100 once";
    // Running totals of 10, 50, 51, 100, 200 and 1000 out of 1000 bytes give 1, 5, 5, 10, 20 and
    // 100 percent.
    EXPECT_EQ(Posted(1000, {10, 40, 1, 49, 100, 800}, true), std::vector<int>({5, 10, 20, 100}))
        << "1 percent is none; 5 is posted once though 5 comes up twice";
    EXPECT_EQ(Posted(-1, {8192, 8192, 100}, true), std::vector<int>({100}))
        << "without a length the bar fills when the body is whole";
    EXPECT_EQ(Posted(-1, {8192}, false), std::vector<int>()) << "and not when it was cut";
    // 8192 and 16384 of 100000 bytes are 8 and 16 percent, neither a multiple of five.
    EXPECT_EQ(Posted(100000, {8192, 8192}, false), std::vector<int>()) << "16 percent of a cut body";
}
