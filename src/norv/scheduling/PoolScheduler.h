// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/platform/Thread.h"
#include "norv/scheduling/BaseScheduler.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace lorvat {

/// A scheduler whose worker threads share the ready components: each worker
/// has a run queue of its own, takes from it first and steals from the others
/// only when it has nothing. A component is in at most one run queue, or run
/// by one worker, at a time, so it still handles one message at a time and in
/// its queue's order, whichever thread runs it. A component woken by a
/// message sent from one of the pool's workers joins that worker's queue, so
/// components that talk to each other stay on one core; an idle worker spins
/// briefly, then sleeps until it is given work.
///
/// Created by name ("PoolScheduler", type "Scheduler"); the workers start with
/// the first component attached (one per hardware thread) or at Start. The
/// application makes one its default scheduler when it is asked for worker
/// threads other than 1 (CAppComponent::SetWorkerThreads). A pool runs until
/// StopScheduler (the application stops every scheduler at shutdown), not
/// only while components are attached, so that components may come and go.
/// As with a thread scheduler, the creation hold belongs to the workers: the
/// last one to end gives it back, and the pool goes once its components have
/// left too.
///
/// Threads: attach, detach and the queue notifications come from any thread.
/// Each run queue is guarded by its worker's lock; a component leaves a run
/// queue only claimed (its service guard), under that lock, which is what a
/// detach or destruction waits on.
class NORV_EXPORT PoolScheduler : public BaseScheduler {
public:
    /// Starts the workers (0: one per hardware thread). Only the first start,
    /// or the first attach, counts. Returns the number of workers running;
    /// a later call returns the number of workers the first one made.
    /// Workers whose threads cannot be started are reported on the debug
    /// output.
    size_t Start(size_t workers);
    /// One thread per worker; what every worker has handled, added up.
    Counters GetCounters() override;
    /// The number of workers made by the start; 0 before it. Any thread.
    size_t GetWorkerCount() const { return m_WorkerCount.load(std::memory_order_acquire); }

    /// Stops the workers and waits up to 2000 ms in all for them to end. A
    /// pool stopped before it started never starts. The pool may be destroyed
    /// by this call.
    void StopScheduler() override;

    /// Hands a component whose queue has just received its first message to
    /// a worker: the sending worker's own run queue when one of the pool's
    /// workers sent it, else a sleeping worker's or the next in turn. Any
    /// thread.
    void ComponentMessageEnqueued(CComponent* component, bool becameNonEmpty) override;
    /// Only a queue that became non-empty is news to the pool.
    bool HearsEveryEnqueue() const override { return false; }

    /// For tests only (a test seam; the framework sets none): called on a
    /// worker where a run has found its component's queue empty and is about
    /// to mark it idle, the moment a message that arrives must not be lost
    /// in. Null (the default) for none; set it only while no pool runs.
    static void (*s_BeforeIdle)(CComponent& component);

protected:
    /// Runs when the last hold goes: the workers' and the components'.
    ~PoolScheduler() noexcept override;

private:
    template <class T>
    friend class ObjectFactoryClass;
    struct Worker;

    PoolScheduler();
    bool StopsWithItsLastComponent() const override { return false; }
    void OnComponentAttached(CComponent* component) override;
    void OnComponentDetached(CComponent* component) override;
    void OnRunningCleared() override;

    void WorkerLoop(Worker& worker);
    void WorkerEnded();
    CComponent* TakeWork(Worker& worker);
    CComponent* TakeFrom(Worker& worker);
    bool StillOurs(CComponent* component) const;
    CComponent* Steal(Worker& thief);
    bool SpinForWork(Worker& worker);
    void Sleep(Worker& worker);
    void Run(Worker& worker, CComponent* component);
    void Finish(Worker& worker, CComponent* component);
    void Schedule(CComponent* component);
    void PushTo(Worker& worker, CComponent* component);
    void Wake(Worker& worker);
    void WakeOneSleeper(const Worker* except);
    void TakeOutOfRunQueues(CComponent* component);
    Worker* CurrentWorker() const;

    std::vector<std::unique_ptr<Worker>> m_Workers;
    std::atomic<size_t> m_WorkerCount{0};
    std::atomic<size_t> m_LiveWorkers{0};
    std::atomic<size_t> m_NextWorker{0};
    std::atomic<bool> m_Started{false};
    std::atomic<bool> m_CreationHoldReturned{false};
};

} // namespace lorvat
