// SPDX-License-Identifier: MIT
#pragma once

#include "norv/platform/ThreadSafety.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace norv::platform {

/// \file
/// The framework's lock: a re-entrant critical section and its scoped owner.

/// A re-entrant lock: the thread that holds it may take it again, and must leave
/// it as often as it entered. Every framework lock is one of these, because a
/// handler that shouts re-enters locks it already holds, with two kinds of
/// exception, both std::mutex: a lock that a std::condition_variable waits
/// with (a wait must leave the lock entirely, which a re-entered lock cannot
/// promise), and the locks inside the platform layer's own implementations,
/// which stand for the system's primitives. Clang checks its use where
/// members are annotated as guarded by one (ThreadSafety.h).
///
/// Threads: Enter, TryEnter and their standard spellings may be called from
/// any thread; Leave only by the thread that holds the lock.
//
// Framework locks are held for a few instructions (a queue push, a map
// lookup), so a contender spins briefly before it sleeps on the lock word;
// a sleeping mutex would turn every collision into two system calls.
class NORV_CAPABILITY("lock") CriticalSection {
public:
    /// A free lock.
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    /// Takes the lock, waiting while another thread holds it; the holder takes
    /// it again at once.
    void Enter() NORV_ACQUIRE()
    {
        if (TryEnter())
            return;
        EnterContended();
        m_Owner.store(CurrentThreadTag(), std::memory_order_relaxed);
        m_Depth = 1;
    }

    /// Leaves the lock once; the last of the holder's entries frees it and
    /// wakes one waiting thread. Holder only.
    void Leave() NORV_RELEASE()
    {
        if (--m_Depth != 0)
            return;
        m_Owner.store(std::thread::id(), std::memory_order_relaxed);
        if (m_State.exchange(kFree, std::memory_order_release) == kLockedWithWaiters)
            m_State.notify_one();
    }

    /// Takes the lock when it is free or already held by this thread, and
    /// returns whether it did; never waits.
    bool TryEnter() NORV_TRY_ACQUIRE(true)
    {
        const std::thread::id self = CurrentThreadTag();
        if (m_Owner.load(std::memory_order_relaxed) == self) {
            ++m_Depth;
            return true;
        }
        uint32_t expected = kFree;
        if (!m_State.compare_exchange_strong(expected, kLocked, std::memory_order_acquire))
            return false;
        m_Owner.store(self, std::memory_order_relaxed);
        m_Depth = 1;
        return true;
    }

    /// Enter, Leave and TryEnter under the names std::lock_guard and
    /// std::unique_lock look for.
    ///@{
    void lock() NORV_ACQUIRE() { Enter(); }
    void unlock() NORV_RELEASE() { Leave(); }
    bool try_lock() NORV_TRY_ACQUIRE(true) { return TryEnter(); }
    ///@}

private:
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kLocked = 1;
    static constexpr uint32_t kLockedWithWaiters = 2;

    // Only the owner can find its own id in m_Owner, so the relaxed read in
    // Enter needs no ordering. (A thread-local address would not do: each
    // module that inlines this header would have its own.)
    static std::thread::id CurrentThreadTag() { return std::this_thread::get_id(); }

    void EnterContended()
    {
        for (int spin = 0; spin < 100; ++spin) {
            uint32_t expected = kFree;
            if (m_State.load(std::memory_order_relaxed) == kFree &&
                m_State.compare_exchange_weak(expected, kLocked, std::memory_order_acquire))
                return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        // Marked as waited on, so the holder's Leave wakes a sleeper.
        while (m_State.exchange(kLockedWithWaiters, std::memory_order_acquire) != kFree)
            m_State.wait(kLockedWithWaiters, std::memory_order_relaxed);
    }

    std::atomic<uint32_t> m_State{kFree};
    std::atomic<std::thread::id> m_Owner{};
    // Touched only by the owner.
    uint32_t m_Depth = 0;
};

/// Scoped ownership of a critical section: entered on construction, left on
/// destruction. (std::lock_guard does the same, but the lock checks of clang
/// see only an annotated guard.)
class NORV_SCOPED_CAPABILITY CriticalSectionLock {
public:
    /// Enters the lock.
    explicit CriticalSectionLock(CriticalSection& lock) NORV_ACQUIRE(lock) : m_Lock(lock) { m_Lock.Enter(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;
    /// Leaves it.
    ~CriticalSectionLock() NORV_RELEASE() { m_Lock.Leave(); }

private:
    CriticalSection& m_Lock;
};

} // namespace norv::platform
