// SPDX-License-Identifier: MIT
#include "norv/scheduling/BaseScheduler.h"

#include "norv/diagnostics/Debug.h"
#include "norv/errors/Exceptions.h"
#include "norv/platform/Thread.h"

#include <exception>

namespace lorvat {

using norv::platform::CriticalSectionLock;

namespace {

// The handler's message has already been released by HandleNextMessage.
void ReportEscapedException(const std::string& text)
{
    const std::string where = CComponent::TakeEscapedHandling();
    CDebug::OutToDebugWindow("Exception escaped a message handler : " + text + (where.empty() ? "" : " (" + where + ")"));
}

} // namespace

std::atomic<BaseScheduler::AttachHook> BaseScheduler::s_AttachHook{nullptr};

BaseScheduler::BaseScheduler()
    : CComponent("Unspecified"),
      m_WakeEvent(norv::platform::CreateEvent(nullptr, true, true, nullptr))
{
}

BaseScheduler::~BaseScheduler() noexcept
{
    norv::platform::CloseHandle(m_WakeEvent);
    CriticalSectionLock lock(m_ComponentsLock);
    m_Components.clear();
}

void BaseScheduler::Initialize()
{
    m_Running.store(true, std::memory_order_release);
}

// -- the attached set ---------------------------------------------------------------

void BaseScheduler::AttachComponent(CComponent* component)
{
    {
        CriticalSectionLock lock(m_ComponentsLock);
        // Open before it is recorded: a message told to this scheduler may
        // have it claim the component at once.
        component->GetServiceGuard().Open();
        component->m_MessageQueue.ReportEveryEnqueue(HearsEveryEnqueue());
        // Recorded before anything looks at the queue: a message sent from
        // now on is told to this scheduler, one sent before is found in the
        // queue by OnComponentAttached.
        if (!component->PublishScheduler(nullptr, this))
            throw SchedulerException("Attaching component to more than one scheduler");
        m_Components.emplace(component, component->GetQueueActiveEvent());
        HoldObject();
        OnComponentAttached(component);
        norv::platform::SetEvent(m_WakeEvent);
    }
    if (AttachHook hook = s_AttachHook.load(std::memory_order_acquire))
        hook(component);
}

BaseScheduler::AttachHook BaseScheduler::SetAttachHook(AttachHook hook)
{
    return s_AttachHook.exchange(hook, std::memory_order_acq_rel);
}

void BaseScheduler::DetachComponent(CComponent* component)
{
    {
        CriticalSectionLock lock(m_ComponentsLock);
        auto entry = m_Components.find(ComponentEntry(component, component->GetQueueActiveEvent()));
        if (entry == m_Components.end())
            return;
        m_Components.erase(entry);
        // Usually cleared already by the component itself; either way the
        // queue is now ordered against it, so what OnComponentDetached finds
        // in the queue is no longer told to this scheduler.
        component->PublishScheduler(this, nullptr);
        OnComponentDetached(component);
        if (m_Components.empty() && StopsWithItsLastComponent()) {
            // A private scheduler has nothing left to serve: its thread ends.
            // The shared ones stay up for components created later.
            m_Running.store(false, std::memory_order_release);
        }
        norv::platform::SetEvent(m_WakeEvent);
        if (!IsRunning())
            OnRunningCleared();
    }
    ReleaseObject();
}

bool BaseScheduler::IsSharedScheduler() const
{
    const BaseScheduler* self = this;
    return self == GetWorkerScheduler() || self == GetUIScheduler();
}

size_t BaseScheduler::GetComponentCount()
{
    CriticalSectionLock lock(m_ComponentsLock);
    return m_Components.size();
}

void BaseScheduler::GenerateWaitArray()
{
}

// -- servicing --------------------------------------------------------------------------

// The handling's time is the one its component measured (both clock reads
// are the handling's own): reading the clock again around it doubled what
// measuring costs a message.
void BaseScheduler::HandleNextMessageOf(CComponent* component, SchedulerTally& tally)
{
    // Counted on every way out: a handler that throws has handled its message.
    struct CountOnExit {
        SchedulerTally& tally;
        bool taken = true;
        ~CountOnExit()
        {
            const uint64_t ns = HandlingWatch::Timing() ? HandlingWatch::TakeHandlingNs() : 0;
            if (taken)
                tally.Count(ns);
        }
    } count{tally};
    try {
        count.taken = component->HandleNextQueuedMessage();
    } catch (std::exception& e) {
        // A framework error's what() is its one-line text and then what it
        // knows of the object it is about.
        ReportEscapedException(e.what());
    } catch (...) {
        ReportEscapedException("unknown exception");
    }
}

BaseScheduler::Counters BaseScheduler::GetCounters()
{
    return {1, GetComponentCount(), m_Tally.Handled(), m_Tally.BusyNs()};
}

// -- hooks --------------------------------------------------------------------------------

void BaseScheduler::ServiceComponents()
{
}

void BaseScheduler::MessageEnqueued()
{
}

void BaseScheduler::MessageDequeued()
{
}

void BaseScheduler::ComponentMessageEnqueued(CComponent*, bool)
{
    MessageEnqueued();
}

void BaseScheduler::ComponentMessageDequeued(CComponent*, bool)
{
    MessageDequeued();
}

void BaseScheduler::ComponentMessagesFlushed(CComponent*, size_t)
{
}

void BaseScheduler::OnComponentAttached(CComponent*)
{
}

void BaseScheduler::OnComponentDetached(CComponent*)
{
}

void BaseScheduler::StopScheduler()
{
    m_Running.store(false, std::memory_order_release);
}

void BaseScheduler::OnRunningCleared()
{
}

void BaseScheduler::SetPriority(short)
{
}

void BaseScheduler::SendServiceMessage()
{
}

void BaseScheduler::log(std::string)
{
}

} // namespace lorvat
