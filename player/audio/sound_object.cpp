/*
 * Streams sound through a DirectSound 8 device and one looping secondary buffer of two halves,
 * filled by a derived class. Init keeps the owner window and creates the device. CreateBuffer
 * fills the whole buffer, reads its base frequency and starts a buffer thread. That thread refills
 * whichever half the play cursor has just left, and calls OnEnd once a fill fails. DestroyBuffer
 * signals a stop event and joins the thread before it releases anything. Play, Pause, the volume,
 * speed and status calls hold m_lock around each buffer call.
 */
#include "player/audio/sound_object.h"

#include "player/audio/sound_ring.h"

namespace sunvale {

namespace {

// Global focus keeps the buffer audible while the owner window is not in front; position
// notification drives the refills.
const DWORD kBufferFlags = DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME |
                           DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GLOBALFOCUS;

// Nulls the pointer even when it was already null, so the destructor may repeat what DestroyBuffer
// or Close already did.
template <typename T>
void Release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

}  // namespace

CDSoundObject::CDSoundObject() = default;

// The buffer goes first: DestroyBuffer joins the thread that fills it, and the device is released
// last.
CDSoundObject::~CDSoundObject() {
    DestroyBuffer();
    ReleaseDevice();
}

int CDSoundObject::Init(HWND owner) {
    m_hOwner = owner;
    return CreateDevice();
}

// Any earlier device is released first, so calling this again replaces the device; on either
// failure m_pDevice ends null.
int CDSoundObject::CreateDevice() {
    ReleaseDevice();
    if (FAILED(DirectSoundCreate8(nullptr, &m_pDevice, nullptr))) {
        m_pDevice = nullptr;
        return -1;
    }
    if (FAILED(m_pDevice->SetCooperativeLevel(m_hOwner, DSSCL_NORMAL))) {
        Release(m_pDevice);
        return -1;
    }
    return 0;
}

void CDSoundObject::ReleaseDevice() { Release(m_pDevice); }

bool CDSoundObject::IsReady() const {
    wingui::Lock lock(m_lock);
    return m_pDevice && m_pBuffer;
}

int CDSoundObject::Play() {
    wingui::Lock lock(m_lock);
    // m_bEnded is set by OnEnd and cleared only by CreateBuffer.
    if (!m_pBuffer || m_bEnded) return -1;
    return SUCCEEDED(m_pBuffer->Play(0, 0, DSBPLAY_LOOPING)) ? 0 : -1;
}

int CDSoundObject::Pause() {
    wingui::Lock lock(m_lock);
    if (!m_pBuffer) return -1;
    return SUCCEEDED(m_pBuffer->Stop()) ? 0 : -1;
}

int CDSoundObject::Stop() {
    Pause();
    return Close();
}

bool CDSoundObject::IsPlaying() const {
    wingui::Lock lock(m_lock);
    DWORD status = 0;
    return m_pBuffer && SUCCEEDED(m_pBuffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
}

long CDSoundObject::SetVolume(long volume) {
    // Clamped before the lock: -12000 sets and returns -10000, and 500 sets and returns 0.
    long clamped = ClampVolume(volume);
    wingui::Lock lock(m_lock);
    if (m_pBuffer) m_pBuffer->SetVolume(clamped);
    return clamped;
}

long CDSoundObject::GetVolume() const {
    wingui::Lock lock(m_lock);
    LONG volume = 0;
    // Without a buffer, or when the call fails, this reads 0, which is full volume.
    if (m_pBuffer) m_pBuffer->GetVolume(&volume);
    return volume;
}

int CDSoundObject::SetSpeed(int step) {
    wingui::Lock lock(m_lock);
    // The -1 sentinel means no buffer was completed. With a base of 44100, step 7 gives 101430 and
    // an unlisted step gives 44100.
    if (!m_pBuffer || m_dwBaseFrequency == static_cast<DWORD>(-1)) return -1;
    return SUCCEEDED(m_pBuffer->SetFrequency(FrequencyForSpeedStep(m_dwBaseFrequency, step))) ? 0 : -1;
}

DWORD CDSoundObject::GetFrequency() const {
    wingui::Lock lock(m_lock);
    DWORD frequency = 0;
    if (m_pBuffer) m_pBuffer->GetFrequency(&frequency);
    return frequency;
}

int CDSoundObject::Close() {
    ReleaseDevice();
    return 0;
}

// The descriptor points at m_format, so the format must be set before this call.
int CDSoundObject::CreateBuffer() {
    DestroyBuffer();
    if (!m_pDevice) return -1;
    // Cleared so that a new buffer can play after an earlier stream ended.
    m_bEnded = 0;
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = kBufferFlags;
    desc.dwBufferBytes = kSoundBufferBytes;
    desc.lpwfxFormat = &m_format;
    desc.guid3DAlgorithm = GUID_NULL;
    IDirectSoundBuffer* first = nullptr;
    if (FAILED(m_pDevice->CreateSoundBuffer(&desc, &first, nullptr))) return -1;
    // m_pBuffer holds its own reference, so the first interface is released whether or not the
    // query succeeded.
    HRESULT hr = first->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&m_pBuffer));
    first->Release();
    if (FAILED(hr)) {
        m_pBuffer = nullptr;
        return -1;
    }
    // These are auto-reset events: one for each half's notification, and a third for stop.
    for (wingui::UniqueHandle& event : m_events) event.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    // With 32768 bytes these positions are 16383 and 32767, the last byte of each half.
    m_notify[0] = {kFirstHalfPlayedAt, m_events[0].Get()};
    m_notify[1] = {kSecondHalfPlayedAt, m_events[1].Get()};
    // The chain stops at the first failure. Notification positions are set while the buffer is
    // still stopped, and the base frequency is read last.
    bool ok = m_events[0] && m_events[1] && m_events[2] &&
              SUCCEEDED(m_pBuffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&m_pNotify))) &&
              SUCCEEDED(m_pNotify->SetNotificationPositions(2, m_notify)) && FillAll() == 0 &&
              SUCCEEDED(m_pBuffer->SetCurrentPosition(0)) && SUCCEEDED(m_pBuffer->GetFrequency(&m_dwBaseFrequency));
    // The thread starts on a full buffer, so it never races the first fill.
    if (ok) m_hThread.Reset(CreateThread(nullptr, 0, BufferThread, this, 0, &m_dwThreadId));
    // Either failure tears down the notify interface, the events and the buffer.
    if (!ok || !m_hThread) {
        DestroyBuffer();
        return -1;
    }
    return 0;
}

