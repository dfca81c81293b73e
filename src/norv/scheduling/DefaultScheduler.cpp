// SPDX-License-Identifier: MIT
#include "norv/scheduling/DefaultScheduler.h"

#include "norv/platform/DebugOutput.h"
#include "norv/platform/Event.h"

namespace lorvat {

using norv::platform::CriticalSectionLock;

std::atomic<norv::platform::HWND> DefaultScheduler::s_MessageWnd{nullptr};

DefaultScheduler::DefaultScheduler() = default;

DefaultScheduler::~DefaultScheduler() noexcept = default;

void DefaultScheduler::SetMessageWnd(norv::platform::HWND window)
{
    s_MessageWnd.store(window, std::memory_order_release);
}

norv::platform::HWND DefaultScheduler::GetMessageWnd()
{
    return s_MessageWnd.load(std::memory_order_acquire);
}

// -- pending messages -------------------------------------------------------------------

// The count may dip below zero for a moment: a pass can take a message whose
// enqueue its sender has not reported yet.
void DefaultScheduler::AddPending(int32_t count, bool wantsPass)
{
    CriticalSectionLock lock(m_PendingLock);
    m_PendingCount.store(m_PendingCount.load(std::memory_order_relaxed) + count, std::memory_order_release);
    if (wantsPass)
        RequestPass();
}

// A burst causes one post. A post that failed counts as made: the next pass,
// whatever brings it about, serves the queues.
void DefaultScheduler::RequestPass()
{
    if (m_PassRequested)
        return;
    m_PassRequested = true;
    SendServiceMessage();
}

void DefaultScheduler::MessageEnqueued()
{
    AddPending(1, true);
}

void DefaultScheduler::MessageDequeued()
{
    AddPending(-1, false);
}

// Flushed messages are no longer pending.
void DefaultScheduler::ComponentMessagesFlushed(CComponent*, size_t count)
{
    AddPending(-static_cast<int32_t>(count), false);
}

// A component may arrive with messages already queued, sent while it had no
// scheduler (this one is recorded in it by now, so none is missed), and may
// leave with messages its queue releases without telling us.
void DefaultScheduler::OnComponentAttached(CComponent* component)
{
    if (size_t queued = component->QueuedMessageCount())
        AddPending(static_cast<int32_t>(queued), true);
}

void DefaultScheduler::OnComponentDetached(CComponent* component)
{
    if (size_t queued = component->QueuedMessageCount())
        AddPending(-static_cast<int32_t>(queued), false);
}

void DefaultScheduler::SendServiceMessage()
{
    if (norv::platform::PostMessage(GetMessageWnd(), ServiceMessage, 0, 0))
        return;
    const std::string text = "Error posting message : " +
                             norv::platform::FormatMessage(norv::platform::GetLastError()) + "\n";
    norv::platform::OutputDebugString(text.c_str());
}

// -- the service pass ---------------------------------------------------------------------

bool DefaultScheduler::WakeEventSignalled()
{
    return norv::platform::WaitForSingleObject(m_WakeEvent, 0) == norv::platform::WAIT_OBJECT_0;
}

bool DefaultScheduler::AnyQueueHoldsMessages()
{
    CriticalSectionLock lock(m_ComponentsLock);
    for (const ComponentEntry& entry : m_Components)
        if (entry.first->HasMessages() && !IsLeaving(entry.first))
            return true;
    return false;
}

// The count becomes what the queues hold. A report still on its way moves it
// on from there; one that lands above the truth costs one pass, which sets
// it right again. A component on its way out is served no more: its
// messages would have every pass ask for the next until it is gone.
void DefaultScheduler::SettlePendingCount()
{
    CriticalSectionLock lock(m_ComponentsLock);
    int32_t queued = 0;
    for (const ComponentEntry& entry : m_Components)
        if (!IsLeaving(entry.first))
            queued += static_cast<int32_t>(entry.first->QueuedMessageCount());
    CriticalSectionLock pendingLock(m_PendingLock);
    m_PendingCount.store(queued, std::memory_order_release);
    if (queued > 0)
        RequestPass();
}

void DefaultScheduler::ServiceComponents()
{
    if (!IsRunning())
        return;
    {
        // A message that arrives from here on asks for the next pass.
        CriticalSectionLock lock(m_PendingLock);
        m_PassRequested = false;
    }
    if (AnyQueueHoldsMessages()) {
        {
            CriticalSectionLock lock(m_ComponentsLock);
            m_Position.reset();
        }
        for (;;) {
            {
                CriticalSectionLock lock(m_ComponentsLock);
                if (!IsRunning())
                    break;
                // A change of the set costs the pass one step, as it does a
                // waiting worker thread.
                if (WakeEventSignalled()) {
                    norv::platform::ResetEvent(m_WakeEvent);
                    continue;
                }
            }
            if (!ServiceNextComponent())
                break;
        }
    }
    SettlePendingCount();
}

bool DefaultScheduler::ServiceNextComponent()
{
    CComponent* component = nullptr;
    {
        CriticalSectionLock lock(m_ComponentsLock);
        auto next = m_Position ? m_Components.upper_bound(*m_Position) : m_Components.begin();
        if (next == m_Components.end())
            return false;
        m_Position = *next;
        component = next->first;
        norv::platform::HANDLE queueEvent = next->second;
        if (!queueEvent ||
            norv::platform::WaitForSingleObject(queueEvent, 0) != norv::platform::WAIT_OBJECT_0)
            return true;
        // Claimed while the set still lists it: a component on its way out
        // turns the claim away, and its destruction waits for one taken.
        if (!component->GetServiceGuard().TryClaim())
            return true;
    }
    ServiceScope service(*component);
    HandleNextMessageOf(component, m_Tally);
    return true;
}

} // namespace lorvat
