// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/platform/CriticalSection.h"
#include "norv/platform/Thread.h"
#include "norv/scheduling/AdaptiveSpin.h"
#include "norv/scheduling/BaseScheduler.h"

#include <set>
#include <string>
#include <vector>

namespace lorvat {

/// A scheduler with a worker thread of its own. The thread sleeps until an
/// attached component's queue receives a message or the scheduler is stopped,
/// then services the components with work one message at a time, round robin
/// in address order. Used for the shared default scheduler (unless a pool of
/// workers is asked for) and for the private scheduler of a component that
/// asks for a thread of its own. Created through its factory only, by name
/// ("ThreadScheduler", type "Scheduler"); the worker thread releases the
/// factory's hold when it ends, so the creator keeps no hold of its own.
///
/// Threads: m_ReadyLock guards the ready set and the spare nodes (m_Ready,
/// m_SpareNodes); it is taken inside m_ComponentsLock when the attached set
/// changes, and never held while a handler runs. The worker claims a
/// component's service guard under it as it picks the component, which is
/// what a detach or destruction waits on. m_Thread and m_ThreadId are written
/// once by Initialize, before the scheduler is published. Producers on any
/// thread mark components ready; only the worker picks, services and waits
/// for work. StopScheduler comes from other threads.
class NORV_EXPORT ThreadScheduler : public BaseScheduler {
public:
    /// Nothing: the worker thread serves, not a pass from outside.
    ///@{
    void ServiceComponents() override;
    void MessageEnqueued() override;
    void MessageDequeued() override;
    ///@}
    /// Stops the worker thread and waits up to 2000 ms for it to end; the
    /// message in hand is finished first. Called on the worker itself (by a
    /// handler) it returns at once, and the loop ends after that handler. With
    /// no component attached the scheduler may be destroyed by this call.
    void StopScheduler() override;
    /// Takes the priority bits of a thread affinity value and sets the worker
    /// thread's priority from them (ThreadAffinity::ThreadPriorityOf).
    void SetPriority(short affinity) override;

    /// Marks the component ready when its queue has just received its first
    /// message, which wakes the worker. Any thread.
    void ComponentMessageEnqueued(CComponent* component, bool becameNonEmpty) override;
    /// Forgets the component once its queue is empty. Any thread.
    void ComponentMessageDequeued(CComponent* component, bool becameEmpty) override;
    /// Only a queue that became non-empty is news to the worker.
    bool HearsEveryEnqueue() const override { return false; }

    /// The worker thread's id; 0 when the thread could not be started.
    unsigned long GetThreadId() const { return m_ThreadId; }
    /// The worker thread's record, for waiting on its end; empty when the
    /// thread could not be started.
    norv::platform::ThreadHandle GetThread() const { return m_Thread; }
    /// The worker thread's priority; normal when there is no thread.
    int GetThreadPriority() const;

protected:
    /// Runs on the worker thread when its end releases the last hold, or on
    /// the thread whose detach or stop released it.
    ~ThreadScheduler() noexcept override;
    /// Sets the running flag, starts the worker thread and gives it the
    /// priority of the factory's thread affinity.
    void Initialize() override;
    /// Passes the line, headed "**SCHEDULER LOG (Thread Scheduler:<thread id
    /// in hex>) : ", to the component's clock snapshot hook.
    void log(std::string text) override;
    /// The worker thread's loop: serves the ready components one message at a
    /// time, round robin, and sleeps while none has work, until the scheduler
    /// stops. Runs on the worker thread only.
    virtual void ServiceLoop();

private:
    template <class T>
    friend class ObjectFactoryClass;

    ThreadScheduler();
    static void ThreadSchedulerProc(ThreadScheduler* scheduler);
    void OnComponentAttached(CComponent* component) NORV_REQUIRES(m_ComponentsLock) override;
    void OnComponentDetached(CComponent* component) NORV_REQUIRES(m_ComponentsLock) override;
    void OnRunningCleared() override;
    CComponent* NextReadyComponent(CComponent* justServed);
    void ServeBatch(CComponent* component);
    void WaitForWork();
    bool SpinForWork();
    void MarkReady(CComponent* component);
    void ForgetReady(CComponent* component) NORV_REQUIRES(m_ReadyLock);

    norv::platform::ThreadHandle m_Thread;
    unsigned long m_ThreadId = 0;

    // Components whose queues hold messages, in service order; guarded by
    // m_ReadyLock (a spinning lock: producers and the worker meet on it for a
    // few instructions per message). The worker sleeps on m_WorkEvent alone, set when a
    // component becomes ready or the scheduler stops, so a message for any
    // component wakes it with no scan over the idle ones. Changes of the set
    // still signal the wake event, but nothing here waits for it: attaching a
    // component to a busy scheduler costs no wake-up.
    norv::platform::CriticalSection m_ReadyLock;
    std::set<CComponent*> m_Ready NORV_GUARDED_BY(m_ReadyLock);
    // Nodes of components that stopped being ready, kept for the next one so
    // that a component going idle and busy again costs no allocation.
    std::vector<std::set<CComponent*>::node_type> m_SpareNodes NORV_GUARDED_BY(m_ReadyLock);
    // m_Ready's size, for the worker's look without the lock.
    std::atomic<size_t> m_ReadyCount{0};
    // Messages the worker handles for one component, alone in the ready
    // set, before it looks at the set again.
    static constexpr int kBatch = 64;
    norv::platform::HANDLE m_WorkEvent;
    // Raised when a component is marked ready, lowered when the worker finds
    // none: what a spinning worker watches instead of the lock.
    std::atomic<bool> m_WorkHint{false};
    // The worker's own: how long it spins before it sleeps.
    AdaptiveSpin m_Spin;
};

} // namespace lorvat
