// SPDX-License-Identifier: MIT
#include "norv/scheduling/PoolScheduler.h"

#include "norv/diagnostics/Debug.h"
#include "norv/diagnostics/MessageTrace.h"
#include "norv/scheduling/AdaptiveSpin.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace lorvat {

using norv::platform::CriticalSectionLock;

namespace {

// A component's run state in the pool (CComponent::SchedulingState).
constexpr uint32_t kIdle = 0;
constexpr uint32_t kQueued = 1;
constexpr uint32_t kRunning = 2;
// Running, and a message arrived meanwhile into the queue it had emptied.
constexpr uint32_t kRunningNotified = 3;
// Detached or being destroyed: nothing may put it into a run queue again.
constexpr uint32_t kLeaving = 4;

// Messages a worker handles for one component before it lets the others in
// its run queue have their turn.
constexpr int kBatch = 64;

thread_local void* t_CurrentWorker = nullptr;

} // namespace

struct PoolScheduler::Worker {
    Worker(PoolScheduler* owner, size_t number) : pool(owner), index(number) {}

    PoolScheduler* pool;
    size_t index;
    std::mutex lock;
    // Guarded by lock; a component leaves it only claimed, or on its way out.
    std::deque<CComponent*> runQueue;
    // runQueue's length, for a look without the lock.
    std::atomic<size_t> queued{0};
    std::atomic<bool> sleeping{false};
    std::atomic<uint32_t> wakeSeq{0};
    AdaptiveSpin spin;
    norv::platform::ThreadHandle thread;
    SchedulerTally tally;
};

PoolScheduler::PoolScheduler() = default;

PoolScheduler::~PoolScheduler() noexcept = default;

// The workers are made once, when the pool starts, and live as long as it.
BaseScheduler::Counters PoolScheduler::GetCounters()
{
    Counters counters{GetWorkerCount(), GetComponentCount(), 0, 0};
    for (size_t i = 0; i < counters.threads; ++i) {
        counters.handled += m_Workers[i]->tally.Handled();
        counters.busyNs += m_Workers[i]->tally.BusyNs();
    }
    return counters;
}

// -- workers ------------------------------------------------------------------------------

size_t PoolScheduler::Start(size_t workers)
{
    CriticalSectionLock lock(m_ComponentsLock);
    if (m_Started.exchange(true, std::memory_order_acq_rel))
        return GetWorkerCount();
    if (workers == 0)
        workers = std::max(1u, std::thread::hardware_concurrency());
    for (size_t i = 0; i < workers; ++i)
        m_Workers.push_back(std::make_unique<Worker>(this, i));
    m_LiveWorkers.store(workers, std::memory_order_release);
    m_WorkerCount.store(workers, std::memory_order_release);
    size_t started = 0;
    for (auto& worker : m_Workers) {
        Worker* self = worker.get();
        self->thread = norv::platform::Thread::Start([this, self] {
            WorkerLoop(*self);
            WorkerEnded();
        });
        if (self->thread)
            ++started;
        else
            WorkerEnded();
    }
    if (started < workers)
        CDebug::OutToDebugWindow("PoolScheduler : started " + std::to_string(started) + " of " +
                                 std::to_string(workers) + " worker threads");
    return started;
}

void PoolScheduler::WorkerLoop(Worker& worker)
{
    t_CurrentWorker = &worker;
    bool named = false;
    while (IsRunning()) {
        if (CComponent* component = TakeWork(worker)) {
            // Named at its first work: a pool that becomes the default
            // scheduler is published only after its workers started.
            if (!named)
                MessageTrace::NameThisThread((this == GetDefaultScheduler() ? std::string("default scheduler") : GetName()) +
                                             " worker " + std::to_string(worker.index));
            named = true;
            Run(worker, component);
            continue;
        }
        if (!SpinForWork(worker))
            Sleep(worker);
    }
    t_CurrentWorker = nullptr;
}

// The creation hold belongs to the workers together; the last to end gives
// it back, which may destroy the pool here.
void PoolScheduler::WorkerEnded()
{
    if (m_LiveWorkers.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
        !m_CreationHoldReturned.exchange(true, std::memory_order_acq_rel))
        ReleaseObject();
}

PoolScheduler::Worker* PoolScheduler::CurrentWorker() const
{
    auto* worker = static_cast<Worker*>(t_CurrentWorker);
    return worker && worker->pool == this ? worker : nullptr;
}

// -- finding work -------------------------------------------------------------------------

