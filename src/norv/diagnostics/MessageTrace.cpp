// SPDX-License-Identifier: MIT
#include "norv/diagnostics/MessageTrace.h"

#include "norv/diagnostics/Debug.h"
#include "norv/diagnostics/HandlingCounters.h"
#include "norv/diagnostics/internal/TraceFormat.h"
#include "norv/internal/Utf8Text.h"
#include "norv/platform/Clock.h"
#include "norv/platform/Thread.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <thread>
#include <vector>

namespace lorvat {

std::atomic<uint32_t> DiagnosticSwitches::s_Switches{0};

void DiagnosticSwitches::Set(uint32_t bits, bool on)
{
    if (on)
        s_Switches.fetch_or(bits, std::memory_order_seq_cst);
    else
        s_Switches.fetch_and(~bits, std::memory_order_seq_cst);
}

namespace {

// One thread's events. Only that thread writes into it; the writers read it
// after Stop has seen the thread leave its last event. The ring is a fixed
// number of blocks, each allocated when the ring first reaches it, so that
// a short trace costs little memory and a long one is bounded.
struct ThreadRing {
    ThreadRing(size_t events, uint64_t traceGeneration)
        : threadId(norv::platform::GetCurrentThreadId()), generation(traceGeneration),
          blockEvents(std::min(events, kBlockEvents)),
          blocks((events + blockEvents - 1) / blockEvents)
    {
    }

    size_t Capacity() const { return blocks.size() * blockEvents; }

    // The slot of the index-th event; null when its block cannot be had.
    TraceEvent* Slot(uint64_t index)
    {
        const uint64_t position = index % Capacity();
        std::unique_ptr<TraceEvent[]>& block = blocks[position / blockEvents];
        if (!block) [[unlikely]] {
            block.reset(new (std::nothrow) TraceEvent[blockEvents]);
            if (!block)
                return nullptr;
        }
        return &block[position % blockEvents];
    }

    const TraceEvent& At(uint64_t index) const
    {
        const uint64_t position = index % Capacity();
        return blocks[position / blockEvents][position % blockEvents];
    }

