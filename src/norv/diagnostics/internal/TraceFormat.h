// SPDX-License-Identifier: MIT
#pragma once

#include "norv/diagnostics/MessageTrace.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lorvat {

// One recorded event, as a thread's ring keeps it: fixed size, names cut to
// what fits, so that recording copies and never allocates.
struct TraceEvent {
    static constexpr size_t kNameSize = 28;
    int64_t timeNs = 0;
    const void* component = nullptr;
    int32_t messageId = 0;
    uint32_t value = 0;
    TraceKind kind = TraceKind::Dispatch;
    uint8_t componentLength = 0;
    uint8_t messageLength = 0;
    char componentName[kNameSize];
    char messageClass[kNameSize];

    std::string_view ComponentName() const { return {componentName, componentLength}; }
    std::string_view MessageClass() const { return {messageClass, messageLength}; }
};

struct TraceThread {
    unsigned long threadId = 0;
    std::vector<TraceEvent> events; // oldest first
};

struct TraceCollection {
    std::vector<TraceThread> threads;
    uint64_t dropped = 0;
};

// Trace-event JSON: a complete event per handling on its thread's track,
// instants for the other events (an enqueue is a slice of a nanosecond),
// a flow from each enqueue to the handling of that delivery, and a counter
// of each component's queue length.
std::string FormatTraceJson(const TraceCollection& trace);
// A lane per thread and a bar per handling, coloured by component.
std::string FormatTraceSvg(const TraceCollection& trace);

} // namespace lorvat
