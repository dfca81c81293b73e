// SPDX-License-Identifier: MIT
#include "norv/diagnostics/MessageTrace.h"

#include "norv/diagnostics/Debug.h"
#include "norv/diagnostics/HandlingCounters.h"
#include "norv/diagnostics/internal/TraceFormat.h"
#include "norv/diagnostics/internal/TraceNames.h"
#include "norv/platform/Clock.h"
#include "norv/platform/CriticalSection.h"
#include "norv/platform/Thread.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <thread>
#include <utility>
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

// One event as a ring keeps it: two to a cache line. Its time is in ticks
// of the cycle counter and its names are TraceNames numbers; Collect turns
// it into a TraceEvent.
struct RecordedEvent {
    uint64_t ticks;
    const void* component;
    int32_t messageId;
    uint32_t componentName;
    uint32_t messageClass;
    TraceKind kind;
};
static_assert(sizeof(RecordedEvent) <= 32);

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

    // The slot of the next event, which follows the last one round the
    // ring; null when its block cannot be had.
    RecordedEvent* NextSlot()
    {
        // A ring of one block is smaller than kBlockEvents, so its positions
        // fall in block 0 all the same.
        std::unique_ptr<RecordedEvent[]>& block = blocks[position / kBlockEvents];
        if (!block) [[unlikely]] {
            block.reset(new (std::nothrow) RecordedEvent[blockEvents]);
            if (!block)
                return nullptr;
        }
        return &block[position % kBlockEvents];
    }
    void Advance() { position = position + 1 == Capacity() ? 0 : position + 1; }

    const RecordedEvent& At(uint64_t index) const
    {
        const uint64_t at = index % Capacity();
        return blocks[at / kBlockEvents][at % kBlockEvents];
    }

    static constexpr size_t kBlockEvents = 4096;
    const unsigned long threadId;
    const uint64_t generation;
    const size_t blockEvents;
    std::vector<std::unique_ptr<RecordedEvent[]>> blocks;
    size_t position = 0; // of the next event; the recording thread's alone
    TraceNames::Recent names; // the recording thread's alone
    std::string name; // guarded by s_RingsLock
    std::atomic<uint64_t> written{0};
    std::atomic<bool> recording{false};
};

norv::platform::CriticalSection s_RingsLock;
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
// The same ring, for the recording path: no reference count to look through,
// and in the initial thread-local block, so that reaching it calls nothing
// (the library is loaded with its program, not opened later).
[[gnu::tls_model("initial-exec")]] thread_local ThreadRing* t_RingPointer = nullptr;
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

// Events are stamped with the cycle counter, one instruction where the
// counter time is a call that reads it and scales it; the ticks become
// counter time when the trace is written, by the rate measured from the
// trace's start to its collection. Elsewhere the counter time is the tick.
uint64_t Ticks()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return static_cast<uint64_t>(CounterNow());
#endif
}

struct TickPoint {
    uint64_t ticks = 0;
    int64_t ns = 0;
    static TickPoint Now()
    {
        // The closer the two readings, the truer the rate: the pair whose
        // counter reading took least of three.
        TickPoint best;
        uint64_t narrowest = UINT64_MAX;
        for (int i = 0; i < 3; ++i) {
            const uint64_t before = Ticks();
            const int64_t ns = CounterNow();
            const uint64_t after = Ticks();
            if (after - before < narrowest) {
                narrowest = after - before;
                best = {before + (after - before) / 2, ns};
            }
        }
        return best;
    }
};

// Guarded by s_RingsLock.
TickPoint s_TraceStart;

// Counter time of a tick, by the rate between two points.
class TickConverter {
public:
    TickConverter(const TickPoint& start, const TickPoint& end)
        : m_Start(start),
          m_NsPerTick(end.ticks > start.ticks ? static_cast<double>(end.ns - start.ns) /
                                                    static_cast<double>(end.ticks - start.ticks)
                                              : 1.0)
    {
    }
    int64_t Ns(uint64_t ticks) const
    {
        const double since = static_cast<double>(static_cast<int64_t>(ticks - m_Start.ticks));
        return m_Start.ns + static_cast<int64_t>(since * m_NsPerTick);
    }

private:
    TickPoint m_Start;
    double m_NsPerTick;
};

// The recording thread's side of the handshake with Stop is a plain store
// and load; Stop's side makes every running thread of the process pass a
// full fence, so that either the thread sees the trace off or Stop sees it
// recording. Where the kernel offers no such fence, the recording side
// fences itself.
std::atomic<bool> s_StopFences{false};

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer models neither fences nor the kernel's: both sides meet on
// one read-modify-write instead, which orders them as the fences would.
constexpr bool kFencesSeen = false;
std::atomic<uint32_t> s_FenceCell{0};
void FullFence() { s_FenceCell.fetch_add(0, std::memory_order_seq_cst); }
#else
constexpr bool kFencesSeen = true;
void FullFence() { std::atomic_thread_fence(std::memory_order_seq_cst); }
#endif

void RegisterStopFence()
{
    static const bool registered =
        ::syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    s_StopFences.store(registered, std::memory_order_relaxed);
}

void FenceEveryThread()
{
    const bool fenced = kFencesSeen && s_StopFences.load(std::memory_order_relaxed) &&
                        ::syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
    if (!fenced)
        FullFence();
}

// A thread's first event of a trace: its ring's record is made, and the
// first block when the first event is written. Null when the trace has no
// ring left for another thread.
ThreadRing* AttachRing()
{
    const uint64_t generation = s_Generation.load(std::memory_order_acquire);
    if (t_RingRefused == generation)
        return nullptr;
    norv::platform::CriticalSectionLock lock(s_RingsLock);
    if (s_Rings.size() >= kMaxRings) {
        t_RingRefused = generation;
        return nullptr;
    }
    auto ring = std::make_shared<ThreadRing>(s_EventsPerThread, s_Generation.load(std::memory_order_acquire));
    ring->name = t_ThreadName;
    s_Rings.push_back(ring);
    t_Ring = std::move(ring);
    t_RingPointer = t_Ring.get();
    return t_RingPointer;
}