    static constexpr size_t kBlockEvents = 4096;
    const unsigned long threadId;
    const uint64_t generation;
    const size_t blockEvents;
    std::vector<std::unique_ptr<TraceEvent[]>> blocks;
    std::string name; // guarded by s_RingsLock
    std::atomic<uint64_t> written{0};
    std::atomic<bool> recording{false};
};

std::mutex s_RingsLock;
// Kept after their threads end, so that a trace shows threads that are gone;
// so that threads made and ended by the thousand cannot fill the memory,
// threads beyond the first kMaxRings of a trace record nothing (their events
// count as dropped).
constexpr size_t kMaxRings = 128;
std::vector<std::shared_ptr<ThreadRing>> s_Rings;
// Events refused a ring, or a block of one.
std::atomic<uint64_t> s_Unrecorded{0};
size_t s_EventsPerThread = MessageTrace::kDefaultEventsPerThread;
std::atomic<size_t> s_EventsPerThreadSet{0};
// Raised by every Start; a thread whose ring is of an older trace takes a new one.
std::atomic<uint64_t> s_Generation{1};
thread_local std::shared_ptr<ThreadRing> t_Ring;
// The trace in which this thread found no ring left for it.
thread_local uint64_t t_RingRefused = 0;
// The thread's name, as NameThisThread gave it, for the rings it will take.
thread_local std::string t_ThreadName;

int64_t CounterNow()
{
    norv::platform::LARGE_INTEGER now{};
    norv::platform::QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// A thread's first event of a trace: its ring's record is made, and the
// first block when the first event is written. Null when the trace has no
// ring left for another thread.
ThreadRing* AttachRing()
{
    const uint64_t generation = s_Generation.load(std::memory_order_acquire);
    if (t_RingRefused == generation)
        return nullptr;
    std::lock_guard lock(s_RingsLock);
    if (s_Rings.size() >= kMaxRings) {
        t_RingRefused = generation;
        return nullptr;
    }
    auto ring = std::make_shared<ThreadRing>(s_EventsPerThread, s_Generation.load(std::memory_order_acquire));
    ring->name = t_ThreadName;
    s_Rings.push_back(ring);
    t_Ring = std::move(ring);
    return t_Ring.get();
}

// A name that does not fit is cut where no UTF-8 sequence is split, and
// ends in an ellipsis that says so.
void CopyName(std::string_view name, char (&into)[TraceEvent::kNameSize], uint8_t& length)
{
    if (name.size() <= sizeof into) [[likely]] {
        std::memcpy(into, name.data(), name.size());
        length = static_cast<uint8_t>(name.size());
        return;
    }
    static constexpr std::string_view kEllipsis = "\xe2\x80\xa6"; // U+2026
    const size_t kept = internal::Utf8PrefixLength(name, sizeof into - kEllipsis.size());
    std::memcpy(into, name.data(), kept);
    std::memcpy(into + kept, kEllipsis.data(), kEllipsis.size());
    length = static_cast<uint8_t>(kept + kEllipsis.size());
}

uint64_t KeptOf(const ThreadRing& ring, uint64_t written)
{
    return std::min<uint64_t>(written, ring.Capacity());
}

TraceCollection Collect()
{
    MessageTrace::Stop();
    TraceCollection collection;
    std::lock_guard lock(s_RingsLock);
    collection.dropped = s_Unrecorded.load(std::memory_order_relaxed);
    for (const auto& ring : s_Rings) {
        const uint64_t written = ring->written.load(std::memory_order_acquire);
        const uint64_t kept = KeptOf(*ring, written);
        collection.dropped += written - kept;
        TraceThread thread{ring->threadId, ring->name, {}};
        thread.events.reserve(kept);
        for (uint64_t i = written - kept; i < written; ++i)
            thread.events.push_back(ring->At(i));
        collection.threads.push_back(std::move(thread));
    }
    return collection;
}

template <class Writer>
bool WriteFile(const std::string& path, Writer write, std::string* error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        write(out);
    out.close();
    if (out)
        return true;
    if (error)
        *error = "Cannot write the trace file : " + path;
    return false;
}

size_t EventsPerThreadFromEnvironment()
{
    const char* text = std::getenv("NORV_TRACE_EVENTS");
    if (!text || !*text)
        return MessageTrace::kDefaultEventsPerThread;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (*end != '\0' || errno == ERANGE || value == 0 || text[0] == '-') {
        CDebug::OutToDebugWindow(std::string("NORV_TRACE_EVENTS is not a positive number of events : ") + text);
        return MessageTrace::kDefaultEventsPerThread;
    }
    return static_cast<size_t>(value);
}

} // namespace

int64_t DiagnosticsNowNs()
{
    return CounterNow();
}

void MessageTrace::SetEventsPerThread(size_t events)
{
    s_EventsPerThreadSet.store(events, std::memory_order_relaxed);
}

size_t MessageTrace::EventsPerThread()
{
    const size_t set = s_EventsPerThreadSet.load(std::memory_order_relaxed);
    return set != 0 ? set : EventsPerThreadFromEnvironment();
}

void MessageTrace::NameThisThread(std::string_view name)
{
    t_ThreadName = name;
    std::lock_guard lock(s_RingsLock);
    if (t_Ring && t_Ring->generation == s_Generation.load(std::memory_order_acquire))
        t_Ring->name = t_ThreadName;
}

void MessageTrace::Start(size_t eventsPerThread)
{
    Stop();
    const size_t events = std::max(eventsPerThread != 0 ? eventsPerThread : EventsPerThread(), kMinEventsPerThread);
    {
        std::lock_guard lock(s_RingsLock);
        s_Rings.clear();
        s_Unrecorded.store(0, std::memory_order_relaxed);
        s_EventsPerThread = events;
        s_Generation.fetch_add(1, std::memory_order_acq_rel);
    }
    DiagnosticSwitches::Set(DiagnosticSwitches::kTrace, true);
}

// A recording thread raises its flag before it looks at the switch again, and
// this looks at the flags after clearing the switch: either the thread sees
// the trace off, or this sees the thread recording and waits for it.
void MessageTrace::Stop()
{
    DiagnosticSwitches::Set(DiagnosticSwitches::kTrace, false);
    std::lock_guard lock(s_RingsLock);
    for (const auto& ring : s_Rings)
        while (ring->recording.load(std::memory_order_seq_cst))
            std::this_thread::yield();
}

void MessageTrace::Record(TraceKind kind, const void* component, std::string_view componentName, int32_t messageId,
                          std::string_view messageClass, uint32_t value)
{
    ThreadRing* ring = t_Ring.get();
    if (!ring || ring->generation != s_Generation.load(std::memory_order_acquire))
        ring = AttachRing();
    if (!ring) {
        s_Unrecorded.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    ring->recording.store(true, std::memory_order_seq_cst);
    if ((DiagnosticSwitches::CurrentOrdered() & DiagnosticSwitches::kTrace) == 0 ||
        ring->generation != s_Generation.load(std::memory_order_seq_cst)) {
        ring->recording.store(false, std::memory_order_release);
        return;
    }
    const uint64_t index = ring->written.load(std::memory_order_relaxed);
    TraceEvent* slot = ring->Slot(index);
    if (!slot) [[unlikely]] {
        s_Unrecorded.fetch_add(1, std::memory_order_relaxed);
        ring->recording.store(false, std::memory_order_release);
        return;
    }
    TraceEvent& event = *slot;
    event.timeNs = CounterNow();
    event.component = component;
    event.messageId = messageId;
    event.value = value;
    event.kind = kind;
    CopyName(componentName, event.componentName, event.componentLength);
    CopyName(messageClass, event.messageClass, event.messageLength);
    ring->written.store(index + 1, std::memory_order_release);
    ring->recording.store(false, std::memory_order_release);
}

uint64_t MessageTrace::DroppedEvents()
{
    std::lock_guard lock(s_RingsLock);
    uint64_t dropped = s_Unrecorded.load(std::memory_order_relaxed);
    for (const auto& ring : s_Rings) {
        const uint64_t written = ring->written.load(std::memory_order_acquire);
        dropped += written - KeptOf(*ring, written);
    }
    return dropped;
}

uint64_t MessageTrace::OfferedEvents()
{
    std::lock_guard lock(s_RingsLock);
    uint64_t offered = s_Unrecorded.load(std::memory_order_relaxed);
    for (const auto& ring : s_Rings)
        offered += ring->written.load(std::memory_order_acquire);
    return offered;
}

std::string MessageTrace::ToJson()
{
    std::ostringstream json;
    FormatTraceJson(Collect(), json);
    return json.str();
}

std::string MessageTrace::ToSvg()
{
    return FormatTraceSvg(Collect());
}

bool MessageTrace::Write(const std::string& path, std::string* error)
{
    return WriteFile(path, [](std::ostream& out) { FormatTraceJson(Collect(), out); }, error);
}

bool MessageTrace::WriteSvg(const std::string& path, std::string* error)
{
    return WriteFile(path, [](std::ostream& out) { out << ToSvg(); }, error);
}

} // namespace lorvat
