// The arithmetic of the looping sound buffer, apart from any audio layer: a
// ring of two halves, each refilled while the other plays; the speed step as a
// sample-rate factor; the volume range.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sunvale {

constexpr uint32_t kSoundBufferBytes = 32768;
constexpr uint32_t kSoundHalfBytes = kSoundBufferBytes / 2;
// The largest piece decoded at once, and the size of the scratch area it goes to.
constexpr size_t kDecodeChunkBytes = 16384;
// Play positions whose passing signals that a half has been played out.
constexpr uint32_t kFirstHalfPlayedAt = kSoundHalfBytes - 1;
constexpr uint32_t kSecondHalfPlayedAt = kSoundBufferBytes - 1;

constexpr long kSilentVolume = -10000;  // hundredths of a decibel
constexpr long kFullVolume = 0;
constexpr long kCommentaryVolume = -2000;

struct RingRegion {
    uint32_t offset;
    uint32_t bytes;
};

// The half to refill once notification `index` (0: first half played, 1:
// second half played) has come.
RingRegion RefillAfterNotification(int index);

// Volume clamped to what the buffer accepts.
long ClampVolume(long volume);

// The buffer frequency that plays a sound decoded at `baseFrequency` in step
// with a replay at speed step `step`; exact integer arithmetic, truncated.
uint32_t FrequencyForSpeedStep(uint32_t baseFrequency, int step);

// Where decoded PCM comes from: Read fills at most `size` bytes of `out` and
// sets `produced`. It returns false on a failure or at the end of the stream.
class PcmSource {
public:
    virtual ~PcmSource() = default;
    virtual bool Read(unsigned char* out, size_t size, size_t& produced) = 0;
};

// Fills `bytes` of `dest` completely from `source`, decoding into `scratch`
// (kDecodeChunkBytes) at most one chunk at a time. False when the source
// failed, ended or produced nothing first; what that last read produced is
// not copied.
bool FillFromSource(unsigned char* dest, size_t bytes, PcmSource& source, unsigned char* scratch);

}  // namespace sunvale
