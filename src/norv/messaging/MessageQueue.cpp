// SPDX-License-Identifier: MIT
#include "norv/messaging/MessageQueue.h"

#include "norv/messaging/Component.h"
#include "norv/messaging/Message.h"
#include "norv/messaging/QueueObserver.h"
#include "norv/platform/DebugOutput.h"

#include <vector>

namespace lorvat {

using norv::platform::CriticalSectionLock;

MessageQueue::MessageQueue(CComponent* owner)
    : m_Owner(owner), m_QueueActiveEvent(norv::platform::CreateEvent(nullptr, true, false, nullptr))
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
    bool becameNonEmpty;
    {
        CriticalSectionLock lock(m_QueueLock);
        if (message->IsHighPriority())
            m_Messages.push_front(message);
        else
            m_Messages.push_back(message);
        becameNonEmpty = m_Messages.size() == 1;
        m_Count.store(m_Messages.size(), std::memory_order_release);
        if (!norv::platform::SetEvent(m_QueueActiveEvent))
            ReportFailedEventSet();
    }
    // Told after the lock is left: a scheduler may take its own locks or post
    // a window message here.
    if (QueueObserver* observer = m_Owner->GetQueueObserver())
        observer->ComponentMessageEnqueued(m_Owner, becameNonEmpty);
}

CMessage* MessageQueue::Dequeue()
{
    CMessage* message;
    bool becameEmpty;
    {
        CriticalSectionLock lock(m_QueueLock);
        if (m_Messages.empty())
            return nullptr;
        message = m_Messages.front();
        m_Messages.pop_front();
        becameEmpty = m_Messages.empty();
        m_Count.store(m_Messages.size(), std::memory_order_release);
        if (becameEmpty)
            norv::platform::ResetEvent(m_QueueActiveEvent);
    }
    if (QueueObserver* observer = m_Owner->GetQueueObserver())
        observer->ComponentMessageDequeued(m_Owner, becameEmpty);
    return message;
}

void MessageQueue::FlushMessages(const std::string& name)
{
    size_t removed;
    {
        CriticalSectionLock lock(m_QueueLock);
        removed = RemoveMatching(name);
        // Messages left behind keep the event signalled, so none waits in a
        // queue whose event says it is empty.
        if (m_Messages.empty())
            norv::platform::ResetEvent(m_QueueActiveEvent);
    }
    // The user-interface scheduler counts pending messages; a flush must
    // lower that count or its passes would re-post for ever.
    if (removed != 0)
        if (QueueObserver* observer = m_Owner->GetQueueObserver())
            observer->ComponentMessagesFlushed(m_Owner, removed);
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
    m_Count.store(m_Messages.size(), std::memory_order_release);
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
