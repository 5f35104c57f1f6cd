// Where a round's commentary sound lives: one MP3 per battle round, in a
// folder named by the record's MD5, on the sound server and in the local
// cache; and what may enter the cache.
#pragma once
#include <cstdint>
#include <string>

namespace sunvale {

// 32 lower-case hexadecimal digits: the only record identity that may name a
// folder on the server and on disk.
bool IsRecordMd5(const std::string& md5);

// configDir ends with a backslash: configDir + "tempSoundFile\" + md5 + "\".
std::wstring SoundCacheDir(const std::wstring& configDir, const std::string& md5);
// The cache file of `round`: SoundCacheDir + "<round>.mp3".
std::wstring SoundCachePath(const std::wstring& configDir, const std::string& md5, int round);
// "/sunvale/TarvoReelmax/sounds/" + the MD5's first two characters + "/" + md5 + "/<round>.mp3".
std::wstring SoundServerPath(const std::string& md5, int round);
// `server` is scheme, host, port and any path prefix, without a trailing "/".
std::wstring SoundUrl(const std::wstring& server, const std::string& md5, int round);

// The largest sound one round may have: a round's commentary is minutes of
// speech, a few MB; anything far larger is not what the server should send.
constexpr uint64_t kSoundSizeLimit = 32u << 20;

// The file holds MPEG audio: the decoder finds a frame and decodes it. An
// error page served with 200 fails this and is never cached, so the round is
// fetched again once the server is mended.
bool DecodesAsMp3(const std::wstring& path);

}  // namespace sunvale
