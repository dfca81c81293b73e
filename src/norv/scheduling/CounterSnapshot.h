// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lorvat {

// The counters of every live component and scheduler at one moment, read
// from the object registry's listing; the registry's lock is left before
// anything is read or formatted. Handling times are 0 unless handling was
// timed (the trace, the watchdog or SetHandlingTimed).
struct ComponentCountersRow {
    std::string name;
    std::string type;
    uint64_t handled = 0;
    size_t queued = 0;
    size_t highWater = 0;
    uint64_t totalHandlingNs = 0;
    uint64_t longestHandlingNs = 0;
    uint64_t exceptions = 0;
};

struct SchedulerCountersRow {
    std::string name;
    size_t threads = 0;
    size_t components = 0;
    uint64_t handled = 0;
    uint64_t busyNs = 0;
};

struct CounterSnapshot {
    std::vector<ComponentCountersRow> components;
    std::vector<SchedulerCountersRow> schedulers;
};

// Empty without an object registry. Thread-safe.
NORV_EXPORT CounterSnapshot TakeCounterSnapshot();
// Two tables, components then schedulers, in plain text.
NORV_EXPORT std::string FormatCounterSnapshot(const CounterSnapshot& snapshot);
// Turns the clock reads around every handler on or off (off by default: a
// read of the counter costs tens of nanoseconds on some machines).
NORV_EXPORT void SetHandlingTimed(bool timed);

} // namespace lorvat
