// SPDX-License-Identifier: MIT
#include "norv/diagnostics/MessageTrace.h"

#include "norv/diagnostics/HandlingCounters.h"
#include "norv/diagnostics/internal/TraceFormat.h"
#include "norv/internal/Utf8Text.h"
#include "norv/platform/Clock.h"
#include "norv/platform/Thread.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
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
// after Stop has seen the thread leave its last event.
struct ThreadRing {
    unsigned long threadId = 0;
    uint64_t generation = 0;
    std::vector<TraceEvent> events;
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
std::atomic<uint64_t> s_Unrecorded{0};
size_t s_EventsPerThread = MessageTrace::kDefaultEventsPerThread;
// Raised by every Start; a thread whose ring is of an older trace takes a new one.
std::atomic<uint64_t> s_Generation{1};
thread_local std::shared_ptr<ThreadRing> t_Ring;
// The trace in which this thread found no ring left for it.
thread_local uint64_t t_RingRefused = 0;

int64_t CounterNow()
{
    norv::platform::LARGE_INTEGER now{};
    norv::platform::QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// A thread's first event of a trace: the one allocation a thread makes.
// Null when the trace has no ring left for another thread.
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
    auto ring = std::make_shared<ThreadRing>();
    ring->threadId = norv::platform::GetCurrentThreadId();
    ring->generation = s_Generation.load(std::memory_order_acquire);
    ring->events.resize(s_EventsPerThread);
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

TraceCollection Collect()
{
    MessageTrace::Stop();
    TraceCollection collection;
    std::lock_guard lock(s_RingsLock);
    collection.dropped = s_Unrecorded.load(std::memory_order_relaxed);
    for (const auto& ring : s_Rings) {
        const uint64_t written = ring->written.load(std::memory_order_acquire);
        const uint64_t capacity = ring->events.size();
        const uint64_t kept = std::min(written, capacity);
        collection.dropped += written - kept;
        TraceThread thread{ring->threadId, {}};
        thread.events.reserve(kept);
        for (uint64_t i = written - kept; i < written; ++i)
            thread.events.push_back(ring->events[i % capacity]);
        collection.threads.push_back(std::move(thread));
    }
    return collection;
}

bool WriteFile(const std::string& path, const std::string& text, std::string* error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (out)
        return true;
    if (error)
        *error = "Cannot write the trace file : " + path;
    return false;
}

} // namespace

int64_t DiagnosticsNowNs()
{
    return CounterNow();
}

void MessageTrace::Start(size_t eventsPerThread)
{
    Stop();
    {
        std::lock_guard lock(s_RingsLock);
        s_Rings.clear();
        s_Unrecorded.store(0, std::memory_order_relaxed);
        s_EventsPerThread = std::max<size_t>(eventsPerThread, 16);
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
    TraceEvent& event = ring->events[index % ring->events.size()];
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
        dropped += written - std::min<uint64_t>(written, ring->events.size());
    }
    return dropped;
}

std::string MessageTrace::ToJson()
{
    return FormatTraceJson(Collect());
}

std::string MessageTrace::ToSvg()
{
    return FormatTraceSvg(Collect());
}

bool MessageTrace::Write(const std::string& path, std::string* error)
{
    return WriteFile(path, ToJson(), error);
}

bool MessageTrace::WriteSvg(const std::string& path, std::string* error)
{
    return WriteFile(path, ToSvg(), error);
}

} // namespace lorvat
