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

// A sender counts its message and then reads the scheduler field; the
// scheduler, once this returns, looks at the count. Both pairs are
// sequentially consistent, so a sender that still read the old value has
// counted its message before the scheduler looks, and the scheduler finds it.
bool CComponent::PublishScheduler(BaseScheduler* expected, BaseScheduler* scheduler)
{
    return m_Scheduler.compare_exchange_strong(expected, scheduler, std::memory_order_seq_cst);
}

// Of two detaches at once only one gets the scheduler: the other must not
// call a private scheduler that the first may have let go of. The scheduler
// is told last, once nothing reports to it or services the component any
// more, so its hold (and with it a private scheduler) may go at once.
void CComponent::LeaveScheduler()
{
    BaseScheduler* scheduler = m_Scheduler.exchange(nullptr, std::memory_order_seq_cst);
    if (!scheduler)
        return;
    m_MessageQueue.WaitForReports();
    m_ServiceGuard.Close();
    scheduler->DetachComponent(this);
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

// The scheduler records itself in the component while it holds its own
// lock, before it looks at the queue.
void CComponent::AttachScheduler(BaseScheduler* scheduler)
{
    CheckAttachScheduler();
    scheduler->AttachComponent(this);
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
    LeaveScheduler();
}

void CComponent::SetSchedulerPriority(short priority)
{
    if (BaseScheduler* scheduler = GetScheduler())
        scheduler->SetPriority(priority);
}

} // namespace lorvat
