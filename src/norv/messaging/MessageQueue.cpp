// SPDX-License-Identifier: MIT
#include "norv/messaging/MessageQueue.h"

#include "norv/internal/MessageAllocator.h"
#include "norv/messaging/Component.h"
#include "norv/messaging/Message.h"
#include "norv/messaging/MessageTracing.h"
#include "norv/messaging/QueueObserver.h"
#include "norv/platform/DebugOutput.h"

#include <thread>
#include <vector>

namespace lorvat {

using norv::platform::CriticalSectionLock;

void (*MessageQueue::s_BeforeEmptyReset)(MessageQueue&) = nullptr;
void (*MessageQueue::s_BeforeReport)(CComponent&) = nullptr;

// A report reaches the scheduler that the owner names at the moment it is
// made; the owner's detach waits for it before it lets that scheduler go. It
// counts itself in before it reads the scheduler, and the detach clears the
// scheduler before it reads the count.
class MessageQueue::Report {
public:
    explicit Report(MessageQueue& queue) : m_Queue(queue)
    {
        m_Queue.m_Reports.fetch_add(1, std::memory_order_seq_cst);
        m_Observer = m_Queue.m_Owner->GetQueueObserver();
        if (s_BeforeReport && m_Observer) [[unlikely]]
            s_BeforeReport(*m_Queue.m_Owner);
    }
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;
    ~Report() { m_Queue.m_Reports.fetch_sub(1, std::memory_order_seq_cst); }
    QueueObserver* operator->() const { return m_Observer; }
    explicit operator bool() const { return m_Observer != nullptr; }

private:
    MessageQueue& m_Queue;
    QueueObserver* m_Observer;
};

// Reports are a few instructions long.
void MessageQueue::WaitForReports() const
{
    while (m_Reports.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

MessageQueue::MessageQueue(CComponent* owner)
    : m_Owner(owner), m_QueueActiveEvent(norv::platform::CreateEvent(nullptr, true, false, nullptr)),
      m_TakersOwner(owner)
{
}

MessageQueue::~MessageQueue() noexcept
{
    norv::platform::ResetEvent(m_QueueActiveEvent);
    FlushMessages("");
    norv::platform::CloseHandle(m_QueueActiveEvent);
}

void MessageQueue::Enqueue(CMessage* message)
{
    // The senders' line is read here and written by the claim: fetched for
    // writing at once, it comes over once instead of being read in shared
    // and then taken over.
    __builtin_prefetch(&m_Inbox, 1);
    // Before the push: once queued, the message may be handled and gone.
    TraceMessage(TraceKind::Enqueue, m_Owner, message);
    const bool becameNonEmpty =
        m_CallerLocks.load(std::memory_order_acquire) != 0 ? PushLocked(message) : Push(message);
    // A queue that held messages already has its event set: only a take
    // that empties it resets it, and sets it again when refilled meanwhile.
    if (becameNonEmpty && !norv::platform::SetEvent(m_QueueActiveEvent))
        ReportFailedEventSet();
    // Told with no lock held: a scheduler may take its own locks or post a
    // window message here. One that acts only on a queue that became
    // non-empty is not told of the others.
    if (!becameNonEmpty && !m_ReportEveryEnqueue.load(std::memory_order_relaxed))
        return;
    // A queue nobody services has nobody to tell, and a look needs no count.
    if (!m_Owner->GetQueueObserver())
        return;
    if (Report observer{*this})
        observer->ComponentMessageEnqueued(m_Owner, becameNonEmpty);
}

// The put is sequentially consistent with the owner's scheduler pointer (see
// CComponent::GetScheduler): an attach that finds the queue drained has
// published itself before this sender looks for a scheduler to tell. A
// high-priority message is counted before it is visible, so the take that
// finds it knows to read the marks.
bool MessageQueue::Push(CMessage* message)
{
    // Read before the put: once in the inbox the message may be handled and
    // gone.
    return m_Inbox.Put(message, message->IsHighPriority() ? &m_HighPriorityPushes : nullptr);
}

// Called with the queue lock held.
bool MessageQueue::HighPriorityArrived() const
{
    return m_HighPriorityPushes.load(std::memory_order_acquire) != m_HighPrioritySeen;
}

bool MessageQueue::PushLocked(CMessage* message)
{
    CriticalSectionLock lock(m_QueueLock);
    return Push(message);
}

// The arrivals go to the back in arrival order without a look at them:
// reading a message's mark would cost a miss on every message the senders
// just wrote. Only when the count of high-priority messages says one came
// since the last look are the arrivals placed one by one. The count is read
// after the take: a high-priority message the take found was counted before
// it became visible.
void MessageQueue::TakeInbox()
{
    // The callback runs inside Take, under the lock this function requires;
    // the analysis does not follow a lock into a lambda.
    const size_t arrived =
        m_Inbox.Take([this](CMessage* message) NORV_NO_THREAD_SAFETY_ANALYSIS { m_Messages.push_back(message); });
    if (arrived == 0)
        return;
    if (HighPriorityArrived()) [[unlikely]]
        PlaceUrgentFirst(arrived);
    m_PendingTaken.store(true, std::memory_order_relaxed);
    for (size_t i = 0; i < kPrefetchDistance && i < m_Messages.size(); ++i)
        PrefetchForHandling(m_Messages.at(i));
    if (m_Messages.size() > m_HighWater.load(std::memory_order_relaxed))
        m_HighWater.store(m_Messages.size(), std::memory_order_relaxed);
}

// Where its enqueue would have put it, had it come alone.
void MessageQueue::Place(CMessage* message)
{
    if (message->IsHighPriority())
        m_Messages.push_front(message);
    else
        m_Messages.push_back(message);
}

// The last arrived messages, in arrival order, go again each where its
// enqueue would have put it: a later high-priority one before an earlier
// one, and all of them before what was pending.
void MessageQueue::PlaceUrgentFirst(size_t arrived)
{
    std::vector<CMessage*> newestFirst;
    newestFirst.reserve(arrived);
    for (size_t i = 0; i < arrived; ++i) {
        newestFirst.push_back(m_Messages.back());
        m_Messages.pop_back();
    }
    for (auto message = newestFirst.rbegin(); message != newestFirst.rend(); ++message) {
        m_HighPrioritySeen += (*message)->IsHighPriority() ? 1 : 0;
        Place(*message);
    }
}

// The handling of a message reads its first 128 bytes (three lines, as
// messages are 16-byte aligned) and writes its hold count, all of which the
// sender's thread wrote last: fetched a few messages ahead, the first line
// for writing, the misses overlap the handling of the ones before.
void MessageQueue::PrefetchForHandling(CMessage* message)
{
    const char* bytes = reinterpret_cast<const char*>(message);
    __builtin_prefetch(bytes, 1);
    __builtin_prefetch(bytes + 64);
    __builtin_prefetch(bytes + 127);
}

// Called with the queue lock held.
void MessageQueue::Taken(size_t count)
{
    m_TakenOut.store(m_TakenOut.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
}

// Called with the queue lock held. With nothing left, the inbox is marked
// drained, unless an enqueue has claimed a slot meanwhile: then the queue is
// not empty.
bool MessageQueue::MarkDrainedIfEmpty()
{
    if (!m_Messages.empty())
        return false;
    m_PendingTaken.store(false, std::memory_order_relaxed);
    return m_Inbox.MarkDrainedIfEmpty();
}

// Called with the queue lock held, after the queue was marked drained. An
// enqueue after that has set the event already or will set it after this
// reset; setting it again here keeps it from being lost between the two.
void MessageQueue::ResetEventUnlessRefilled()
{
    if (s_BeforeEmptyReset)
        s_BeforeEmptyReset(*this);
    norv::platform::ResetEvent(m_QueueActiveEvent);
    if (HasMessages())
        norv::platform::SetEvent(m_QueueActiveEvent);
}

size_t MessageQueue::MessageCount() const
{
    // Taken out first: what was taken out was put in before, so the
    // difference is never below 0.
    const size_t takenOut = m_TakenOut.load(std::memory_order_acquire);
    return static_cast<size_t>(m_Inbox.PutCount()) - takenOut;
}

CMessage* MessageQueue::Dequeue()
{
    CMessage* message;
    bool becameEmpty;
    {
        CriticalSectionLock lock(m_QueueLock);
        // Arrivals go in once the taken ones are handled, or at once when a
        // high-priority one is among them: it must not wait behind messages
        // that came before it. The inbox's line, which every sender writes,
        // is touched once per batch, not once per message.
        if (m_Messages.empty() || HighPriorityArrived())
            TakeInbox();
        if (m_Messages.empty())
            return nullptr;
        message = m_Messages.front();
        m_Messages.pop_front();
        if (m_Messages.size() >= kPrefetchDistance)
            PrefetchForHandling(m_Messages.at(kPrefetchDistance - 1));
        Taken(1);
        becameEmpty = MarkDrainedIfEmpty();
        if (becameEmpty)
            ResetEventUnlessRefilled();
    }
    // The owner's scheduler takes messages out while it services the owner,
    // and a detach waits for that service: this report needs no count.
    if (QueueObserver* observer = m_TakersOwner->GetQueueObserver())
        observer->ComponentMessageDequeued(m_TakersOwner, becameEmpty);
    return message;
}

void MessageQueue::FlushMessages(const std::string& name)
{
    size_t removed;
    {
        CriticalSectionLock lock(m_QueueLock);
        TakeInbox();
        removed = RemoveMatching(name);
        // Messages left behind keep the event signalled, so none waits in a
        // queue whose event says it is empty.
        if (MarkDrainedIfEmpty() || !HasMessages())
            ResetEventUnlessRefilled();
    }
    // The user-interface scheduler counts pending messages; a flush must
    // lower that count or its passes would re-post for ever.
    if (removed != 0)
        if (Report observer{*this})
            observer->ComponentMessagesFlushed(m_Owner, removed);
}

void MessageQueue::LockQueue()
{
    m_QueueLock.Enter();
    m_CallerLocks.fetch_add(1, std::memory_order_acq_rel);
}

void MessageQueue::UnlockQueue()
{
    m_CallerLocks.fetch_sub(1, std::memory_order_acq_rel);
    m_QueueLock.Leave();
}

// Releasing may destroy a message, which takes the object registry's lock
// inside the queue lock (docs/internals.md gives the lock order: the object
// registry's comes last).
size_t MessageQueue::RemoveMatching(const std::string& name)
{
    std::vector<CMessage*> removed;
    if (name.empty()) {
        for (size_t i = 0; i < m_Messages.size(); ++i)
            removed.push_back(m_Messages.at(i));
        m_Messages.clear();
    } else {
        RingDeque<CMessage*> kept;
        for (size_t i = 0; i < m_Messages.size(); ++i) {
            CMessage* message = m_Messages.at(i);
            if (message->GetName() == name)
                removed.push_back(message);
            else
                kept.push_back(message);
        }
        if (removed.empty())
            return 0;
        m_Messages.swap(kept);
    }
    Taken(removed.size());
    for (CMessage* message : removed)
        message->ReleaseObject();
    return removed.size();
}

void MessageQueue::ReportFailedEventSet()
{
    const std::string text = "Error setting event in message enqueue : " +
                             norv::platform::FormatMessage(norv::platform::GetLastError());
    norv::platform::OutputDebugString(text.c_str());
}

} // namespace lorvat
