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

// Posts only when the count rises from nothing, so a burst causes one post.
// The count may dip below zero for a moment: a pass can take a message whose
// enqueue its sender has not reported yet. Cutting it at zero would leave it
// one too high for good once that report comes.
void DefaultScheduler::AddPending(int32_t count)
{
    CriticalSectionLock lock(m_PendingLock);
    const int32_t before = m_PendingCount.load(std::memory_order_relaxed);
    const int32_t after = before + count;
    m_PendingCount.store(after, std::memory_order_release);
    if (before <= 0 && after > 0)
        SendServiceMessage();
}

void DefaultScheduler::MessageEnqueued()
{
    AddPending(1);
}

void DefaultScheduler::MessageDequeued()
{
    AddPending(-1);
}

// Flushed messages are no longer pending; without this the count stays up
// and every pass re-posts with nothing to do.
void DefaultScheduler::ComponentMessagesFlushed(CComponent*, size_t count)
{
    AddPending(-static_cast<int32_t>(count));
}

// A component may arrive with messages already queued, and may leave with
// messages its queue releases without telling us.
void DefaultScheduler::OnComponentAttached(CComponent* component)
{
    if (size_t queued = component->QueuedMessageCount())
        AddPending(static_cast<int32_t>(queued));
}

void DefaultScheduler::OnComponentDetached(CComponent* component)
{
    if (size_t queued = component->QueuedMessageCount())
        AddPending(-static_cast<int32_t>(queued));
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

void DefaultScheduler::ServiceComponents()
{
    if (!IsRunning() || GetPendingCount() <= 0)
        return;
    {
        CriticalSectionLock lock(m_ComponentsLock);
        m_Current = m_Components.begin();
    }
    for (;;) {
        {
            CriticalSectionLock lock(m_ComponentsLock);
            if (m_Current == m_Components.end() || !IsRunning())
                break;
            // A change of the set costs the pass one step, as it does a
            // waiting worker thread.
            if (WakeEventSignalled()) {
                norv::platform::ResetEvent(m_WakeEvent);
                continue;
            }
        }
        ServiceNextComponent();
    }
    CriticalSectionLock lock(m_PendingLock);
    if (m_PendingCount.load(std::memory_order_relaxed) > 0)
        SendServiceMessage();
}

} // namespace lorvat
