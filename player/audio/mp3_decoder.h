// One MP3 file decoded to PCM with libmpg123, read through a Win32 file handle
// so that a path in the ANSI code page opens whatever the C library's locale.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "player/audio/sound_ring.h"
#include "wingui/handles.h"

struct mpg123_handle_struct;

namespace sunvale {

// The PCM format a buffer needs for the decoder's output.
struct PcmFormat {
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    uint16_t BlockAlign() const { return static_cast<uint16_t>(channels * bitsPerSample / 8); }
    uint32_t AvgBytesPerSec() const { return BlockAlign() * sampleRate; }
};

// The sample size the decoder's output encoding carries: 16 when it has the
// 16-bit flag, else 32 with the 32-bit flag, else 8.
uint16_t BitsForEncoding(int mpg123Encoding);

class Mp3Decoder : public PcmSource {
public:
    Mp3Decoder();
    ~Mp3Decoder() override;
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    // False when the library, the file or the stream's first frame fails.
    bool Open(const std::wstring& path);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    // False without a stream or when its format cannot be read.
    bool ReadFormat(PcmFormat& format);

    // Decoded bytes in the default output; false at the end of the stream, on
    // a decoding failure and on a format change the caller's buffer cannot follow.
    bool Read(unsigned char* out, size_t size, size_t& produced) override;
    bool AtEnd() const { return atEnd_; }

    // Positions in samples per channel; -1 when unknown.
    long TellSample() const;
    long LengthSamples() const;
    bool SeekSample(long sample);

private:
    mpg123_handle_struct* handle_ = nullptr;
    wingui::UniqueHandle file_;
    bool atEnd_ = false;
};

}  // namespace sunvale
