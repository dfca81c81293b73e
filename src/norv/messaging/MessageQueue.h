// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/platform/CriticalSection.h"
#include "norv/platform/Event.h"
#include "norv/messaging/RingDeque.h"
#include "norv/messaging/SlotInbox.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace lorvat {

class CComponent;
class CMessage;

/// The messages waiting to be handled by one component, embedded in it. Any
/// thread may enqueue; the owner's scheduler dequeues. The queue event is a
/// manual-reset event signalled while messages wait, and the owner's scheduler
/// is told of every enqueue, dequeue and flush (QueueObserver) after the
/// queue lock is left. Each queued message carries the one hold its enqueuer
/// handed over.
///
/// Threads: an enqueue takes no lock. It puts the message into the inbox
/// (SlotInbox) with one compare-exchange; whoever takes messages out
/// (Dequeue, FlushMessages, the destructor) does so under m_QueueLock and
/// first moves the inbox, in arrival order, into m_Messages, the ordered queue
/// that only the lock guards. Arrival order and the high-priority rule are
/// applied at that move exactly as they would have been at each enqueue, so
/// every order seen from outside is the same. The inbox is marked drained
/// while the queue is empty: the enqueue that finds the mark is the one that
/// made the queue non-empty, and the take that sets it the one that emptied
/// it, so neither change needs a count. The inbox's count of messages put in
/// and the count taken out serve MessageCount alone. Releasing a flushed
/// message happens under the lock, and may take the object registry's lock
/// inside it.
class NORV_EXPORT MessageQueue {
public:
    /// An empty queue of the given component (not owned), with its event not
    /// signalled. The owner's scheduler, read afresh at each change, is the
    /// one told of the traffic.
    explicit MessageQueue(CComponent* owner);
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;
    /// Releases every pending message once.
    ~MessageQueue() noexcept;

    /// Takes over the message's hold. A high-priority message goes before the
    /// first pending one (so a later one is taken before an earlier one);
    /// ordinary messages keep their arrival order. Sets the queue event, then
    /// tells the owner's scheduler, if any. A failed event set is reported on
    /// the debugger output ("Error setting event in message enqueue : " and
    /// the system's text); the message stays queued. Thread-safe.
    void Enqueue(CMessage* message);
    /// The first message with its hold, which passes to the caller, or null
    /// when the queue is empty (then nobody is told). Resets the queue event
    /// when it takes the last message. Thread-safe; normally the owner's
    /// scheduler's call.
    CMessage* Dequeue();
    /// Whether messages wait. Read without the lock: may be out of date when
    /// used. Sequentially consistent with the owner's scheduler pointer (see
    /// CComponent::GetScheduler). Thread-safe.
    bool HasMessages() const
    {
        // Taken messages keep the inbox from being marked drained: their
        // mark, on the taker's line, answers without the senders' line.
        return m_PendingTaken.load(std::memory_order_relaxed) || !m_Inbox.IsDrained();
    }
    /// How many messages wait: a snapshot read without the lock, which may
    /// already count a message still on its way in and may be out of date
    /// when used. Thread-safe.
    size_t MessageCount() const;
    /// The most messages the queue has held at once, as measured when a
    /// dequeue or flush gathers the arrivals. Thread-safe.
    size_t HighWaterMark() const { return m_HighWater.load(std::memory_order_relaxed); }
    /// Removes and releases once every message (empty name) or those whose
    /// name equals it exactly; the others keep their order. The scheduler is
    /// told how many went, when any did. The event stays signalled while
    /// messages remain. Thread-safe.
    void FlushMessages(const std::string& name);
    /// The queue event, signalled while messages wait; the queue keeps
    /// ownership of it. Thread-safe.
    norv::platform::HANDLE GetQueueActiveEvent() const { return m_QueueActiveEvent; }
    /// Gives the caller the queue lock, for a pair with UnlockQueue.
    /// Re-entrant: the holder may still enqueue and dequeue. Other threads'
    /// enqueues that begin once LockQueue has returned wait while a caller
    /// holds the queue.
    void LockQueue() NORV_ACQUIRE(m_QueueLock);
    /// Whether the owner's scheduler is told of every enqueue (the default)
    /// or only of those that make the queue non-empty; its attach sets it.
    /// Any thread.
    void ReportEveryEnqueue(bool every) { m_ReportEveryEnqueue.store(every, std::memory_order_relaxed); }
    /// Leaves the lock that LockQueue took, on the same thread.
    void UnlockQueue() NORV_RELEASE(m_QueueLock);
    /// Returns once no enqueue or flush that read the owner's scheduler is
    /// still telling it; the owner's detach, having cleared its scheduler,
    /// waits here before it lets the scheduler go. Any thread.
    void WaitForReports() const;

