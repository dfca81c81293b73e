// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/diagnostics/MessageTrace.h"

#include <atomic>
#include <cstdint>
#include <string_view>

namespace lorvat {

// What one component's handling has come to, always counted. The handler's
// own thread writes (one handler at a time, under the component's lock, so a
// load and a store make an increment); any thread reads a snapshot.
class NORV_EXPORT ComponentCounters {
public:
    uint64_t Handled() const { return m_Handled.load(std::memory_order_relaxed); }
    uint64_t TotalHandlingNs() const { return m_TotalNs.load(std::memory_order_relaxed); }
    uint64_t LongestHandlingNs() const { return m_LongestNs.load(std::memory_order_relaxed); }
    uint64_t Exceptions() const { return m_Exceptions.load(std::memory_order_relaxed); }

    // Under the component's lock only.
    void CountHandled() { Bump(m_Handled, 1); }
    void CountTime(uint64_t ns)
    {
        Bump(m_TotalNs, ns);
        if (ns > m_LongestNs.load(std::memory_order_relaxed))
            m_LongestNs.store(ns, std::memory_order_relaxed);
    }
    void CountException() { Bump(m_Exceptions, 1); }

private:
    static void Bump(std::atomic<uint64_t>& counter, uint64_t by)
    {
        counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
    }

    std::atomic<uint64_t> m_Handled{0};
    std::atomic<uint64_t> m_TotalNs{0};
    std::atomic<uint64_t> m_LongestNs{0};
    std::atomic<uint64_t> m_Exceptions{0};
};

// What one servicing thread of a scheduler has handled: written by that
// thread alone, read by any.
class NORV_EXPORT SchedulerTally {
public:
    uint64_t Handled() const { return m_Handled.load(std::memory_order_relaxed); }
    uint64_t BusyNs() const { return m_BusyNs.load(std::memory_order_relaxed); }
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

// The counter time in nanoseconds (the performance counter).
NORV_EXPORT int64_t DiagnosticsNowNs();

// Measures handling while the measuring switches are on: counter time, the
// watchdog's view of running handlers, the slow-handler report.
class NORV_EXPORT HandlingWatch {
public:
    // Off: no clock is read.
    static bool Timing() { return (DiagnosticSwitches::Current() & (DiagnosticSwitches::kTiming | DiagnosticSwitches::kWatchdog)) != 0; }
    static void TurnTimingOn(bool on) { DiagnosticSwitches::Set(DiagnosticSwitches::kTiming, on); }
};

} // namespace lorvat
