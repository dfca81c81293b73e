// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/platform/CriticalSection.h"
#include "norv/platform/Thread.h"
#include "norv/scheduling/BaseScheduler.h"

#include <condition_variable>
#include <set>
#include <string>
#include <vector>

namespace lorvat {

// A scheduler with a worker thread of its own. The thread sleeps until an
// attached component's queue receives a message or the scheduler is stopped,
// then services the components with work one message at a time, round robin
// in address order. Used for the shared default scheduler and for the
// private scheduler of a component that asks for a thread of its own.
// Created through its factory only; the worker thread releases the factory's
// hold when it ends.
//
// Threads: m_ReadyLock guards the ready set, the spare nodes, the component
// in service and the count of destructors waiting for it (m_Ready,
// m_SpareNodes, m_InService, m_LeavingWaiters); it is taken inside
// m_ComponentsLock when the attached set changes, and never held while a
// handler runs. m_Thread and m_ThreadId are written once by Initialize,
// before the scheduler is published. Producers on any thread mark components
// ready; only the worker picks, services and waits for work. StopScheduler
// and ComponentLeaving come from other threads; ComponentLeaving on the
// worker itself (a handler destroying a component) returns at once.
class NORV_EXPORT ThreadScheduler : public BaseScheduler {
public:
    void ServiceComponents() override;
    void MessageEnqueued() override;
    void MessageDequeued() override;
    // Stops the worker thread and waits up to 2000 ms for it to end.
    void StopScheduler() override;
    // Takes the priority bits of a thread affinity value.
    void SetPriority(short affinity) override;

    void ComponentMessageEnqueued(CComponent* component, bool becameNonEmpty) override;
    void ComponentMessageDequeued(CComponent* component, bool becameEmpty) override;
    void ComponentLeaving(CComponent* component) override;

    unsigned long GetThreadId() const { return m_ThreadId; }
    // The worker thread's record, for waiting on its end.
    norv::platform::ThreadHandle GetThread() const { return m_Thread; }
    int GetThreadPriority() const;

protected:
    ~ThreadScheduler() noexcept override;
    void Initialize() override;
    void EnsureValidCurrent() override;
    void log(std::string text) override;
    virtual void ServiceLoop();

private:
    template <class T>
    friend class ObjectFactoryClass;

    ThreadScheduler();
    static void ThreadSchedulerProc(ThreadScheduler* scheduler);
    void OnComponentAttached(CComponent* component) override;
    void OnComponentDetached(CComponent* component) override;
    void OnRunningCleared() override;
    CComponent* NextReadyComponent(CComponent* justServed);
    void CloseService();
    void WaitForWork();
    bool SpinForWork();
    void MarkReady(CComponent* component);
    void ForgetReady(CComponent* component);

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
    std::set<CComponent*> m_Ready;
    // Nodes of components that stopped being ready, kept for the next one so
    // that a component going idle and busy again costs no allocation.
    std::vector<std::set<CComponent*>::node_type> m_SpareNodes;
    // The component the worker has picked and not finished with; a component
    // destroyed on another thread waits for it to be cleared, so the worker
    // never calls into freed memory.
    CComponent* m_InService = nullptr;
    std::condition_variable_any m_ServiceDone;
    int m_LeavingWaiters = 0;
    norv::platform::HANDLE m_WorkEvent;
    // Raised when a component is marked ready, lowered when the worker finds
    // none: what a spinning worker watches instead of the lock.
    std::atomic<bool> m_WorkHint{false};
    // The worker's own: how long it spins before it sleeps.
    static constexpr int kMinSpins = 64;
    static constexpr int kMaxSpins = 16384;
    int m_SpinLimit = kMinSpins;
};

} // namespace lorvat
