// SPDX-License-Identifier: MIT
#include "norv/scheduling/ThreadScheduler.h"

#include "norv/diagnostics/MessageTrace.h"
#include "norv/messaging/ThreadAffinity.h"
#include "norv/object/ObjectFactory.h"

#include <cstdio>

namespace lorvat {

using norv::platform::CriticalSectionLock;

namespace {
// The scheduler whose worker this thread is, if any. The library is loaded
// with its program, so the short form of thread-local access serves.
thread_local const ThreadScheduler* t_Serving __attribute__((tls_model("initial-exec"))) = nullptr;
} // namespace

ThreadScheduler::ThreadScheduler() : m_WorkEvent(norv::platform::CreateEvent(nullptr, false, false, nullptr))
{
}

ThreadScheduler::~ThreadScheduler() noexcept
{
    norv::platform::CloseHandle(m_WorkEvent);
}

// -- the worker thread ------------------------------------------------------------------

void ThreadScheduler::Initialize()
{
    BaseScheduler::Initialize();
    m_Thread = norv::platform::Thread::Start([this] { ThreadSchedulerProc(this); });
    if (m_Thread)
        m_ThreadId = m_Thread->GetId();
    CObjectFactory* factory = GetFactory();
    SetPriority(factory ? factory->GetThreadAffinity() : 0);
}

void ThreadScheduler::ThreadSchedulerProc(ThreadScheduler* scheduler)
{
    scheduler->ServiceLoop();
    // The factory's hold: the last release of a scheduler with no components
    // destroys it here, on its own thread.
    scheduler->ReleaseObject();
}

void ThreadScheduler::ServiceLoop()
{
    CComponent* served = nullptr;
    bool named = false;
    t_Serving = this;
    while (IsRunning()) {
        CComponent* component = NextReadyComponent(served);
        if (!component) {
            WaitForWork();
            continue;
        }
        // Named at its first service, once it knows what it serves: the
        // default scheduler is published only after its thread started.
        if (!named)
            MessageTrace::NameThisThread(this == GetWorkerScheduler() ? std::string("default scheduler")
                                                                        : "ThreadScheduler of " + component->GetName());
        named = true;
        ServeBatch(component);
        // The service may have ended the component; from here on it is only
        // an address, the round-robin position.
        served = component;
    }
    t_Serving = nullptr;
}

// While the component is the only one ready, going back to the ready set
// after each message would pick it again: it goes on with one claim, until
// its queue is empty, another component is ready, it is leaving (detached or
// dying) or the batch is full. The order of service is the round robin's.
// The component's lock is taken once for the batch, and left before the
// scope, whose end may delete the component.
void ThreadScheduler::ServeBatch(CComponent* component)
{
    ServiceScope service(*component);
    CriticalSectionLock handling(HandlingLockOf(component));
    for (int handled = 1;; ++handled) {
        HandleNextMessageOf(component, m_Tally);
        if (handled == kBatch || !component->HasMessages() ||
            m_ReadyCount.load(std::memory_order_relaxed) > 1 || component->GetServiceGuard().IsClosed() ||
            component->GetScheduler() != this)
            return;
    }
}

// Resetting before the second look means a message marked ready after that
// look sets the event again, so no wake-up is lost.
void ThreadScheduler::WaitForWork()
{
    if (SpinForWork())
        return;
    norv::platform::ResetEvent(m_WorkEvent);
    {
        CriticalSectionLock lock(m_ReadyLock);
        if (!m_Ready.empty() || !IsRunning())
            return;
    }
    norv::platform::WaitForSingleObject(m_WorkEvent, norv::platform::INFINITE);
}

bool ThreadScheduler::SpinForWork()
{
    return m_Spin.SpinFor([this] { return m_WorkHint.load(std::memory_order_acquire); });
}

// Round robin in address order over the components with work: the first one
// after the last served, wrapping to the lowest address. A component marked
// with an empty queue (flushed, or its enqueue reported after the message was
// taken) is dropped here, or the worker would spin on it; an enqueue after
// this look marks it again. Entries leave the set before their component's
// memory goes, so looking at the queue and claiming the component under the
// lock is safe; one on its way out turns the claim away and is dropped.
CComponent* ThreadScheduler::NextReadyComponent(CComponent* justServed)
{
    CriticalSectionLock lock(m_ReadyLock);
    auto next = justServed ? m_Ready.upper_bound(justServed) : m_Ready.begin();
    while (!m_Ready.empty()) {
        if (next == m_Ready.end())
            next = m_Ready.begin();
        CComponent* component = *next;
        if (component->HasMessages() && component->GetServiceGuard().TryClaim())
            return component;
        next = m_Ready.erase(next);
        m_ReadyCount.store(m_Ready.size(), std::memory_order_relaxed);
    }
    m_WorkHint.store(false, std::memory_order_relaxed);
    return nullptr;
}

// -- queue traffic ------------------------------------------------------------------------

// A report may come late, from a sender that read this scheduler just before
// the component left it: a component that is no longer ours is not marked,
// or this worker would serve it beside its new scheduler, and after its
// destruction. Detaching clears the component's scheduler before it takes
// the ready lock to forget the component.
void ThreadScheduler::MarkReady(CComponent* component)
{
    {
        CriticalSectionLock lock(m_ReadyLock);
        if (component->GetScheduler() != this)
            return;
        if (m_SpareNodes.empty()) {
            m_Ready.insert(component);
        } else if (!m_Ready.contains(component)) {
            auto node = std::move(m_SpareNodes.back());
            m_SpareNodes.pop_back();
            node.value() = component;
            m_Ready.insert(std::move(node));
        }
        m_ReadyCount.store(m_Ready.size(), std::memory_order_relaxed);
        m_WorkHint.store(true, std::memory_order_release);
    }
    norv::platform::SetEvent(m_WorkEvent);
}

void ThreadScheduler::ForgetReady(CComponent* component)
{
    auto entry = m_Ready.find(component);
    if (entry == m_Ready.end())
        return;
    auto node = m_Ready.extract(entry);
    m_ReadyCount.store(m_Ready.size(), std::memory_order_relaxed);
    if (m_SpareNodes.size() < 64)
        m_SpareNodes.push_back(std::move(node));
}

void ThreadScheduler::ComponentMessageEnqueued(CComponent* component, bool becameNonEmpty)
{
    if (becameNonEmpty)
        MarkReady(component);
}

// Decided under the ready lock with a fresh look at the queue: an enqueue
// racing with this dequeue either finds the component still marked or marks
// it again after this erase. The worker's own dequeues leave the entry: its
// next pick drops a component it finds empty, and an enqueue that comes
// first finds it marked still, so a component that goes empty and busy in
// turn (one end of a ping-pong) costs neither an erase nor an insert.
void ThreadScheduler::ComponentMessageDequeued(CComponent* component, bool becameEmpty)
{
    if (!becameEmpty || t_Serving == this)
        return;
    CriticalSectionLock lock(m_ReadyLock);
    if (!component->HasMessages())
        ForgetReady(component);
}

void ThreadScheduler::OnComponentAttached(CComponent* component)
{
    if (component->HasMessages())
        MarkReady(component);
}

void ThreadScheduler::OnComponentDetached(CComponent* component)
{
    CriticalSectionLock lock(m_ReadyLock);
    ForgetReady(component);
}

// -- control ------------------------------------------------------------------------------

void ThreadScheduler::OnRunningCleared()
{
    norv::platform::SetEvent(m_WorkEvent);
}

// With nothing attached, the worker's release on seeing the flag drop is the
// last one and destroys the scheduler, its wake event and its thread record
// while this call still uses them; a hold of the call's own keeps them until
// the wait is over, and the last release may then fall here.
void ThreadScheduler::StopScheduler()
{
    HoldObject();
    BaseScheduler::StopScheduler();
    norv::platform::SetEvent(m_WakeEvent);
    norv::platform::SetEvent(m_WorkEvent);
    if (m_Thread)
        m_Thread->WaitForEnd(kStopWaitMs);
    ReleaseObject();
}

void ThreadScheduler::SetPriority(short affinity)
{
    if (m_Thread)
        m_Thread->SetPriority(ThreadAffinity::ThreadPriorityOf(affinity));
}

int ThreadScheduler::GetThreadPriority() const
{
    return m_Thread ? m_Thread->GetPriority() : norv::platform::THREAD_PRIORITY_NORMAL;
}

void ThreadScheduler::ServiceComponents()
{
}

void ThreadScheduler::MessageEnqueued()
{
}

void ThreadScheduler::MessageDequeued()
{
}

void ThreadScheduler::log(std::string text)
{
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "**SCHEDULER LOG (Thread Scheduler:%lx) : ", m_ThreadId);
    SystemClockSnapshot(prefix + text);
}

} // namespace lorvat
