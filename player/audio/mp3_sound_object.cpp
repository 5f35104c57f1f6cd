/*
 * Plays an MP3 through the streaming sound base. Open chains the decoder, ReadFormat (which turns
 * the decoder's PCM format into a WAVEFORMATEX) and CreateBuffer. Fill and FillAll then decode
 * into the locked buffer regions under m_lock, which GetTime, GetLength and Seek also hold.
 */
#include "player/audio/mp3_sound_object.h"

namespace sunvale {

CDSMP3Object::~CDSMP3Object() {
    // Before the derived part goes: the buffer thread calls Fill.
    DestroyBuffer();
    m_decoder.Close();
}

int CDSMP3Object::Open(const std::wstring& path) {
    Close();
    if (!m_decoder.Open(path)) return -1;
    if (ReadFormat() != 0) return -1;
    return CreateBuffer() == 0 ? 0 : -1;
}

int CDSMP3Object::ReadFormat() {
    PcmFormat pcm;
    if (!m_decoder.ReadFormat(pcm)) return -1;
    m_format = {};
    m_format.wFormatTag = WAVE_FORMAT_PCM;
    m_format.nChannels = pcm.channels;
    m_format.nSamplesPerSec = pcm.sampleRate;
    m_format.wBitsPerSample = pcm.bitsPerSample;
    m_format.nBlockAlign = pcm.BlockAlign();
    // For 2 channels of 16 bits at 44100 Hz: a block of 4 bytes, 176400 bytes per second.
    m_format.nAvgBytesPerSec = pcm.AvgBytesPerSec();
    m_format.cbSize = 0;
    return 0;
}

double CDSMP3Object::GetTime() {
    wingui::Lock lock(m_lock);
    long sample = m_decoder.TellSample();
    if (sample < 0 || m_format.nSamplesPerSec == 0) return 0.0;
    return static_cast<double>(sample) / m_format.nSamplesPerSec;
}

long CDSMP3Object::GetLength() {
    wingui::Lock lock(m_lock);
    long samples = m_decoder.LengthSamples();
    if (samples < 0) return -1;
    // Samples per channel times bytes per sample: 44100 samples at 16 bits give 88200; Seek
    // divides back, so 88200 gives sample 44100.
    return samples * m_format.wBitsPerSample / 8;
}

int CDSMP3Object::Seek(long position) {
    wingui::Lock lock(m_lock);
    if (!m_pBuffer || HasEnded() || m_format.wBitsPerSample == 0) return -1;
    if (!m_decoder.SeekSample(position * 8 / m_format.wBitsPerSample)) return -1;
    // The whole buffer is refilled from the new sample and play restarts at its start, so no sound
    // from before the seek remains.
    if (FillAll() != 0) return -1;
    return SUCCEEDED(m_pBuffer->SetCurrentPosition(0)) ? 0 : -1;
}

int CDSMP3Object::Close() {
    // The buffer goes first, outside m_lock, which Fill takes itself.
    DestroyBuffer();
    wingui::Lock lock(m_lock);
    m_decoder.Close();
    return 0;
}

int CDSMP3Object::FillAll() { return Fill(0, kSoundBufferBytes); }

int CDSMP3Object::Fill(DWORD offset, DWORD bytes) {
    wingui::Lock lock(m_lock);
    if (!m_pBuffer) return -1;
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    if (FAILED(m_pBuffer->Lock(offset, bytes, &first, &firstBytes, &second, &secondBytes, 0))) return -1;
    // A lock across the buffer's end yields a second region; it is filled only when present.
    bool ok = FillFromSource(static_cast<unsigned char*>(first), firstBytes, m_decoder, m_scratch) &&
              (!second || FillFromSource(static_cast<unsigned char*>(second), secondBytes, m_decoder, m_scratch));
    m_pBuffer->Unlock(first, firstBytes, second, secondBytes);
    return ok ? 0 : -1;
}

}  // namespace sunvale
