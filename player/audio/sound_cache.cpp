#include "player/audio/sound_cache.h"

namespace sunvale {

bool IsRecordMd5(const std::string& md5) {
    return md5.size() == 32 && md5.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string SoundCacheDir(const std::string& configDir, const std::string& md5) {
    return configDir + "tempSoundFile\\" + md5 + "\\";
}

std::string SoundCachePath(const std::string& configDir, const std::string& md5, int round) {
    return SoundCacheDir(configDir, md5) + std::to_string(round) + ".mp3";
}

std::string SoundServerPath(const std::string& md5, int round) {
    return "/sunvale/TarvoReelmax/sounds/" + md5.substr(0, 2) + "/" + md5 + "/" + std::to_string(round) + ".mp3";
}

std::string SoundUrl(const std::string& server, const std::string& md5, int round) {
    return server + SoundServerPath(md5, round);
}

}  // namespace sunvale
