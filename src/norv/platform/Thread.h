// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/platform/Event.h"

#include <functional>
#include <memory>

namespace norv::platform {

/// \file
/// Threads that run one procedure each, their priorities, and the calling
/// thread's identifier.

/// Thread priorities, with their kernel values. The OS is given the nearest nice
/// value; the value set is what GetPriority reports.
///@{
inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
///@}
/// What GetThreadPriority returns for a null handle.
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

/// The kernel's identifier of the calling thread (its Linux thread id): unique
/// among the threads running, possibly reused after one ends. Thread-safe.
NORV_EXPORT unsigned long GetCurrentThreadId();

class Thread;
/// Shared ownership of a thread's record: the started thread holds one
/// reference until it ends, so whoever else holds one (a scheduler, the
/// starter) may drop it or outlive the thread in any order.
using ThreadHandle = std::shared_ptr<Thread>;

/// A thread that runs one procedure and ends when the procedure returns. It is
/// never joined: nobody's destructor waits for it, and the only way to learn of
/// its end is the waitable "ended" state.
///
/// Threads: all members are thread-safe.
class NORV_EXPORT Thread {
public:
    /// Runs on the new thread. It must not throw: an escaping exception ends the
    /// process, as it would for any thread.
    using Procedure = std::function<void()>;

    /// Starts a thread on procedure, at the given priority (one of the
    /// THREAD_PRIORITY_ values; anything else runs it at normal priority).
    /// Returns once the thread runs and its id is known, or null on failure with
    /// GetLastError set (EAGAIN when the system is out of threads).
    static ThreadHandle Start(Procedure procedure, int priority = THREAD_PRIORITY_NORMAL);

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    /// Frees the record once the last handle goes. The started thread holds
    /// one until it has ended, so this may run on that thread, as its last act.
    ~Thread() noexcept;

    /// Waits until the thread has ended (its procedure returned and was
    /// destroyed) or timeoutMs milliseconds have passed (INFINITE: no limit).
    /// Returns WAIT_OBJECT_0 or WAIT_TIMEOUT. On the thread itself the end can
    /// never come, so it returns WAIT_TIMEOUT at once instead of sleeping out the
    /// time-out (or for ever).
    unsigned long WaitForEnd(unsigned long timeoutMs) const;

    /// True once the thread has ended, as WaitForEnd(0) would say; never waits.
    bool HasEnded() const;

    /// The thread's GetCurrentThreadId value.
    unsigned long GetId() const;

    /// Records the priority and gives the thread the nearest nice value. A raise
    /// above the process's own level needs a privilege; when the OS refuses, the
    /// refusal is ignored and the value is recorded all the same. Returns false
    /// with GetLastError = EINVAL for a value that is not a THREAD_PRIORITY_ value.
    /// After the thread has ended only the record changes.
    bool SetPriority(int priority);

    /// The priority last recorded by Start or SetPriority.
    int GetPriority() const;

private:
    struct State;
    explicit Thread(std::unique_ptr<State> state);
    static void Run(ThreadHandle self, Procedure procedure, HANDLE started);

    std::unique_ptr<State> m_State;
};

/// The kernel-call spellings of Thread::SetPriority and Thread::GetPriority; a
/// null handle fails with EBADF (GetThreadPriority then returns
/// THREAD_PRIORITY_ERROR_RETURN). Thread-safe.
///@{
NORV_EXPORT bool SetThreadPriority(const ThreadHandle& thread, int priority);
NORV_EXPORT int GetThreadPriority(const ThreadHandle& thread);
///@}

} // namespace norv::platform
