// SPDX-License-Identifier: MIT
#include "norv/diagnostics/Watchdog.h"

#include "norv/diagnostics/Debug.h"
#include "norv/diagnostics/HandlingCounters.h"
#include "norv/internal/Utf8Text.h"
#include "norv/platform/CriticalSection.h"
#include "norv/platform/Thread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lorvat {

namespace {

// Room for the terminating null is included, so at most 47 bytes of a name are kept.
constexpr size_t kNameSize = 48;
// Calls from a handler nest; deeper ones than this go unwatched.
constexpr size_t kDepth = 8;

// The names are copied in rather than pointed to, because the watchdog thread reads them while the
// handler runs. startNs must come from the same clock as DiagnosticsNowNs, which it is subtracted
// from.
struct RunningHandler {
    int64_t startNs = 0;
    bool reported = false;
    char component[kNameSize] = {};
    char messageClass[kNameSize] = {};
};

// The handlers running on one thread; its lock is taken by that thread
// around each handler and by the watchdog while it looks.
struct ThreadSlot {
    norv::platform::CriticalSection lock;
    unsigned long threadId = 0;
    // Counts handlers past kDepth too, so that Begin and End stay paired: with ten nested, depth
    // is 10 and only the outer eight have an entry in running.
    size_t depth = 0;
    RunningHandler running[kDepth];
};

// Cut where no UTF-8 sequence is split, so that the report stays readable.
void CopyName(std::string_view name, char (&into)[kNameSize])
{
    const size_t kept = internal::Utf8PrefixLength(name, kNameSize - 1);
    std::memcpy(into, name.data(), kept);
    into[kept] = '\0';
}

std::string Millis(int64_t ns)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ns) / 1e6);
    return text;
}

// Owns the watchdog thread and the list of thread slots. Begin and End fill a thread's slot under
// the slot's own lock, while Watch walks the slots holding m_Lock and then takes each slot's lock.
// Code holding a slot's lock must therefore never take m_Lock, or the two threads could wait for
// each other.
class WatchdogState {
public:
    // Stops and joins the thread, since destroying a std::thread that is still joinable ends the
    // process.
    ~WatchdogState() { SetThreshold(0); }

    void SetThreshold(uint32_t thresholdMs)
    {
        std::thread ending;
        {
            std::lock_guard lock(m_Lock);
            m_ThresholdMs.store(thresholdMs, std::memory_order_relaxed);
            if (thresholdMs != 0 && !m_Thread.joinable()) {
                m_Stop = false;
                m_Thread = std::thread([this] { Watch(); });
            } else if (thresholdMs == 0 && m_Thread.joinable()) {
                m_Stop = true;
                // Moving the thread out leaves m_Thread not joinable, so a later nonzero threshold
                // starts a new one.
                ending = std::move(m_Thread);
            }
        }
        DiagnosticSwitches::Set(DiagnosticSwitches::kWatchdog, thresholdMs != 0);
        m_Wake.notify_all();
        // Joined only after m_Lock is released: Watch needs that lock to wake, see m_Stop and
        // return.
        if (ending.joinable())
            ending.join();
    }

    uint32_t ThresholdMs() const { return m_ThresholdMs.load(std::memory_order_relaxed); }
    // Widened to 64 bits before multiplying; in 32 bits anything above 4294 ms would overflow.
    int64_t ThresholdNs() const { return int64_t{ThresholdMs()} * 1000000; }

    // A thread's slot is listed from its first handler to its end, so that
    // threads that come and go leave nothing behind.
    ThreadSlot& SlotOfThisThread()
    {
        struct Listed {
            WatchdogState* state = nullptr;
            std::shared_ptr<ThreadSlot> slot;
            ~Listed()
            {
                if (state)
                    state->Unlist(slot);
            }
        };
        thread_local Listed listed;
        if (!listed.slot) {
            listed.slot = std::make_shared<ThreadSlot>();
            listed.slot->threadId = norv::platform::GetCurrentThreadId();
            std::lock_guard lock(m_Lock);
            m_Slots.push_back(listed.slot);
            listed.state = this;
        }
        return *listed.slot;
    }

    void Unlist(const std::shared_ptr<ThreadSlot>& slot)
    {
        std::lock_guard lock(m_Lock);
        std::erase(m_Slots, slot);
    }

    // The first handler to begin wakes the sleeping watchdog; the lock keeps
    // the wake from falling between its look and its wait.
    void HandlerBegan()
    {
        // Only the step from 0 to 1 takes m_Lock. While the count is above zero the watchdog does
        // not enter its open-ended wait, so nested and parallel handlers skip the lock.
        if (m_Active.fetch_add(1, std::memory_order_acq_rel) == 0) {
            std::lock_guard lock(m_Lock);
            m_Wake.notify_all();
        }
    }
    void HandlerEnded() { m_Active.fetch_sub(1, std::memory_order_acq_rel); }

private:
    void Watch()
    {
        std::unique_lock lock(m_Lock);
        while (!m_Stop) {
            m_Wake.wait(lock, [this] { return m_Stop || m_Active.load(std::memory_order_acquire) > 0; });
            if (m_Stop)
                break;
            const int64_t wait = ReportStuckHandlers();
            // Only a stop cuts this sleep short. A handler that begins meanwhile needs a full
            // threshold to become slow, and the sleep is no longer than that, or 1 ms if the
            // threshold is shorter.
            m_Wake.wait_for(lock, std::chrono::nanoseconds(wait), [this] { return m_Stop; });
        }
    }

