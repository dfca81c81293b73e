// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/platform/CriticalSection.h"
#include "norv/platform/Event.h"
#include "norv/messaging/InboxLink.h"
#include "norv/messaging/RingDeque.h"

#include <atomic>
#include <cstddef>
#include <string>

namespace lorvat {

class CComponent;
class CMessage;

// The messages waiting to be handled by one component, embedded in it. Any
// thread may enqueue; the owner's scheduler dequeues. The queue event is a
// manual-reset event signalled while messages wait, and the owner's scheduler
// is told of every enqueue and dequeue after the queue lock is left.
//
// Threads: an enqueue takes no lock. It pushes the message onto the inbox, a
// lock-free stack, with one compare-exchange; whoever takes messages out
// (Dequeue, FlushMessages, the destructor) does so under m_QueueLock and first
// moves the whole inbox, in arrival order, into m_Messages, the ordered queue
// that only the lock guards. Arrival order and the high-priority rule are
// applied at that move exactly as they would have been at each enqueue, so
// every order seen from outside is the same. The inbox's head holds the
// drained mark while the queue is empty: the enqueue that replaces the mark
// is the one that made the queue non-empty, and the take that puts it back
// the one that emptied it, so neither change needs a count. The counts of
// messages put in and taken out serve MessageCount alone. Releasing a
// flushed message happens under the lock, and may take the object registry's
// lock inside it.
class NORV_EXPORT MessageQueue {
public:
    explicit MessageQueue(CComponent* owner);
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;
    // Releases every pending message once.
    ~MessageQueue() noexcept;

    // Takes over the message's hold. A high-priority message goes before the
    // first pending one. Thread-safe.
    void Enqueue(CMessage* message);
    // The first message with its hold, or null when the queue is empty.
    // Thread-safe.
    CMessage* Dequeue();
    // Read without the lock: may be out of date when used. Sequentially
    // consistent with the owner's scheduler pointer (see
    // CComponent::GetScheduler).
    bool HasMessages() const { return m_Inbox.load(std::memory_order_seq_cst) != Drained(); }
    size_t MessageCount() const;
    // The most messages the queue has held at once. Thread-safe.
    size_t HighWaterMark() const { return m_HighWater.load(std::memory_order_relaxed); }
    // Removes and releases every message (empty name) or those of that name.
    // Thread-safe.
    void FlushMessages(const std::string& name);
    norv::platform::HANDLE GetQueueActiveEvent() const { return m_QueueActiveEvent; }
    // Re-entrant: the holder may still enqueue and dequeue. Other threads'
    // enqueues wait while a caller holds the queue.
    void LockQueue();
    void UnlockQueue();

    // For tests only: called where a take has just emptied the queue, before
    // the event is reset, the one moment an enqueue on another thread must
    // not be lost in.
    static void (*s_BeforeEmptyReset)(MessageQueue& queue);

private:
    // Both return whether the message went into an empty queue.
    bool Push(CMessage* message);
    bool PushLocked(CMessage* message);
    static InboxLink* Drained();
    // Called with m_QueueLock held.
    void TakeInbox();
    void Taken(size_t count);
    bool MarkDrainedIfEmpty();
    void ResetEventUnlessRefilled();
    void ReportFailedEventSet();
    size_t RemoveMatching(const std::string& name);

    // What enqueuers write and what the consumer writes sit on cache lines
    // of their own: sharing one would make every send wait for the line the
    // consumer just wrote, and every take for the producers'.
    static constexpr size_t kCacheLine = 64;

    alignas(kCacheLine) std::atomic<InboxLink*> m_Inbox;
    std::atomic<size_t> m_PutIn{0};
    // How many callers hold the queue through LockQueue; enqueuers that see
    // it raised go through the lock instead of the inbox.
    std::atomic<int> m_CallerLocks{0};
    CComponent* m_Owner;
    norv::platform::HANDLE m_QueueActiveEvent;
    alignas(kCacheLine) RingDeque<CMessage*> m_Messages;
    // Written under m_QueueLock only; read anywhere.
    std::atomic<size_t> m_TakenOut{0};
    // Measured where the inbox is taken in: the queue grows only between
    // takes, so it is longest as a take has gathered everything. Written
    // under the lock, read by anyone.
    std::atomic<size_t> m_HighWater{0};
    norv::platform::CriticalSection m_QueueLock;
};

} // namespace lorvat
