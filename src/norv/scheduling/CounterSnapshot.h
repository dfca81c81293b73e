// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lorvat {

/// One component's line of a CounterSnapshot. Handling times are 0 unless
/// handling was timed (the trace, the watchdog or SetHandlingTimed). A plain
/// value.
struct ComponentCountersRow {
    std::string name;               ///< The component's object name.
    std::string type;               ///< Its type name, as its factory set it.
    uint64_t handled = 0;           ///< Messages handled since creation.
    size_t queued = 0;              ///< Messages waiting in its queue.
    size_t highWater = 0;           ///< The most its queue has held at once.
    uint64_t totalHandlingNs = 0;   ///< Nanoseconds spent in its handlers, while timed.
    uint64_t longestHandlingNs = 0; ///< Its longest single handling, while timed.
    uint64_t exceptions = 0;        ///< Exceptions that escaped its handlers.
};

/// One scheduler's line of a CounterSnapshot (BaseScheduler::Counters with
/// the scheduler's name). A plain value.
struct SchedulerCountersRow {
    std::string name;      ///< The scheduler's object name.
    size_t threads = 0;    ///< Threads that service its components.
    size_t components = 0; ///< Components attached to it.
    uint64_t handled = 0;  ///< Messages it has handled since creation.
    uint64_t busyNs = 0;   ///< Nanoseconds its threads spent in handlers, while timed.
};

/// The counters of every live component and scheduler at one moment, read
/// from the object registry's listing; the registry's lock is left before
/// anything is read or formatted. An object filed under several names is
/// listed once. A plain value.
struct CounterSnapshot {
    std::vector<ComponentCountersRow> components; ///< Components other than schedulers, ordered by name.
    std::vector<SchedulerCountersRow> schedulers; ///< Schedulers, ordered by name.
};

/// The counters of every live component and scheduler. Empty without an
/// object registry. Thread-safe.
NORV_EXPORT CounterSnapshot TakeCounterSnapshot();
/// Two tables, components then schedulers, in plain text: columns padded to
/// their widest cell, times in microseconds.
NORV_EXPORT std::string FormatCounterSnapshot(const CounterSnapshot& snapshot);
/// Turns the clock reads around every handler on or off (off by default: a
/// read of the counter costs tens of nanoseconds on some machines). Any
/// thread; takes effect with the next handler.
NORV_EXPORT void SetHandlingTimed(bool timed);

} // namespace lorvat
