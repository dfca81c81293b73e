// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/diagnostics/MessageTrace.h"

#include <atomic>
#include <cstdint>
#include <string_view>

namespace lorvat {

/// What one component's handling has come to, always counted: every message
/// handled, every handler that threw, and, while handling times are measured
/// (HandlingWatch), the time spent in handlers.
///
/// Threads: the handler's own thread writes (one handler at a time, under the
/// component's lock, so a load and a store make an increment); any thread
/// reads. Each figure is read on its own, so a set of readings is a snapshot
/// of each counter, not of all four at one instant.
class NORV_EXPORT ComponentCounters {
public:
    /// Messages handled so far, those whose handler threw included.
    uint64_t Handled() const { return m_Handled.load(std::memory_order_relaxed); }
    /// Nanoseconds spent in handlers while handling times were measured.
    uint64_t TotalHandlingNs() const { return m_TotalNs.load(std::memory_order_relaxed); }
    /// The longest single handling measured, in nanoseconds.
    uint64_t LongestHandlingNs() const { return m_LongestNs.load(std::memory_order_relaxed); }
    /// Handlers that ended by throwing.
    uint64_t Exceptions() const { return m_Exceptions.load(std::memory_order_relaxed); }

    /// Counts one message handled. Under the component's lock only.
    void CountHandled() { Bump(m_Handled, 1); }
    /// Adds one handling of ns nanoseconds to the total and the longest.
    /// Under the component's lock only.
    void CountTime(uint64_t ns)
    {
        Bump(m_TotalNs, ns);
        if (ns > m_LongestNs.load(std::memory_order_relaxed))
            m_LongestNs.store(ns, std::memory_order_relaxed);
    }
    /// Counts one handler that threw. Under the component's lock only.
    void CountException() { Bump(m_Exceptions, 1); }
    /// Replies this component made whose addressee had gone by then, and
    /// which were dropped.
    uint64_t UndeliveredReplies() const { return m_UndeliveredReplies.load(std::memory_order_relaxed); }
    /// Counts one dropped reply. Any thread.
    void CountUndeliveredReply() { m_UndeliveredReplies.fetch_add(1, std::memory_order_relaxed); }

private:
    static void Bump(std::atomic<uint64_t>& counter, uint64_t by)
    {
        counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
    }

    std::atomic<uint64_t> m_Handled{0};
    std::atomic<uint64_t> m_TotalNs{0};
    std::atomic<uint64_t> m_LongestNs{0};
    std::atomic<uint64_t> m_Exceptions{0};
    std::atomic<uint64_t> m_UndeliveredReplies{0};
};

/// What one servicing thread of a scheduler has handled.
///
/// Threads: written by that servicing thread alone, read by any.
class NORV_EXPORT SchedulerTally {
public:
    /// Messages the thread has handled.
    uint64_t Handled() const { return m_Handled.load(std::memory_order_relaxed); }
    /// Nanoseconds the thread spent handling them while handling times were
    /// measured.
    uint64_t BusyNs() const { return m_BusyNs.load(std::memory_order_relaxed); }
    /// Counts one message handled in busyNs nanoseconds (0 when unmeasured).
    /// On the servicing thread only.
    void Count(uint64_t busyNs)
    {
        m_Handled.store(m_Handled.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        if (busyNs)
            m_BusyNs.store(m_BusyNs.load(std::memory_order_relaxed) + busyNs, std::memory_order_relaxed);
    }

private:
    std::atomic<uint64_t> m_Handled{0};
    std::atomic<uint64_t> m_BusyNs{0};
};

/// The counter time in nanoseconds (the performance counter), from an
/// arbitrary start; for differences only. Thread-safe.
NORV_EXPORT int64_t DiagnosticsNowNs();

/// Measures handling while the measuring switches are on: counter time, the
/// watchdog's view of running handlers, the slow-handler report.
///
/// Threads: every member may be called from any thread; the last handling's
/// time is the calling thread's own.
class NORV_EXPORT HandlingWatch {
public:
    /// Notes how long the handling just measured on this thread took, for the
    /// scheduler that ran it, which so reads no clock of its own.
    static void NoteHandlingNs(uint64_t ns);
    /// The time the last handling measured on this thread took, in
    /// nanoseconds, and forgets it; 0 when none was measured since.
    static uint64_t TakeHandlingNs();
    /// Whether handling times are being measured: timing is on, or the
    /// slow-handler watchdog is. Off: no clock is read.
    static bool Timing() { return (DiagnosticSwitches::Current() & (DiagnosticSwitches::kTiming | DiagnosticSwitches::kWatchdog)) != 0; }
    /// Turns the measuring of handling times on or off. The watchdog, while
    /// it is on, keeps the times measured either way.
    static void TurnTimingOn(bool on) { DiagnosticSwitches::Set(DiagnosticSwitches::kTiming, on); }
};

} // namespace lorvat
