// SPDX-License-Identifier: MIT
// The members of CComponent (declared in messaging/Component.h) that call
// into its scheduler: which scheduler a new component goes to, the explicit
// attach and detach operations, and leaving the scheduler at destruction.
// They stand here, apart from messaging/Component.cpp, because they need the
// scheduler classes, and messaging sits below scheduling.
#include "norv/errors/Exceptions.h"
#include "norv/messaging/Component.h"
#include "norv/object/ObjectFactory.h"
#include "norv/scheduling/BaseScheduler.h"
#include "norv/scheduling/ThreadAffinity.h"

namespace lorvat {

namespace {

[[noreturn]] void ThrowAlreadyAttached()
{
    throw SchedulerException("Attaching component to more than one scheduler");
}

[[noreturn]] void ThrowNoCreator()
{
    throw SchedulerException("No creator exists in AttachCreatorsScheduler");
}

} // namespace

QueueObserver* CComponent::GetQueueObserver() const
{
    return GetScheduler();
}

void CComponent::WaitUntilNotServiced()
{
    if (BaseScheduler* scheduler = GetScheduler())
        scheduler->ComponentLeaving(this);
}

// Called by the destructor under the component lock.
void CComponent::LeaveScheduler()
{
    if (BaseScheduler* scheduler = GetScheduler()) {
        m_Scheduler.store(nullptr, std::memory_order_release);
        scheduler->DetachComponent(this);
    }
}

void CComponent::AttachAccordingToAffinity(CObjectFactory* factory)
{
    const short affinity = factory ? factory->GetThreadAffinity() : ThreadAffinity::DefaultScheduler;
    switch (ThreadAffinity::KindOf(affinity)) {
    case ThreadAffinity::OwnThread:
        CreateNewScheduler(affinity);
        break;
    case ThreadAffinity::DefaultScheduler:
        AttachToShared(GetDefaultScheduler());
        break;
    case ThreadAffinity::CreatorsScheduler:
        AttachCreatorsScheduler();
        break;
    case ThreadAffinity::UIScheduler:
        AttachToShared(GetUIScheduler());
        break;
    default:
        break;
    }
}

// A shared scheduler that does not exist yet attaches nothing: objects made
// before start-up live without one.
void CComponent::AttachToShared(BaseScheduler* scheduler)
{
    if (scheduler)
        AttachScheduler(scheduler);
}

void CComponent::CheckAttachScheduler()
{
    if (GetScheduler())
        ThrowAlreadyAttached();
}

void CComponent::AttachScheduler(BaseScheduler* scheduler)
{
    CheckAttachScheduler();
    scheduler->AttachComponent(this);
    m_Scheduler.store(scheduler, std::memory_order_release);
}

void CComponent::AttachDefaultScheduler()
{
    AttachToShared(GetDefaultScheduler());
}

void CComponent::AttachUIScheduler()
{
    AttachToShared(GetUIScheduler());
}

// A creator without a scheduler leaves the component without one too.
void CComponent::AttachCreatorsScheduler()
{
    CComponent* creator = GetCreator();
    if (!creator)
        ThrowNoCreator();
    CheckAttachScheduler();
    if (BaseScheduler* scheduler = creator->GetScheduler())
        AttachScheduler(scheduler);
}

void CComponent::CreateNewScheduler(short priority)
{
    CheckAttachScheduler();
    auto* scheduler = dynamic_cast<BaseScheduler*>(CreateObject("ThreadScheduler"));
    if (!scheduler)
        throw SchedulerException("No scheduler could be created for this component");
    scheduler->SetPriority(priority);
    // Checked again: the creation may have attached this component meanwhile.
    AttachScheduler(scheduler);
}

void CComponent::DetachScheduler()
{
    BaseScheduler* scheduler = m_Scheduler.exchange(nullptr, std::memory_order_acq_rel);
    if (scheduler)
        scheduler->DetachComponent(this);
}

void CComponent::SetSchedulerPriority(short priority)
{
    if (BaseScheduler* scheduler = GetScheduler())
        scheduler->SetPriority(priority);
}

} // namespace lorvat
