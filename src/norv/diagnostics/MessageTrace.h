// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lorvat {

// What a traced event stands for.
enum class TraceKind : uint8_t {
    Dispatch,    // an addressed send, on the sender's thread
    Call,        // a direct call, on the caller's thread
    Shout,       // a shout, before its deliveries
    Enqueue,     // a message put into a queue (value: the queue's length after)
    HandleStart, // a handler begins (value: the queue's length after the take)
    HandleEnd,   // the same handler returns or throws
    Reply,       // a handler's reply sent back to its sender
    Release,     // the delivery's hold given back after handling
};

// The switches that the event sites of messaging and scheduling look at: one
// relaxed load of one word decides whether a site does anything more.
class NORV_EXPORT DiagnosticSwitches {
public:
    static constexpr uint32_t kTrace = 1;
    // Handling times are measured: a clock read before and after each handler.
    static constexpr uint32_t kTiming = 2;
    static constexpr uint32_t kWatchdog = 4;

    static uint32_t Current() { return s_Switches.load(std::memory_order_relaxed); }
    // For a recorder that must be ordered against a change of the switches.
    static uint32_t CurrentOrdered() { return s_Switches.load(std::memory_order_seq_cst); }
    static void Set(uint32_t bits, bool on);

private:
    static std::atomic<uint32_t> s_Switches;
};

// A process-wide message trace. While it is on, every event site records an
// event (counter time in nanoseconds, thread, component, message class and
// id) into a ring of the recording thread: no lock and, after a thread's
// first event, no allocation; when a ring is full its oldest events are
// overwritten and counted as dropped (as are the events of threads beyond
// the first 128 that record in one trace). Write turns the rings into trace-event
// JSON that timeline viewers open; WriteSvg draws the same events as a
// picture. Every operation is thread-safe; Start, Stop and the writers are
// meant for one controlling thread at a time.
class NORV_EXPORT MessageTrace {
public:
    // About 2.9 MB a thread.
    static constexpr size_t kDefaultEventsPerThread = 1 << 15;

    MessageTrace() = delete;

    // Forgets what earlier traces recorded and turns recording on, each thread
    // keeping its latest eventsPerThread events (at least 16).
    static void Start(size_t eventsPerThread = kDefaultEventsPerThread);
    // Turns recording off and waits until no thread is still recording.
    static void Stop();
    static bool IsOn() { return (DiagnosticSwitches::Current() & DiagnosticSwitches::kTrace) != 0; }
    // Both stop the trace first. False, with the reason in error, when the
    // file cannot be written.
    static bool Write(const std::string& path, std::string* error = nullptr);
    static bool WriteSvg(const std::string& path, std::string* error = nullptr);
    // The JSON of what is recorded; stops the trace first.
    static std::string ToJson();
    static std::string ToSvg();
    // Events overwritten since Start.
    static uint64_t DroppedEvents();

    // The event site's slow path, called once IsOn() was seen true. Names
    // longer than an event keeps are cut.
    static void Record(TraceKind kind, const void* component, std::string_view componentName,
                       int32_t messageId, std::string_view messageClass, uint32_t value = 0);
};

} // namespace lorvat