void CDSoundObject::DestroyBuffer() {
    if (m_hThread) {
        SetEvent(m_events[2].Get());
        // Joined, never terminated: a thread killed inside a buffer lock or the
        // heap would take the process with it. It only ever waits or fills.
        WaitForSingleObject(m_hThread.Get(), INFINITE);
        m_hThread.Reset();
    }
    // The lock is taken only after the join: the thread's OnEnd takes m_lock, so waiting with the
    // lock held could deadlock.
    wingui::Lock lock(m_lock);
    for (wingui::UniqueHandle& event : m_events) event.Reset();
    Release(m_pNotify);
    if (m_pBuffer) m_pBuffer->Stop();
    Release(m_pBuffer);
    // This restores the no-buffer sentinel that SetSpeed refuses.
    m_dwBaseFrequency = static_cast<DWORD>(-1);
}

// Runs on the buffer thread, which stops the buffer but cannot release it, since DestroyBuffer
// joins this same thread.
void CDSoundObject::OnEnd() {
    wingui::Lock lock(m_lock);
    m_bEnded = 1;
    if (m_pBuffer) m_pBuffer->Stop();
}

DWORD WINAPI CDSoundObject::BufferThread(LPVOID self) {
    return static_cast<CDSoundObject*>(self)->RunBufferThread();
}

DWORD CDSoundObject::RunBufferThread() {
    // These handles stay valid because DestroyBuffer resets the events only after the join.
    HANDLE events[3] = {m_events[0].Get(), m_events[1].Get(), m_events[2].Get()};
    for (;;) {
        DWORD woke = MsgWaitForMultipleObjects(3, events, FALSE, INFINITE, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0 + 2) return 0;
        // A window message wakes the wait as index 3, and the thread simply waits again.
        if (woke == WAIT_OBJECT_0 + 3) continue;
        // A failed or abandoned wait ends the thread with -1.
        if (woke != WAIT_OBJECT_0 && woke != WAIT_OBJECT_0 + 1) return static_cast<DWORD>(-1);
        // Event 0 refills bytes 0 to 16383; event 1 refills bytes 16384 to 32767.
        RingRegion half = RefillAfterNotification(static_cast<int>(woke - WAIT_OBJECT_0));
        // Stopping here keeps the last two halves from looping; the thread then exits, so a later
        // join returns at once.
        if (Fill(half.offset, half.bytes) != 0) {
            OnEnd();
            return 0;
        }
    }
}

}  // namespace sunvale
