// SPDX-License-Identifier: MIT
#include "norv/platform/Event.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

namespace norv::platform {
namespace {

// -- state word ---------------------------------------------------------------
// Everything a SetEvent or ResetEvent needs to decide on its fast path sits in
// one atomic word, so that the common cases (already set, already reset, nobody
// waiting) are a load or one compare-exchange and never touch the lock.
constexpr unsigned kSignalled = 1u;
// Set while the waiter list is not empty. Changed only under the event's lock,
// and always by a compare-exchange that also sees kSignalled, so a setter that
// finds it clear knows no waiter can miss its signal.
constexpr unsigned kWaiters = 2u;
constexpr unsigned kClosed = 4u;
constexpr unsigned kManualReset = 8u;

constexpr long kPending = -1;
constexpr long kTimedOut = -2;

thread_local unsigned long t_LastError = 0;

bool Fail(int code)
{
    t_LastError = static_cast<unsigned long>(code);
    return false;
}

unsigned long FailWait(int code)
{
    Fail(code);
    return WAIT_FAILED;
}

// One thread inside a wait. Lives on that thread's stack for the length of the
// wait; the result is written once, by whoever satisfies the wait first.
struct Waiter {
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    long m_Result = kPending; // index of the satisfying handle, kTimedOut; guarded by m_Mutex
};

// A waiter's entry in one event's list.
struct WaitNode {
    Waiter* m_Waiter = nullptr;
    unsigned long m_Index = 0;
    WaitNode* m_Prev = nullptr;
    WaitNode* m_Next = nullptr;
    bool m_Linked = false;
};

} // namespace

// Event objects are never given back to the heap: a closed one is kept on a free
// list for the next CreateEvent. That keeps a stale handle pointing at valid
// memory, so using it is reported as EBADF instead of corrupting the heap, and
// lets a waiter leaving a wait take the lock of an event closed meanwhile.
struct EventObject {
    std::atomic<unsigned> m_State{0};
    // Guards the waiter list and every change of kWaiters and kClosed.
    // Lock order: an event's lock, then a waiter's mutex.
    std::mutex m_Lock;
    WaitNode* m_Head = nullptr;
    WaitNode* m_Tail = nullptr;
    EventObject* m_NextFree = nullptr; // guarded by the pool's lock
};

namespace {

// -- pool ---------------------------------------------------------------------

struct EventPool {
    std::mutex m_Lock;
    EventObject* m_Free = nullptr;
};

EventPool& Pool()
{
    // Deliberately never destroyed: events may be closed from static
    // destructors that run after this function's statics would be gone.
    static EventPool* pool = new EventPool;
    return *pool;
}

EventObject* TakeFromPool()
{
    EventPool& pool = Pool();
    {
        std::lock_guard lock(pool.m_Lock);
        if (EventObject* event = pool.m_Free) {
            pool.m_Free = event->m_NextFree;
            event->m_NextFree = nullptr;
            return event;
        }
    }
    return new (std::nothrow) EventObject;
}

void ReturnToPool(EventObject* event)
{
    EventPool& pool = Pool();
    std::lock_guard lock(pool.m_Lock);
    event->m_NextFree = pool.m_Free;
    pool.m_Free = event;
}

// -- waiter list (event's lock held) -------------------------------------------

void Link(EventObject& event, WaitNode& node)
{
    node.m_Prev = event.m_Tail;
    node.m_Next = nullptr;
    if (event.m_Tail)
        event.m_Tail->m_Next = &node;
    else
        event.m_Head = &node;
    event.m_Tail = &node;
    node.m_Linked = true;
}

// Returns true when the list became empty; kWaiters is cleared with it.
bool Unlink(EventObject& event, WaitNode& node)
{
    if (node.m_Prev)
        node.m_Prev->m_Next = node.m_Next;
    else
        event.m_Head = node.m_Next;
    if (node.m_Next)
        node.m_Next->m_Prev = node.m_Prev;
    else
        event.m_Tail = node.m_Prev;
    node.m_Prev = node.m_Next = nullptr;
    node.m_Linked = false;
    if (event.m_Head)
        return false;
    event.m_State.fetch_and(~kWaiters, std::memory_order_acq_rel);
    return true;
}

// Satisfies the node's waiter with the node's index unless another event got
// there first. The caller holds the event's lock, which the waiter must pass
// through before its wait returns, so the waiter is still alive for the notify.
bool Claim(WaitNode& node)
{
    Waiter& waiter = *node.m_Waiter;
    {
        std::lock_guard lock(waiter.m_Mutex);
        if (waiter.m_Result != kPending)
            return false;
        waiter.m_Result = static_cast<long>(node.m_Index);
    }
    waiter.m_Wake.notify_one();
    return true;
}

// -- wait ---------------------------------------------------------------------

enum class Probe { Consumed, Unsignalled, Closed };

// Takes a signal without the lock: a manual-reset event is only looked at, an
// auto-reset one is consumed by the compare-exchange that clears it.
Probe TryConsume(EventObject& event)
{
    unsigned state = event.m_State.load(std::memory_order_acquire);
    for (;;) {
        if (state & kClosed)
            return Probe::Closed;
        if (!(state & kSignalled))
            return Probe::Unsignalled;
        if (state & kManualReset)
            return Probe::Consumed;
        if (event.m_State.compare_exchange_weak(state, state & ~kSignalled, std::memory_order_acq_rel,
                                                std::memory_order_acquire))
            return Probe::Consumed;
    }
}

// Puts the waiter on the event's list, or, when the event is signalled already,
// satisfies the waiter from it. Returns false when the waiter needs no more
// registrations (satisfied, here or by an event registered earlier) or the
// event is closed (closed is then set).
bool Register(EventObject& event, WaitNode& node, bool& closed)
{
    std::lock_guard eventLock(event.m_Lock);
    Waiter& waiter = *node.m_Waiter;
    // Held across the test and the claim, so that a setter of an event
    // registered earlier cannot satisfy the waiter in between and make this
    // one consume an auto-reset signal nobody then receives.
    std::lock_guard waiterLock(waiter.m_Mutex);
    if (waiter.m_Result != kPending)
        return false;
    unsigned state = event.m_State.load(std::memory_order_acquire);
    for (;;) {
        if (state & kClosed) {
            closed = true;
            return false;
        }
        if (state & kSignalled) {
            const unsigned next = (state & kManualReset) ? state : (state & ~kSignalled);
            if (event.m_State.compare_exchange_weak(state, next, std::memory_order_acq_rel,
                                                    std::memory_order_acquire)) {
                waiter.m_Result = static_cast<long>(node.m_Index);
                return false;
            }
            continue;
        }
        if (event.m_State.compare_exchange_weak(state, state | kWaiters, std::memory_order_acq_rel,
                                                std::memory_order_acquire))
            break;
    }
    Link(event, node);
    return true;
}

void Unregister(EventObject& event, WaitNode& node)
{
    bool recycle = false;
    {
        // Taken even when a setter has already unlinked the node: it is what
        // makes the setter's notify finish before the waiter leaves the stack.
        std::lock_guard lock(event.m_Lock);
        if (node.m_Linked)
            recycle = Unlink(event, node) && (event.m_State.load(std::memory_order_acquire) & kClosed);
    }
    if (recycle)
        ReturnToPool(&event);
}

unsigned long Wait(unsigned long count, const HANDLE* handles, unsigned long timeoutMs)
{
    // Lock-free pass first: most waits find their event set already.
    for (unsigned long i = 0; i < count; ++i) {
        switch (TryConsume(*handles[i])) {
        case Probe::Consumed:
            return WAIT_OBJECT_0 + i;
        case Probe::Closed:
            return FailWait(EBADF);
        case Probe::Unsignalled:
            break;
        }
    }
    if (timeoutMs == 0)
        return WAIT_TIMEOUT;

    // steady_clock, not the wall clock: setting the system time must neither
    // stretch nor cut a time-out. libstdc++ waits on it with CLOCK_MONOTONIC.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);

    Waiter waiter;
    std::array<WaitNode, 4> inlineNodes;
    std::unique_ptr<WaitNode[]> heapNodes;
    WaitNode* nodes = inlineNodes.data();
    if (count > inlineNodes.size()) {
        heapNodes.reset(new (std::nothrow) WaitNode[count]);
        if (!heapNodes)
            return FailWait(ENOMEM);
        nodes = heapNodes.get();
    }

    unsigned long registered = 0;
    bool closed = false;
    for (; registered < count; ++registered) {
        nodes[registered].m_Waiter = &waiter;
        nodes[registered].m_Index = registered;
        if (!Register(*handles[registered], nodes[registered], closed))
            break;
    }
    // Register stops early only when satisfied or closed, so every handle
    // before the stopping one is linked and the stopping one is not.
    const unsigned long linked = registered;

    {
        std::unique_lock lock(waiter.m_Mutex);
        if (waiter.m_Result == kPending && !closed) {
            const auto satisfied = [&] { return waiter.m_Result != kPending; };
            if (timeoutMs == INFINITE)
                waiter.m_Wake.wait(lock, satisfied);
            else if (!waiter.m_Wake.wait_until(lock, deadline, satisfied))
                waiter.m_Result = kTimedOut;
        }
    }
    for (unsigned long i = 0; i < linked; ++i)
        Unregister(*handles[i], nodes[i]);

    // A result set under the waiter's mutex is final: for an auto-reset event
    // the signal was consumed on this wait's behalf and must be reported.
    std::lock_guard lock(waiter.m_Mutex);
    if (waiter.m_Result >= 0)
        return WAIT_OBJECT_0 + static_cast<unsigned long>(waiter.m_Result);
    if (closed)
        return FailWait(EBADF);
    return WAIT_TIMEOUT;
}

[[maybe_unused]] const char* PickErrorText(int result, const char* buffer)
{
    return result == 0 ? buffer : nullptr; // XSI strerror_r
}

[[maybe_unused]] const char* PickErrorText(const char* text, const char*)
{
    return text; // GNU strerror_r
}

} // namespace

// -- public -------------------------------------------------------------------

HANDLE CreateEvent(void* /*attributes*/, bool manualReset, bool initialState, const char* name)
{
    if (name && *name) {
        Fail(ENOTSUP);
        return nullptr;
    }
    EventObject* event = TakeFromPool();
    if (!event) {
        Fail(ENOMEM);
        return nullptr;
    }
    event->m_State.store((manualReset ? kManualReset : 0u) | (initialState ? kSignalled : 0u),
                         std::memory_order_release);
    return event;
}

bool SetEvent(HANDLE event)
{
    if (!event)
        return Fail(EBADF);
    unsigned state = event->m_State.load(std::memory_order_acquire);
    for (;;) {
        if (state & kClosed)
            return Fail(EBADF);
        // Set already: for a manual-reset event there is nothing to release;
        // for an auto-reset one, a signal nobody has consumed yet is not doubled.
        if (state & kSignalled)
            return true;
        if (state & kWaiters)
            break;
        if (event->m_State.compare_exchange_weak(state, state | kSignalled, std::memory_order_acq_rel,
                                                 std::memory_order_acquire))
            return true;
    }

    std::lock_guard lock(event->m_Lock);
    state = event->m_State.load(std::memory_order_acquire);
    if (state & kClosed)
        return Fail(EBADF);
    if (state & kManualReset) {
        event->m_State.fetch_or(kSignalled, std::memory_order_acq_rel);
        // Every waiter is released: by this event, or by another that got there
        // first. Either way none of them needs this list any more.
        while (WaitNode* node = event->m_Head) {
            Claim(*node);
            Unlink(*event, *node);
        }
        return true;
    }
    // Auto-reset: hand the signal to the longest waiter still pending; the event
    // stays unsignalled. Waiters already satisfied elsewhere are dropped on the way.
    while (WaitNode* node = event->m_Head) {
        Unlink(*event, *node);
        if (Claim(*node))
            return true;
    }
    event->m_State.fetch_or(kSignalled, std::memory_order_acq_rel);
    return true;
}

bool ResetEvent(HANDLE event)
{
    if (!event)
        return Fail(EBADF);
    const unsigned state = event->m_State.load(std::memory_order_acquire);
    if (state & kClosed)
        return Fail(EBADF);
    if (state & kSignalled)
        event->m_State.fetch_and(~kSignalled, std::memory_order_acq_rel);
    return true;
}

bool CloseHandle(HANDLE event)
{
    if (!event)
        return Fail(EBADF);
    bool idle = false;
    {
        std::lock_guard lock(event->m_Lock);
        if (event->m_State.fetch_or(kClosed, std::memory_order_acq_rel) & kClosed)
            return Fail(EBADF);
        // With waiters left, the last of them to leave recycles the object.
        idle = event->m_Head == nullptr;
    }
    if (idle)
        ReturnToPool(event);
    return true;
}

unsigned long WaitForSingleObject(HANDLE event, unsigned long timeoutMs)
{
    return WaitForMultipleObjects(1, &event, false, timeoutMs);
}

unsigned long WaitForMultipleObjects(unsigned long count, const HANDLE* handles, bool waitAll,
                                     unsigned long timeoutMs)
{
    if (count == 0 || !handles)
        return FailWait(EINVAL);
    if (waitAll && count > 1)
        return FailWait(ENOTSUP);
    // Checked before anything is consumed, so a bad handle late in the list
    // cannot cost an auto-reset signal found earlier.
    for (unsigned long i = 0; i < count; ++i) {
        if (!handles[i] || (handles[i]->m_State.load(std::memory_order_acquire) & kClosed))
            return FailWait(EBADF);
    }
    return Wait(count, handles, timeoutMs);
}

unsigned long GetLastError()
{
    return t_LastError;
}

void SetLastError(unsigned long code)
{
    t_LastError = code;
}

std::string FormatMessage(unsigned long code)
{
    char buffer[256] = {};
    const char* text = PickErrorText(strerror_r(static_cast<int>(code), buffer, sizeof buffer), buffer);
    if (!text || !*text)
        return "Unknown error " + std::to_string(code);
    return text;
}

} // namespace norv::platform
