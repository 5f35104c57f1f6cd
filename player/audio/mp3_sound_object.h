// A commentary MP3 played through the streaming sound: decoded with libmpg123
// in pieces into a fixed scratch area, never allocating while it plays.
#pragma once
#include "player/audio/mp3_decoder.h"
#include "player/audio/sound_object.h"
#include "player/audio/sound_ring.h"

namespace sunvale {

class CDSMP3Object : public CDSoundObject {
public:
    CDSMP3Object() = default;
    ~CDSMP3Object() override;

    // Decoder, format, buffer, buffer thread and the first fill. Fails when the
    // file is no MP3, or its sound is shorter than the whole buffer.
    int Open(const std::wstring& path) override;
    // Decoder position in seconds.
    double GetTime() override;
    // `position` in the unit of GetLength: samples x bits / 8.
    int Seek(long position) override;
    long GetLength() override;
    int Close() override;

protected:
    int ReadFormat() override;
    int FillAll() override;
    int Fill(DWORD offset, DWORD bytes) override;

private:
    Mp3Decoder m_decoder;
    unsigned char m_scratch[kDecodeChunkBytes];
};

}  // namespace sunvale