CComponent* PoolScheduler::TakeWork(Worker& worker)
{
    if (CComponent* component = TakeFrom(worker))
        return component;
    return Steal(worker);
}

// A component leaves a run queue claimed, under the queue's lock, which its
// detach takes too: a component on its way out turns the claim away and is
// dropped here, and one claimed is waited for.
CComponent* PoolScheduler::TakeFrom(Worker& worker)
{
    if (worker.queued.load(std::memory_order_acquire) == 0)
        return nullptr;
    std::lock_guard lock(worker.lock);
    while (!worker.runQueue.empty()) {
        CComponent* component = worker.runQueue.front();
        worker.runQueue.pop_front();
        worker.queued.store(worker.runQueue.size(), std::memory_order_seq_cst);
        if (component->GetServiceGuard().TryClaim())
            return component;
    }
    return nullptr;
}

CComponent* PoolScheduler::Steal(Worker& thief)
{
    const size_t count = m_Workers.size();
    for (size_t i = 1; i < count; ++i)
        if (CComponent* component = TakeFrom(*m_Workers[(thief.index + i) % count]))
            return component;
    return nullptr;
}

bool PoolScheduler::SpinForWork(Worker& worker)
{
    return worker.spin.SpinFor([this] {
        for (auto& other : m_Workers)
            if (other->queued.load(std::memory_order_relaxed) != 0)
                return true;
        return !IsRunning();
    });
}

// The sleeping flag is raised before the last look for work, and a pusher
// looks at the flag after its push: one of the two sees the other.
void PoolScheduler::Sleep(Worker& worker)
{
    const uint32_t seen = worker.wakeSeq.load(std::memory_order_acquire);
    worker.sleeping.store(true, std::memory_order_seq_cst);
    bool work = !IsRunning();
    for (auto& other : m_Workers)
        work = work || other->queued.load(std::memory_order_seq_cst) != 0;
    if (!work)
        worker.wakeSeq.wait(seen, std::memory_order_acquire);
    worker.sleeping.store(false, std::memory_order_relaxed);
}

void PoolScheduler::Wake(Worker& worker)
{
    worker.wakeSeq.fetch_add(1, std::memory_order_release);
    worker.wakeSeq.notify_one();
}

void PoolScheduler::WakeOneSleeper(const Worker* except)
{
    for (auto& worker : m_Workers) {
        if (worker.get() != except && worker->sleeping.load(std::memory_order_seq_cst)) {
            Wake(*worker);
            return;
        }
    }
}

// -- running a component ------------------------------------------------------------------

// The claim keeps the component until the scope ends, even when a handler
// releases its last hold. A handler that detaches its own component (and
// perhaps attaches it elsewhere) ends the batch: the run state is no longer
// this pool's to change.
void PoolScheduler::Run(Worker& worker, CComponent* component)
{
    ServiceScope service(*component);
    std::atomic<uint32_t>& state = component->SchedulingState();
    uint32_t queued = kQueued;
    if (!state.compare_exchange_strong(queued, kRunning, std::memory_order_acq_rel))
        return; // it is leaving
    {
        // Taken once for the batch: each handling takes it again without a
        // locked operation.
        CriticalSectionLock handling(HandlingLockOf(component));
        for (int handled = 0; handled < kBatch && component->HasMessages() && StillOurs(component); ++handled)
            HandleNextMessageOf(component, worker.tally);
    }
    if (StillOurs(component))
        Finish(worker, component);
}

bool PoolScheduler::StillOurs(CComponent* component) const
{
    return component->GetScheduler() == this &&
           component->SchedulingState().load(std::memory_order_acquire) != kLeaving;
}

// Back into this worker's run queue when messages wait (or arrived while it
// ran), else idle. The state changes under the queue's lock, together with
// the move from the worker's hands into the queue.
void PoolScheduler::Finish(Worker& worker, CComponent* component)
{
    std::atomic<uint32_t>& state = component->SchedulingState();
    uint32_t running = kRunning;
    if (!component->HasMessages() && state.compare_exchange_strong(running, kIdle, std::memory_order_acq_rel))
        return;
    size_t backlog = 0;
    {
        std::lock_guard lock(worker.lock);
        uint32_t current = state.load(std::memory_order_acquire);
        while ((current == kRunning || current == kRunningNotified) &&
               !state.compare_exchange_weak(current, kQueued, std::memory_order_acq_rel)) {
        }
        if (current == kRunning || current == kRunningNotified) {
            worker.runQueue.push_back(component);
            backlog = worker.runQueue.size();
            worker.queued.store(backlog, std::memory_order_seq_cst);
        }
    }
    if (backlog > 1)
        WakeOneSleeper(&worker);
}

