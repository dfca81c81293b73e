// SPDX-License-Identifier: MIT
#pragma once

#include "norv/diagnostics/MessageTrace.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace lorvat {

// One recorded event as the writers read it: its time in counter
// nanoseconds, its names as the trace keeps them (TraceNames), valid until
// the next trace starts.
struct TraceEvent {
    int64_t timeNs = 0;
    const void* component = nullptr;
    int32_t messageId = 0;
    TraceKind kind = TraceKind::Enqueue;
    std::string_view componentName;
    std::string_view messageClass;

    std::string_view ComponentName() const { return componentName; }
    std::string_view MessageClass() const { return messageClass; }
};

struct TraceThread {
    unsigned long threadId = 0;
    std::string name; // empty when nothing named the thread
    std::vector<TraceEvent> events; // oldest first

    // What the thread's track is called: its name, else "thread <id>".
    std::string Label() const { return name.empty() ? "thread " + std::to_string(threadId) : name; }
};

struct TraceCollection {
    std::vector<TraceThread> threads;
    uint64_t dropped = 0;
};

// One handling: its start event and end time, on the thread at index lane of
// the collection; depth 0, and no parent, unless it is a handling inside
// another's handler (a call, or a component handled directly).
struct TraceHandling {
    size_t lane = 0;
    unsigned long threadId = 0;
    const TraceEvent* start = nullptr;
    int64_t endNs = 0;
    size_t depth = 0;
    const TraceEvent* parent = nullptr; // the start of the handling it runs inside
};

// Pairs each thread's starts and ends. A handling whose start was
// overwritten or that had not ended when the trace stopped is left out.
std::vector<TraceHandling> PairHandlings(const TraceCollection& trace);

// Trace-event JSON: a complete event per handling on its thread's track,
// instants for the other events (an enqueue is a slice of a nanosecond),
// a flow from each enqueue to the handling of that delivery, and a counter
// of each component's queue length as the events tell it: its deliveries
// enqueued and not yet seen handled (a delivery flushed unhandled stays in
// it), changing at each enqueue and at each handling's start.
void FormatTraceJson(const TraceCollection& trace, std::ostream& out);
// The timeline picture (TraceTimeline.cpp): a lane per thread on a time axis
// over the busy span, a bar per handling coloured by component, or, where a
// lane has more handlings than pixels, how busy each pixel's span was.
std::string FormatTraceSvg(const TraceCollection& trace);

} // namespace lorvat
