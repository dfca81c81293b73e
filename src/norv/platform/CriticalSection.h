// SPDX-License-Identifier: MIT
#pragma once

#include <mutex>

namespace norv::platform {

// A re-entrant lock: the thread that holds it may take it again, and must leave
// it as often as it entered. Every framework lock is one of these, because a
// handler that shouts re-enters locks it already holds. Thread-safe.
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { m_Mutex.lock(); }
    void Leave() { m_Mutex.unlock(); }
    bool TryEnter() { return m_Mutex.try_lock(); }

    // For std::lock_guard / std::unique_lock.
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex m_Mutex;
};

// Scoped ownership of a critical section.
using CriticalSectionLock = std::lock_guard<CriticalSection>;

} // namespace norv::platform