    /// For tests only: called where a take has just emptied the queue, before
    /// the event is reset, the one moment an enqueue on another thread must
    /// not be lost in. Null (the default) for none; set it only while no
    /// queue is in use on another thread.
    static void (*s_BeforeEmptyReset)(MessageQueue& queue);
    /// For tests only: called where a report of queue traffic has read the
    /// owner's scheduler and is about to tell it, the moment a detach must
    /// wait for. Null (the default) for none; set it only while no queue is
    /// in use on another thread.
    static void (*s_BeforeReport)(CComponent& owner);

private:
    class Report;

    // Both return whether the message went into an empty queue.
    bool Push(CMessage* message);
    bool PushLocked(CMessage* message);
    void TakeInbox() NORV_REQUIRES(m_QueueLock);
    void Place(CMessage* message) NORV_REQUIRES(m_QueueLock);
    void PlaceUrgentFirst(size_t arrived) NORV_REQUIRES(m_QueueLock);
    static void PrefetchForHandling(CMessage* message);
    bool HighPriorityArrived() const NORV_REQUIRES(m_QueueLock);
    void Taken(size_t count) NORV_REQUIRES(m_QueueLock);
    bool MarkDrainedIfEmpty() NORV_REQUIRES(m_QueueLock);
    void ResetEventUnlessRefilled() NORV_REQUIRES(m_QueueLock);
    void ReportFailedEventSet();
    size_t RemoveMatching(const std::string& name) NORV_REQUIRES(m_QueueLock);

    // What enqueuers write and what the consumer writes sit on cache lines
    // of their own: sharing one would make every send wait for the line the
    // consumer just wrote, and every take for the producers'.
    static constexpr size_t kCacheLine = 64;
    // How many messages ahead of the one being handled are fetched.
    static constexpr size_t kPrefetchDistance = 8;

    alignas(kCacheLine) SlotInbox m_Inbox;
    // Enqueues and flushes between reading the owner's scheduler and telling
    // it; on the enqueuers' line, which they write anyway.
    std::atomic<int32_t> m_Reports{0};
    // How many callers hold the queue through LockQueue; enqueuers that see
    // it raised go through the lock instead of the inbox.
    std::atomic<int> m_CallerLocks{0};
    // Whether the owner's scheduler hears of every enqueue or only of those
    // that make the queue non-empty; read by every sender, so on their line.
    std::atomic<bool> m_ReportEveryEnqueue{true};
    CComponent* m_Owner;
    norv::platform::HANDLE m_QueueActiveEvent;
    alignas(kCacheLine) RingDeque<CMessage*> m_Messages NORV_GUARDED_BY(m_QueueLock);
    // Whether m_Messages holds any; written under m_QueueLock only.
    std::atomic<bool> m_PendingTaken{false};
    // Written under m_QueueLock only; read anywhere.
    std::atomic<size_t> m_TakenOut{0};
    // Measured where the inbox is taken in: the queue grows only between
    // takes, so it is longest as a take has gathered everything. Written
    // under the lock, read by anyone.
    std::atomic<size_t> m_HighWater{0};
    // High-priority messages put into the inbox, and how many of them takes
    // have found (under the lock): a dequeue takes the inbox early only when
    // they differ, and a take reads its messages' marks only then. Senders
    // write it only for such a message, so it shares the taker's line.
    std::atomic<uint32_t> m_HighPriorityPushes{0};
    uint32_t m_HighPrioritySeen NORV_GUARDED_BY(m_QueueLock) = 0;
    // The owner again, for the taker: reading m_Owner on every dequeue would
    // take the senders' line away from them.
    CComponent* m_TakersOwner;
    norv::platform::CriticalSection m_QueueLock;
};

} // namespace lorvat
