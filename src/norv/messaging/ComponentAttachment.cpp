// SPDX-License-Identifier: MIT
// The members of CComponent that call into its scheduler: which scheduler a
// new component goes to, the explicit attach and detach operations, and
// leaving the scheduler at destruction. They speak to the scheduler through
// its SchedulerPort only; the scheduler classes sit above messaging.
#include "norv/messaging/Component.h"

#include "norv/errors/Exceptions.h"
#include "norv/messaging/ThreadAffinity.h"
#include "norv/object/ObjectFactory.h"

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

// A sender counts its message and then reads the scheduler field; the
// scheduler, once this returns, looks at the count. Both pairs are
// sequentially consistent, so a sender that still read the old value has
// counted its message before the scheduler looks, and the scheduler finds it.
bool CComponent::PublishScheduler(SchedulerPort* expected, SchedulerPort* scheduler)
{
    return m_Scheduler.compare_exchange_strong(expected, scheduler, std::memory_order_seq_cst);
}

// Of two detaches at once only one gets the scheduler: the other must not
// call a private scheduler that the first may have let go of. The scheduler
// is told last, once nothing reports to it or services the component any
// more, so its hold (and with it a private scheduler) may go at once.
void CComponent::LeaveScheduler()
{
    SchedulerPort* scheduler = m_Scheduler.exchange(nullptr, std::memory_order_seq_cst);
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
        AttachToShared(s_DefaultScheduler.load(std::memory_order_acquire));
        break;
    case ThreadAffinity::CreatorsScheduler:
        AttachCreatorsScheduler();
        break;
    case ThreadAffinity::UIScheduler:
        AttachToShared(s_UIScheduler.load(std::memory_order_acquire));
        break;
    default:
        break;
    }
}

// A shared scheduler that does not exist yet attaches nothing: objects made
// before start-up live without one.
void CComponent::AttachToShared(SchedulerPort* scheduler)
{
    if (scheduler)
        AttachScheduler(scheduler);
}

void CComponent::CheckAttachScheduler()
{
    if (HasScheduler())
        ThrowAlreadyAttached();
}

// The scheduler records itself in the component while it holds its own
// lock, before it looks at the queue.
void CComponent::AttachScheduler(SchedulerPort* scheduler)
{
    CheckAttachScheduler();
    scheduler->AttachComponent(this);
}

void CComponent::AttachDefaultScheduler()
{
    AttachToShared(s_DefaultScheduler.load(std::memory_order_acquire));
}

void CComponent::AttachUIScheduler()
{
    AttachToShared(s_UIScheduler.load(std::memory_order_acquire));
}

// A creator without a scheduler leaves the component without one too.
void CComponent::AttachCreatorsScheduler()
{
    CComponent* creator = GetCreator();
    if (!creator)
        ThrowNoCreator();
    CheckAttachScheduler();
    if (SchedulerPort* scheduler = creator->m_Scheduler.load(std::memory_order_seq_cst))
        AttachScheduler(scheduler);
}

void CComponent::CreateNewScheduler(short priority)
{
    CheckAttachScheduler();
    auto* scheduler = dynamic_cast<SchedulerPort*>(CreateObject("ThreadScheduler"));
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
    if (SchedulerPort* scheduler = m_Scheduler.load(std::memory_order_seq_cst))
        scheduler->SetPriority(priority);
}

} // namespace lorvat
