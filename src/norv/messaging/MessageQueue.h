// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/platform/CriticalSection.h"
#include "norv/platform/Event.h"
#include "norv/messaging/RingDeque.h"

#include <atomic>
#include <cstddef>
#include <string>

namespace lorvat {

class CComponent;
class CMessage;

// The messages waiting to be handled by one component, embedded in it. Any
// thread may enqueue; the owner's scheduler dequeues. The queue event is a
// manual-reset event signalled exactly while messages wait, and the owner's
// scheduler is told of every enqueue and dequeue after the queue lock is left.
//
// Threads: m_QueueLock guards m_Messages and every change of m_Count and of
// the queue event; m_Count is atomic so that HasMessages and MessageCount
// can look without the lock. Releasing a flushed message happens under the
// lock, and may take the object registry's lock inside it.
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
    // Read without the lock: may be out of date when used.
    bool HasMessages() const { return m_Count.load(std::memory_order_acquire) != 0; }
    size_t MessageCount() const { return m_Count.load(std::memory_order_acquire); }
    // Removes and releases every message (empty name) or those of that name.
    // Thread-safe.
    void FlushMessages(const std::string& name);
    norv::platform::HANDLE GetQueueActiveEvent() const { return m_QueueActiveEvent; }
    // Re-entrant: the holder may still enqueue and dequeue.
    void LockQueue() { m_QueueLock.Enter(); }
    void UnlockQueue() { m_QueueLock.Leave(); }

private:
    void ReportFailedEventSet();
    size_t RemoveMatching(const std::string& name);

    CComponent* m_Owner;
    RingDeque<CMessage*> m_Messages;
    std::atomic<size_t> m_Count{0};
    norv::platform::HANDLE m_QueueActiveEvent;
    norv::platform::CriticalSection m_QueueLock;
};

} // namespace lorvat
