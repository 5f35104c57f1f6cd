/*
 * Keeps one record's shared state for its worker threads. MakePlaybackSession stores a weak
 * reference to the session in the session itself, and each worker start turns it into a heap-held
 * shared_ptr that the thread takes over with SessionOf. Thread handles and the forcing of the
 * game's style are each guarded by their own lock.
 */
#include "player/playback/playback_session.h"

#include <algorithm>

namespace sunvale {

std::shared_ptr<PlaybackSession> MakePlaybackSession(PlaybackSession::Setup setup) {
    std::shared_ptr<PlaybackSession> session(new PlaybackSession(std::move(setup)));
    // The weak self lets StartWith hand each worker a strong reference without keeping the session
    // alive itself.
    session->m_self = session;
    return session;
}

std::shared_ptr<PlaybackSession> SessionOf(LPVOID workerArgument) {
    std::unique_ptr<std::shared_ptr<PlaybackSession>> reference(
        static_cast<std::shared_ptr<PlaybackSession>*>(workerArgument));
    // The box is deleted here whatever happens; a null argument gives a null session.
    return reference ? std::move(*reference) : nullptr;
}

void PlaybackSession::TakeStyle(const std::function<int()>& force) {
    wingui::Lock lock(m_styleLock);
    // A style given back is never taken again, even if it was never forced.
    if (m_bStyleForced || m_bStyleEnded) return;
    m_nSavedStyle = force();
    m_bStyleForced = true;
}

void PlaybackSession::GiveStyleBack(const std::function<void(int saved)>& restore) {
    wingui::Lock lock(m_styleLock);
    // Marked ended even when nothing was forced, so a later TakeStyle does nothing.
    m_bStyleEnded = true;
    if (!m_bStyleForced) return;
    m_bStyleForced = false;
    restore(m_nSavedStyle);
}

namespace {

HANDLE StartWith(const std::weak_ptr<PlaybackSession>& self, LPTHREAD_START_ROUTINE routine) {
    auto* reference = new std::shared_ptr<PlaybackSession>(self.lock());
    HANDLE thread = CreateThread(nullptr, 0, routine, reference, 0, nullptr);
    // With no thread started, nothing would take over the reference, so it is freed here.
    if (!thread) delete reference;
    return thread;
}

}  // namespace

bool PlaybackSession::StartWorker(LPTHREAD_START_ROUTINE routine) {
    HANDLE thread = StartWith(m_self, routine);
    if (thread) AdoptThread(thread);
    return thread != nullptr;
}

bool PlaybackSession::StartLaunch(LPTHREAD_START_ROUTINE routine) {
    HANDLE thread = StartWith(m_self, routine);
    wingui::Lock lock(m_threadsLock);
    // The launch handle is replaced even when the start failed, leaving it empty.
    m_launch.Reset(thread);
    return thread != nullptr;
}

void PlaybackSession::AdoptThread(HANDLE thread) {
    wingui::Lock lock(m_threadsLock);
    wingui::AdoptThread(m_threads, thread);
}

int PlaybackSession::RunningWorkers() const {
    wingui::Lock lock(m_threadsLock);
    // A zero-millisecond wait that times out means the thread is still running.
    int running = m_launch && WaitForSingleObject(m_launch.Get(), 0) == WAIT_TIMEOUT ? 1 : 0;
    for (const wingui::UniqueHandle& thread : m_threads)
        if (WaitForSingleObject(thread.Get(), 0) == WAIT_TIMEOUT) ++running;
    return running;
}

bool PlaybackSession::WaitForWorkers(DWORD ms) const {
    const DWORD start = GetTickCount();
    while (RunningWorkers() > 0) {
        // Unsigned subtraction keeps the elapsed time right across a GetTickCount wraparound.
        const DWORD waited = GetTickCount() - start;
        if (waited >= ms) return false;
        // A worker may be sending to a window of the waiting thread (the
        // overlay, a message box's owner): those messages are answered, and
        // nothing posted is taken meanwhile.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(ms - waited, 10), QS_SENDMESSAGE);
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    return true;
}

}  // namespace sunvale
