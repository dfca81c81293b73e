// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lorvat {

/// What a traced event stands for.
///
/// A message sent to a queue costs three: its enqueue (which stands for the
/// send), its handling's start and its end.
enum class TraceKind : uint8_t {
    Dispatch,    ///< an addressed send; no longer recorded (its enqueue stands for it)
    Call,        ///< a direct call, on the caller's thread
    Shout,       ///< a shout, before its deliveries
    Enqueue,     ///< a message put into a queue, on the sender's thread
    HandleStart, ///< a handler begins
    HandleEnd,   ///< the same handler returns or throws
    Reply,       ///< a handler's reply sent back to its sender
    Release,     ///< a delivery's hold given back; no longer recorded (its handling's end stands for it)
};

/// The switches that the event sites of messaging and scheduling look at: one
/// relaxed load of one word decides whether a site does anything more.
///
/// Threads: every member may be called from any thread; each site sees a
/// change the next time it looks.
class NORV_EXPORT DiagnosticSwitches {
public:
    /// Events are recorded into the message trace (MessageTrace).
    static constexpr uint32_t kTrace = 1;
    /// Handling times are measured: a clock read before and after each handler.
    static constexpr uint32_t kTiming = 2;
    /// Running handlers are shown to the slow-handler watchdog
    /// (SlowHandlerWatchdog); implies measuring handling times.
    static constexpr uint32_t kWatchdog = 4;

    /// The switches that are on, as a set of the bits above.
    static uint32_t Current() { return s_Switches.load(std::memory_order_relaxed); }
    /// The same, for a recorder that must be ordered against a change of the
    /// switches.
    static uint32_t CurrentOrdered() { return s_Switches.load(std::memory_order_seq_cst); }
    /// Turns the given bits on or off, leaving the others as they are.
    static void Set(uint32_t bits, bool on);

private:
    static std::atomic<uint32_t> s_Switches;
};

/// A process-wide message trace. While it is on, every event site records an
/// event (cycle-counter time, written as counter time in nanoseconds; thread,
/// component, message class and id) into a ring of the recording thread: no
/// lock, no locked instruction, names kept once per trace and events holding
/// their numbers, and an allocation only each time the ring grows by a block
/// of events; a ring takes memory as it fills (32 bytes an event), up to its
/// size. When a ring is full its
/// oldest events are overwritten and counted as dropped (as are the events of
/// threads beyond the first 128 that record in one trace). Write turns the
/// rings into trace-event JSON that timeline viewers open; WriteSvg draws the
/// same events as a picture. Each thread's track is named after what the
/// thread is (NameThisThread), or "thread <id>" when nothing named it.
///
/// Threads: every operation is thread-safe; Start, Stop and the writers are
/// meant for one controlling thread at a time.
class NORV_EXPORT MessageTrace {
public:
    /// The ring size when neither SetEventsPerThread nor NORV_TRACE_EVENTS
    /// gives one: about 1 million events, 32 MB a thread at most, enough for
    /// the whole of a system benchmark run on its thread.
    static constexpr size_t kDefaultEventsPerThread = 1 << 20;
    /// The smallest ring Start makes.
    static constexpr size_t kMinEventsPerThread = 16;

    MessageTrace() = delete;

    /// Forgets what earlier traces recorded and turns recording on, each thread
    /// keeping its latest eventsPerThread events (at least
    /// kMinEventsPerThread); 0 takes EventsPerThread().
    static void Start(size_t eventsPerThread = 0);
    /// Turns recording off and waits until no thread is still recording.
    static void Stop();
    /// Whether recording is on.
    static bool IsOn() { return (DiagnosticSwitches::Current() & DiagnosticSwitches::kTrace) != 0; }

    /// Sets the ring size that later Starts use when given none; 0 goes back
    /// to the environment's or the default.
    static void SetEventsPerThread(size_t events);
    /// The ring size a Start given none uses: the last SetEventsPerThread,
    /// else the number in NORV_TRACE_EVENTS, else kDefaultEventsPerThread. A
    /// variable that is not a positive number is reported on the debug output
    /// and the default used.
    static size_t EventsPerThread();

    /// Names the calling thread's track, in the trace running now and in
    /// later ones, in place of "thread <id>". Called by the schedulers for
    /// their threads ("default scheduler", "PoolScheduler worker 2"); an
    /// empty name goes back to the id.
    static void NameThisThread(std::string_view name);

    /// Writes the trace-event JSON of what is recorded to the file at path,
    /// replacing it. Stops the trace first.
    /// \return false, with the reason in error (when given), when the file
    ///         cannot be written.
    static bool Write(const std::string& path, std::string* error = nullptr);
    /// Writes the picture of what is recorded, as SVG, to the file at path,
    /// replacing it. Stops the trace first.
    /// \return false, with the reason in error (when given), when the file
    ///         cannot be written.
    static bool WriteSvg(const std::string& path, std::string* error = nullptr);
    /// The trace-event JSON of what is recorded; stops the trace first.
    static std::string ToJson();
    /// The SVG picture of what is recorded; stops the trace first.
    static std::string ToSvg();
    /// Events lost since Start: overwritten in a full ring, refused to a
    /// thread beyond the first 128, or left out for want of memory.
    static uint64_t DroppedEvents();
    /// Events the event sites offered since Start, kept or dropped.
    static uint64_t OfferedEvents();

    /// The event site's slow path, called once IsOn() was seen true; records
    /// nothing when the trace has been stopped meanwhile. Names longer than an
    /// event keeps (28 bytes) are cut; a trace keeps at most 65,536 names.
    static void Record(TraceKind kind, const void* component, std::string_view componentName,
                       int32_t messageId, std::string_view messageClass);
    /// As Record without value, for programs built when events carried a
    /// queue length; the value is not kept (the trace counts each queue from
    /// its events).
    static void Record(TraceKind kind, const void* component, std::string_view componentName,
                       int32_t messageId, std::string_view messageClass, uint32_t value);
};

} // namespace lorvat