uint64_t KeptOf(const ThreadRing& ring, uint64_t written)
{
    return std::min<uint64_t>(written, ring.Capacity());
}

TraceEvent Collected(const RecordedEvent& recorded, const TickConverter& converter)
{
    TraceEvent event;
    event.timeNs = converter.Ns(recorded.ticks);
    event.component = recorded.component;
    event.messageId = recorded.messageId;
    event.kind = recorded.kind;
    event.componentName = TraceNames::Text(recorded.componentName);
    event.messageClass = TraceNames::Text(recorded.messageClass);
    return event;
}

TraceCollection Collect()
{
    MessageTrace::Stop();
    TraceCollection collection;
    norv::platform::CriticalSectionLock lock(s_RingsLock);
    const TickConverter converter(s_TraceStart, TickPoint::Now());
    collection.dropped = s_Unrecorded.load(std::memory_order_relaxed);
    for (const auto& ring : s_Rings) {
        const uint64_t written = ring->written.load(std::memory_order_acquire);
        const uint64_t kept = KeptOf(*ring, written);
        collection.dropped += written - kept;
        TraceThread thread{ring->threadId, ring->name, {}};
        thread.events.reserve(kept);
        for (uint64_t i = written - kept; i < written; ++i)
            thread.events.push_back(Collected(ring->At(i), converter));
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

namespace {
thread_local uint64_t t_HandlingNs = 0;
} // namespace

void HandlingWatch::NoteHandlingNs(uint64_t ns)
{
    t_HandlingNs = ns;
}

uint64_t HandlingWatch::TakeHandlingNs()
{
    return std::exchange(t_HandlingNs, 0);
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
    norv::platform::CriticalSectionLock lock(s_RingsLock);
    if (t_Ring && t_Ring->generation == s_Generation.load(std::memory_order_acquire))
        t_Ring->name = t_ThreadName;
}

void MessageTrace::Start(size_t eventsPerThread)
{
    Stop();
    const size_t events = std::max(eventsPerThread != 0 ? eventsPerThread : EventsPerThread(), kMinEventsPerThread);
    {
        norv::platform::CriticalSectionLock lock(s_RingsLock);
        RegisterStopFence();
        s_Rings.clear();
        TraceNames::Clear();
        s_Unrecorded.store(0, std::memory_order_relaxed);
        s_EventsPerThread = events;
        s_TraceStart = TickPoint::Now();
        s_Generation.fetch_add(1, std::memory_order_acq_rel);
    }
    DiagnosticSwitches::Set(DiagnosticSwitches::kTrace, true);
}

// A recording thread raises its flag before it looks at the switch again, and
// this looks at the flags after clearing the switch and fencing every thread:
// either the thread sees the trace off, or this sees the thread recording and
// waits for it.
void MessageTrace::Stop()
{
    DiagnosticSwitches::Set(DiagnosticSwitches::kTrace, false);
    FenceEveryThread();
    norv::platform::CriticalSectionLock lock(s_RingsLock);
    for (const auto& ring : s_Rings)
        while (ring->recording.load(std::memory_order_acquire))
            std::this_thread::yield();
}

void MessageTrace::Record(TraceKind kind, const void* component, std::string_view componentName, int32_t messageId,
                          std::string_view messageClass)
{
    ThreadRing* ring = t_RingPointer;
    if (!ring || ring->generation != s_Generation.load(std::memory_order_acquire)) [[unlikely]]
        ring = AttachRing();
    if (!ring) [[unlikely]] {
        s_Unrecorded.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    ring->recording.store(true, std::memory_order_relaxed);
    if (kFencesSeen && s_StopFences.load(std::memory_order_relaxed))
        std::atomic_signal_fence(std::memory_order_seq_cst);
    else
        FullFence();
    if ((DiagnosticSwitches::Current() & DiagnosticSwitches::kTrace) == 0 ||
        ring->generation != s_Generation.load(std::memory_order_relaxed)) [[unlikely]] {
        ring->recording.store(false, std::memory_order_release);
        return;
    }
    RecordedEvent* slot = ring->NextSlot();
    if (!slot) [[unlikely]] {
        s_Unrecorded.fetch_add(1, std::memory_order_relaxed);
        ring->recording.store(false, std::memory_order_release);
        return;
    }
    // A handling's end is read only for its time: its start names it.
    const bool named = kind != TraceKind::HandleEnd;
    *slot = {Ticks(), component, messageId, named ? ring->names.Number(componentName) : TraceNames::kNoName,
             named ? ring->names.Number(messageClass) : TraceNames::kNoName, kind};
    ring->Advance();
    ring->written.store(ring->written.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    ring->recording.store(false, std::memory_order_release);
}

void MessageTrace::Record(TraceKind kind, const void* component, std::string_view componentName, int32_t messageId,
                          std::string_view messageClass, uint32_t)
{
    Record(kind, component, componentName, messageId, messageClass);
}

uint64_t MessageTrace::DroppedEvents()
{
    norv::platform::CriticalSectionLock lock(s_RingsLock);
    uint64_t dropped = s_Unrecorded.load(std::memory_order_relaxed);
    for (const auto& ring : s_Rings) {
        const uint64_t written = ring->written.load(std::memory_order_acquire);
        dropped += written - KeptOf(*ring, written);
    }
    return dropped;
}

uint64_t MessageTrace::OfferedEvents()
{
    norv::platform::CriticalSectionLock lock(s_RingsLock);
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