    // Called with m_Lock held (it guards the list of slots); returns how long
    // to sleep until the next running handler passes the threshold.
    int64_t ReportStuckHandlers()
    {
        const int64_t threshold = ThresholdNs();
        const int64_t now = DiagnosticsNowNs();
        int64_t next = threshold;
        for (const auto& slot : m_Slots) {
            norv::platform::CriticalSectionLock slotLock(slot->lock);
            for (size_t level = 0; level < std::min(slot->depth, kDepth); ++level) {
                RunningHandler& handler = slot->running[level];
                const int64_t ran = now - handler.startNs;
                if (handler.reported)
                    continue;
                if (ran <= threshold) {
                    // The extra nanosecond carries the handler past the threshold, as one exactly
                    // on it is not reported. With a threshold of 100 ms and 30 ms run, the next
                    // look is due in 70 ms and 1 ns.
                    next = std::min(next, threshold - ran + 1);
                    continue;
                }
                // Set once per Begin, so a handler that stays stuck gives one line here however
                // many looks follow.
                handler.reported = true;
                CDebug::OutToDebugWindow(std::string("Message handler still running : ") + handler.component +
                                         " handling " + handler.messageClass + " on thread " +
                                         std::to_string(slot->threadId) + " for " + Millis(ran) + " ms");
            }
        }
        // At least 1 ms, so that a handler just short of the threshold cannot make the loop spin.
        return std::max<int64_t>(next, 1000000);
    }

    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::thread m_Thread;
    bool m_Stop = false;
    std::atomic<uint32_t> m_ThresholdMs{0};
    // Handlers begun and not yet ended on all threads; above zero it keeps the watchdog looking.
    std::atomic<int> m_Active{0};
    std::vector<std::shared_ptr<ThreadSlot>> m_Slots;
};

WatchdogState& State()
{
    static WatchdogState state;
    return state;
}

} // namespace

void SlowHandlerWatchdog::SetThresholdMs(uint32_t thresholdMs)
{
    State().SetThreshold(thresholdMs);
}

uint32_t SlowHandlerWatchdog::GetThresholdMs()
{
    return State().ThresholdMs();
}

bool SlowHandlerWatchdog::ApplyEnvironment()
{
    // Unset or empty leaves the threshold as it is and returns false. "250" sets 250 ms, "0" turns
    // the watchdog off and still returns true, and "250ms" is reported and refused because text
    // follows the number.
    const char* text = std::getenv("NORV_SLOW_HANDLER_MS");
    if (!text || !*text)
        return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (*end != '\0' || value > UINT32_MAX) {
        CDebug::OutToDebugWindow(std::string("NORV_SLOW_HANDLER_MS is not a number of milliseconds : ") + text);
        return false;
    }
    SetThresholdMs(static_cast<uint32_t>(value));
    return true;
}

void SlowHandlerWatchdog::Begin(std::string_view component, std::string_view messageClass, int64_t startNs)
{
    WatchdogState& state = State();
    ThreadSlot& slot = state.SlotOfThisThread();
    {
        norv::platform::CriticalSectionLock lock(slot.lock);
        if (slot.depth < kDepth) {
            RunningHandler& handler = slot.running[slot.depth];
            handler.startNs = startNs;
            handler.reported = false;
            CopyName(component, handler.component);
            CopyName(messageClass, handler.messageClass);
        }
        // Raised even when no entry was filled, since End lowers it for every handler.
        ++slot.depth;
    }
    // Called after the slot's lock is released, because it may take m_Lock.
    state.HandlerBegan();
}

void SlowHandlerWatchdog::End(int64_t endNs)
{
    WatchdogState& state = State();
    ThreadSlot& slot = state.SlotOfThisThread();
    std::string report;
    {
        norv::platform::CriticalSectionLock lock(slot.lock);
        // An End with no Begin on this thread leaves before HandlerEnded, so m_Active is not
        // lowered for a handler it never counted.
        if (slot.depth == 0)
            return;
        --slot.depth;
        if (slot.depth < kDepth) {
            const RunningHandler& handler = slot.running[slot.depth];
            const int64_t threshold = state.ThresholdNs();
            // The threshold is read afresh, and 0 means the watchdog was turned off while the
            // handler ran. The reported flag is not consulted, so a handler already named as still
            // running gets a second line here with its full time.
            if (threshold > 0 && endNs - handler.startNs > threshold)
                report = std::string("Slow message handler : ") + handler.component + " handled " +
                         handler.messageClass + " on thread " + std::to_string(slot.threadId) + " in " +
                         Millis(endNs - handler.startNs) + " ms";
        }
    }
    state.HandlerEnded();
    // Written with the slot's lock released, so that slow debug output does not hold up the
    // watchdog's look at this slot.
    if (!report.empty())
        CDebug::OutToDebugWindow(report);
}

} // namespace lorvat
