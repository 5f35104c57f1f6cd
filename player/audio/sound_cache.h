// Where a round's commentary sound lives: one MP3 per battle round, in a
// folder named by the record's MD5, on the sound server and in the local cache.
#pragma once
#include <string>

namespace sunvale {

// 32 lower-case hexadecimal digits: the only record identity that may name a
// folder on the server and on disk.
bool IsRecordMd5(const std::string& md5);

// configDir ends with a backslash: configDir + "tempSoundFile\" + md5 + "\".
std::string SoundCacheDir(const std::string& configDir, const std::string& md5);
// The cache file of `round`: SoundCacheDir + "<round>.mp3".
std::string SoundCachePath(const std::string& configDir, const std::string& md5, int round);
// "/sunvale/TarvoReelmax/sounds/" + the MD5's first two characters + "/" + md5 + "/<round>.mp3".
std::string SoundServerPath(const std::string& md5, int round);
// `server` is scheme, host, port and any path prefix, without a trailing "/".
std::string SoundUrl(const std::string& server, const std::string& md5, int round);

}  // namespace sunvale