// -- queue traffic ------------------------------------------------------------------------

void PoolScheduler::ComponentMessageEnqueued(CComponent* component, bool becameNonEmpty)
{
    if (!becameNonEmpty)
        return;
    std::atomic<uint32_t>& state = component->SchedulingState();
    uint32_t current = state.load(std::memory_order_acquire);
    while (current == kRunning) {
        if (state.compare_exchange_weak(current, kRunningNotified, std::memory_order_acq_rel))
            return;
    }
    if (current == kIdle)
        Schedule(component);
}

// A component woken from one of this pool's workers joins that worker's
// queue: components that talk to each other stay together. From elsewhere
// it goes to a sleeping worker if there is one, else to the next in turn.
void PoolScheduler::Schedule(CComponent* component)
{
    const size_t count = GetWorkerCount();
    if (count == 0)
        return;
    Worker* target = CurrentWorker();
    if (!target) {
        const size_t first = m_NextWorker.fetch_add(1, std::memory_order_relaxed);
        target = m_Workers[first % count].get();
        for (size_t i = 0; i < count; ++i) {
            Worker* candidate = m_Workers[(first + i) % count].get();
            if (candidate->sleeping.load(std::memory_order_relaxed)) {
                target = candidate;
                break;
            }
        }
    }
    PushTo(*target, component);
}

// The idle-to-queued change is made under the target queue's lock, so a
// component that starts leaving meanwhile is either refused here or found in
// the queue.
void PoolScheduler::PushTo(Worker& worker, CComponent* component)
{
    size_t backlog = 0;
    {
        std::lock_guard lock(worker.lock);
        uint32_t idle = kIdle;
        if (!component->SchedulingState().compare_exchange_strong(idle, kQueued, std::memory_order_acq_rel)) {
            // Lost to a worker that took it back in or to a leave; either way
            // it is taken care of. A race with a run that just ended:
            if (idle == kRunning &&
                component->SchedulingState().compare_exchange_strong(idle, kRunningNotified,
                                                                     std::memory_order_acq_rel))
                return;
            return;
        }
        worker.runQueue.push_back(component);
        backlog = worker.runQueue.size();
        worker.queued.store(backlog, std::memory_order_seq_cst);
    }
    if (worker.sleeping.load(std::memory_order_seq_cst))
        Wake(worker);
    else if (backlog > 1)
        WakeOneSleeper(&worker);
}

// -- the attached set and leaving ---------------------------------------------------------

void PoolScheduler::OnComponentAttached(CComponent* component)
{
    if (!m_Started.load(std::memory_order_acquire))
        Start(0);
    component->SchedulingState().store(kIdle, std::memory_order_release);
    if (component->HasMessages())
        Schedule(component);
}

void PoolScheduler::OnComponentDetached(CComponent* component)
{
    if (component->SchedulingState().exchange(kLeaving, std::memory_order_acq_rel) == kQueued)
        TakeOutOfRunQueues(component);
}

void PoolScheduler::TakeOutOfRunQueues(CComponent* component)
{
    for (auto& worker : m_Workers) {
        std::lock_guard lock(worker->lock);
        auto& queue = worker->runQueue;
        queue.erase(std::remove(queue.begin(), queue.end(), component), queue.end());
        worker->queued.store(queue.size(), std::memory_order_seq_cst);
    }
}

// -- control ------------------------------------------------------------------------------

void PoolScheduler::OnRunningCleared()
{
    for (auto& worker : m_Workers)
        Wake(*worker);
}

// A hold of the call's own keeps the pool while the last worker's end may
// give back the creation hold.
void PoolScheduler::StopScheduler()
{
    HoldObject();
    BaseScheduler::StopScheduler();
    if (!m_Started.exchange(true, std::memory_order_acq_rel)) {
        if (!m_CreationHoldReturned.exchange(true, std::memory_order_acq_rel))
            ReleaseObject();
    } else {
        OnRunningCleared();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
        for (auto& worker : m_Workers) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (worker->thread)
                worker->thread->WaitForEnd(static_cast<unsigned long>(std::max<long long>(0, left.count())));
        }
    }
    ReleaseObject();
}

} // namespace lorvat
