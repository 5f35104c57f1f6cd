// Tests that are not about the commentary keep it out of their way: every
// round's sound is already in the player's cache, empty, so it plays nothing
// and no download pauses the replay or reports an unreachable sound server.
#pragma once
#include <windows.h>

#include <cstdlib>
#include <string>

#include "player/records/record_md5.h"
#include "tests/support/files.h"
#include "wingui/text.h"

namespace testsupport {

// configDir: the player's config folder (trailing backslash). recordText: the
// record as the stand-in game reads it (its "rounds=" gives the rounds; 30 by
// default), whose MD5 names the cache folder.
inline void CacheSilentCommentary(const std::string& configDir, const std::string& recordText) {
    std::string hashed = configDir + "silent commentary record";
    WriteFileBytes(hashed, recordText);
    std::string md5 = sunvale::RecordMd5(wingui::GbkToWide(hashed));
    DeleteFileA(hashed.c_str());
    size_t key = recordText.find("rounds=");
    int rounds = key == std::string::npos ? 30 : std::atoi(recordText.c_str() + key + 7);
    std::string dir = configDir + "tempSoundFile\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    dir += md5 + "\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    // Round 0 before the first reading, and the round after the last fetched ahead.
    for (int round = 0; round <= rounds + 1; ++round) WriteFileBytes(dir + std::to_string(round) + ".mp3", "");
}

}  // namespace testsupport
