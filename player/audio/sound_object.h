// A streaming sound on DirectSound 8: one device, one looping secondary buffer
// of two halves, and a buffer thread that refills a half each time the play
// position has left it. What feeds the buffer is up to the derived class.
#pragma once
#include <windows.h>

#include <mmsystem.h>
#include <dsound.h>

#include <atomic>
#include <string>

#include "wingui/handles.h"

namespace sunvale {

// Results are 0 for success and -1 for failure unless said otherwise.
class CDSoundObject {
public:
    CDSoundObject();
    virtual ~CDSoundObject();
    CDSoundObject(const CDSoundObject&) = delete;
    CDSoundObject& operator=(const CDSoundObject&) = delete;

    // Keeps the owner window (for the cooperative level) and creates the device.
    virtual int Init(HWND owner);
    virtual int Open(const std::wstring& path) = 0;
    // Device and play buffer exist.
    virtual bool IsReady() const;
    // Plays looping from where the buffer stands. A sound whose stream has
    // ended stays silent: its buffer still holds the last two halves.
    virtual int Play();
    // Stops the buffer where it is.
    virtual int Pause();
    // Stops the buffer and releases it (and, for a derived class, its source).
    virtual int Stop();
    virtual bool IsPlaying() const;
    virtual double GetTime() = 0;
    // Clamped to -10000..0 (hundredths of a decibel); returns the value set.
    virtual long SetVolume(long volume);
    virtual long GetVolume() const;
    virtual int Seek(long position) = 0;
    virtual long GetLength() = 0;
    WORD GetFormatTag() const { return m_format.wFormatTag; }
    WORD GetChannels() const { return m_format.nChannels; }
    DWORD GetSampleRate() const { return m_format.nSamplesPerSec; }
    WORD GetBitsPerSample() const { return m_format.wBitsPerSample; }
    WORD GetBlockAlign() const { return m_format.nBlockAlign; }
    DWORD GetAvgBytesPerSec() const { return m_format.nAvgBytesPerSec; }
    // The buffer's frequency follows the replay's speed step.
    virtual int SetSpeed(int step);
    virtual int Close();
    // The buffer's frequency now (0 without a buffer).
    DWORD GetFrequency() const;
    // The stream has run out and the buffer thread stopped the sound.
    bool HasEnded() const { return m_bEnded != 0; }

protected:
    virtual int CreateDevice();
    virtual void ReleaseDevice();
    virtual int ReadFormat() = 0;
    virtual int CreateBuffer();
    virtual void DestroyBuffer();
    virtual int FillAll() = 0;
    virtual int Fill(DWORD offset, DWORD bytes) = 0;
    // The buffer thread ran out of sound.
    virtual void OnEnd();

    HWND m_hOwner = nullptr;
    DWORD m_dwBaseFrequency = static_cast<DWORD>(-1);
    IDirectSound8* m_pDevice = nullptr;
    IDirectSoundBuffer8* m_pBuffer = nullptr;
    IDirectSoundNotify* m_pNotify = nullptr;
    WAVEFORMATEX m_format = {};
    // Held by the buffer thread while it fills and by the owner around the
    // buffer and its source, so neither changes under the other.
    mutable wingui::CriticalSection m_lock;

private:
    static DWORD WINAPI BufferThread(LPVOID self);
    DWORD RunBufferThread();

    DWORD m_dwThreadId = 0;
    wingui::UniqueHandle m_hThread;
    // First half played, second half played, stop.
    wingui::UniqueHandle m_events[3];
    DSBPOSITIONNOTIFY m_notify[2] = {};
    std::atomic<int> m_bEnded{0};
};

}  // namespace sunvale
