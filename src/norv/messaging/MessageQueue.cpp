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

namespace {
// Never in an inbox: its address is the mark of a drained queue.
InboxLink s_DrainedMark;
} // namespace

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

InboxLink* MessageQueue::Drained()
{
    return &s_DrainedMark;
}

MessageQueue::MessageQueue(CComponent* owner)
    : m_Inbox(Drained()), m_Owner(owner),
      m_QueueActiveEvent(norv::platform::CreateEvent(nullptr, true, false, nullptr))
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
    // Before the push: once queued, the message may be handled and gone.
    if (MessageTrace::IsOn()) [[unlikely]]
        TraceMessage(TraceKind::Enqueue, m_Owner, message, static_cast<uint32_t>(MessageCount() + 1));
    const bool becameNonEmpty =
        m_CallerLocks.load(std::memory_order_acquire) != 0 ? PushLocked(message) : Push(message);
    // A queue that held messages already has its event set: only a take
    // that empties it resets it, and sets it again when refilled meanwhile.
    if (becameNonEmpty && !norv::platform::SetEvent(m_QueueActiveEvent))
        ReportFailedEventSet();
    // Told with no lock held: a scheduler may take its own locks or post a
    // window message here. One that acts only on a queue that became
    // non-empty is not told of the others.
    if (!becameNonEmpty && !m_Owner->m_ReportEveryEnqueue.load(std::memory_order_relaxed))
        return;
    // A queue nobody services has nobody to tell, and a look needs no count.
    if (!m_Owner->GetQueueObserver())
        return;
    if (Report observer{*this})
        observer->ComponentMessageEnqueued(m_Owner, becameNonEmpty);
}

// Counted before it is visible, so the count never says less than the queue
// holds. The compare-exchange is sequentially consistent with the owner's
// scheduler pointer (see CComponent::GetScheduler): an attach that finds the
// queue drained has published itself before this sender looks for a
// scheduler to tell.
bool MessageQueue::Push(CMessage* message)
{
    m_PutIn.fetch_add(1, std::memory_order_relaxed);
    // Read before the push: once in the inbox the message may be handled and
    // gone.
    const bool highPriority = message->IsHighPriority();
    InboxLink* link = LinkFor(message);
    link->message = message;
    InboxLink* head = m_Inbox.load(std::memory_order_relaxed);
    do {
        link->next = head == Drained() ? nullptr : head;
    } while (!m_Inbox.compare_exchange_weak(head, link, std::memory_order_seq_cst, std::memory_order_relaxed));
    if (highPriority) [[unlikely]]
        m_HighPriorityPushes.fetch_add(1, std::memory_order_release);
    return head == Drained();
}

// A message whose one hold is the one handed over here is in no other queue
// and on its way into no other: every queued copy and every enqueue under
// way owns a hold. Its own link is then free, and taken without a locked
// operation; the acquire read of the count sees the last taker's release of
// the link, which came before that taker let its hold go. Otherwise another
// enqueue may want the same link at once, and the exchange decides.
InboxLink* MessageQueue::LinkFor(CMessage* message)
{
    if (message->AcquireHoldCount() == 1) {
        message->m_InboxLinkTaken.store(true, std::memory_order_relaxed);
        return &message->m_InboxLink;
    }
    if (!message->m_InboxLinkTaken.exchange(true, std::memory_order_acquire))
        return &message->m_InboxLink;
    return new (internal::AllocateMessage(sizeof(InboxLink))) InboxLink;
}

// Called with the queue lock held.
bool MessageQueue::HighPriorityArrived()
{
    const uint32_t pushed = m_HighPriorityPushes.load(std::memory_order_acquire);
    if (pushed == m_HighPrioritySeen)
        return false;
    m_HighPrioritySeen = pushed;
    return true;
}

bool MessageQueue::PushLocked(CMessage* message)
{
    CriticalSectionLock lock(m_QueueLock);
    return Push(message);
}

