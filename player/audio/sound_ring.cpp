#include "player/audio/sound_ring.h"

#include <algorithm>
#include <cstring>

namespace sunvale {

RingRegion RefillAfterNotification(int index) {
    return index == 0 ? RingRegion{0, kSoundHalfBytes} : RingRegion{kSoundHalfBytes, kSoundHalfBytes};
}

long ClampVolume(long volume) { return std::min(kFullVolume, std::max(kSilentVolume, volume)); }

uint32_t FrequencyForSpeedStep(uint32_t baseFrequency, int step) {
    // Factors in hundredths, so that 2.3 x 44100 is 101430 and not one less
    // through binary floating point.
    uint64_t hundredths = 100;
    switch (step) {
    case 2: hundredths = 66; break;
    case 4: hundredths = 133; break;
    case 5: hundredths = 166; break;
    case 6: hundredths = 200; break;
    case 7: hundredths = 230; break;
    default: break;
    }
    return static_cast<uint32_t>(baseFrequency * hundredths / 100);
}

bool FillFromSource(unsigned char* dest, size_t bytes, PcmSource& source, unsigned char* scratch) {
    size_t filled = 0;
    while (filled < bytes) {
        size_t produced = 0;
        if (!source.Read(scratch, std::min(bytes - filled, kDecodeChunkBytes), produced)) return false;
        // A source that makes no progress would hold the refill for ever.
        if (produced == 0) return false;
        produced = std::min(produced, bytes - filled);
        memcpy(dest + filled, scratch, produced);
        filled += produced;
    }
    return true;
}

}  // namespace sunvale