// The inbox is a stack, newest first: reversed, it is the arrival order, in
// which each message takes its place as its enqueue would have placed it.
// With nothing pending, which is the usual case, the stack is walked once:
// each message goes to the front, so the oldest ends there.
void MessageQueue::TakeInbox()
{
    InboxLink* head = m_Inbox.load(std::memory_order_acquire);
    if (!head || head == Drained())
        return;
    InboxLink* newestFirst = m_Inbox.exchange(nullptr, std::memory_order_acquire);
    if (!newestFirst->next)
        Place(Unlink(newestFirst));
    else if (m_Messages.empty())
        PlaceNewestFirst(newestFirst);
    else
        PlaceOldestFirst(newestFirst);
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

// The message's own link goes back to it; a spare one is freed.
inline CMessage* MessageQueue::Unlink(InboxLink* link)
{
    CMessage* message = link->message;
    if (link == &message->m_InboxLink)
        message->m_InboxLinkTaken.store(false, std::memory_order_release);
    else
        internal::FreeMessage(link, sizeof(InboxLink));
    return message;
}

void MessageQueue::PlaceOldestFirst(InboxLink* newestFirst)
{
    InboxLink* oldestFirst = nullptr;
    while (newestFirst) {
        InboxLink* next = newestFirst->next;
        newestFirst->next = oldestFirst;
        oldestFirst = newestFirst;
        newestFirst = next;
    }
    while (oldestFirst) {
        InboxLink* next = oldestFirst->next;
        Place(Unlink(oldestFirst));
        oldestFirst = next;
    }
}

// Called on an empty queue. High-priority messages, rare, are put before the
// others afterwards, latest first, as their enqueues would have put them.
void MessageQueue::PlaceNewestFirst(InboxLink* newestFirst)
{
    bool highPriority = false;
    while (newestFirst) {
        InboxLink* next = newestFirst->next;
        CMessage* message = Unlink(newestFirst);
        // Its handling reads its first line: fetched now, while the walk
        // goes on, the misses overlap instead of coming one at a time.
        __builtin_prefetch(message);
        highPriority |= message->IsHighPriority();
        m_Messages.push_front(message);
        newestFirst = next;
    }
    if (!highPriority) [[likely]]
        return;
    RingDeque<CMessage*> arrived;
    arrived.swap(m_Messages);
    for (size_t i = 0; i < arrived.size(); ++i)
        if (!arrived.at(i)->IsHighPriority())
            m_Messages.push_back(arrived.at(i));
    for (size_t i = 0; i < arrived.size(); ++i)
        if (arrived.at(i)->IsHighPriority())
            m_Messages.push_front(arrived.at(i));
}

// Called with the queue lock held.
void MessageQueue::Taken(size_t count)
{
    m_TakenOut.store(m_TakenOut.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
}

// Called with the queue lock held. With nothing left, the drained mark goes
// back in, unless an enqueue has come meanwhile: then the queue is not empty.
bool MessageQueue::MarkDrainedIfEmpty()
{
    if (!m_Messages.empty())
        return false;
    InboxLink* empty = nullptr;
    return m_Inbox.compare_exchange_strong(empty, Drained(), std::memory_order_seq_cst, std::memory_order_relaxed);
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
    return m_PutIn.load(std::memory_order_acquire) - takenOut;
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
        // The next one is handled after this one: its first line, which the
        // handling reads before anything else, comes in meanwhile.
        if (!m_Messages.empty())
            __builtin_prefetch(m_Messages.front());
        Taken(1);
        becameEmpty = MarkDrainedIfEmpty();
        if (becameEmpty)
            ResetEventUnlessRefilled();
    }
    // The owner's scheduler takes messages out while it services the owner,
    // and a detach waits for that service: this report needs no count.
    if (QueueObserver* observer = m_Owner->GetQueueObserver())
        observer->ComponentMessageDequeued(m_Owner, becameEmpty);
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

// Called with the queue lock held. Releasing may destroy a message, which
// takes the object registry's lock inside the queue lock (the lock order
// allows it).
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
