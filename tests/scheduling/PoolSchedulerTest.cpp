// SPDX-License-Identifier: MIT
#include "SchedulerFixture.h"

#include "norv/scheduling/PoolScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace lorvat::test {
namespace {

using namespace std::chrono_literals;

// A message from one sender with its place in that sender's sequence.
class SequencedMessage : public CMessage {
public:
    SequencedMessage(int sender, int sequence) : m_SenderIndex(sender), m_Sequence(sequence) {}
    int m_SenderIndex;
    int m_Sequence;
};

// Counts what it handles, checks each sender's order, and notes every thread
// it ran on and whether two ever ran it at once.
class CountingComponent : public CComponent {
public:
    explicit CountingComponent(int senders) : CComponent("Counting"), m_NextFrom(static_cast<size_t>(senders), 0) {}
    CMessage* MessageReceiver(CMessage* message) override
    {
        if (auto* sequenced = dynamic_cast<SequencedMessage*>(message)) {
            if (m_Inside.fetch_add(1) != 0)
                m_Overlaps.fetch_add(1);
            int& next = m_NextFrom[static_cast<size_t>(sequenced->m_SenderIndex)];
            if (sequenced->m_Sequence != next)
                m_OutOfOrder.fetch_add(1);
            next = sequenced->m_Sequence + 1;
            {
                std::lock_guard lock(m_ThreadsLock);
                m_Threads.insert(std::this_thread::get_id());
            }
            m_Handled.fetch_add(1);
            m_Inside.fetch_sub(1);
            return nullptr;
        }
        return CComponent::MessageReceiver(message);
    }
    size_t ThreadsSeen()
    {
        std::lock_guard lock(m_ThreadsLock);
        return m_Threads.size();
    }

    std::atomic<int> m_Handled{0};
    std::atomic<int> m_Overlaps{0};
    std::atomic<int> m_OutOfOrder{0};

private:
    std::atomic<int> m_Inside{0};
    std::vector<int> m_NextFrom;
    std::mutex m_ThreadsLock;
    std::set<std::thread::id> m_Threads;
};

// Holds its handler on a latch shared by several such components.
class BarrierComponent : public CComponent {
public:
    explicit BarrierComponent(std::latch& all) : CComponent("Barrier"), m_All(all) {}
    CMessage* MessageReceiver(CMessage* message) override
    {
        if (message->GetName() == "Meet") {
            m_All.arrive_and_wait();
            m_Met = true;
            return nullptr;
        }
        return CComponent::MessageReceiver(message);
    }
    std::atomic<bool> m_Met{false};

private:
    std::latch& m_All;
};

class PoolSchedulerTest : public SchedulerFixture {
protected:
    PoolScheduler* NewPool(size_t workers)
    {
        auto* pool = Create<PoolScheduler>("PoolScheduler");
        EXPECT_NE(pool, nullptr);
        pool->SetName("Pool");
        EXPECT_EQ(pool->Start(workers), workers);
        return pool;
    }
    static void Send(CComponent* target, const char* name)
    {
        auto* message = new CMessage(name);
        message->HoldObject();
        target->EnqueueMessage(message);
    }
};

// Sixteen senders, components of one pool: every message is handled once,
// each sender's order is kept, and no component ever runs on two threads at
// once, although the pool runs them on several.
TEST_F(PoolSchedulerTest, EachComponentRunsOnOneThreadAtATimeInSenderOrder)
{
    constexpr int kSenders = 16;
    constexpr int kComponents = 8;
    constexpr int kEach = 2000;
    PoolScheduler* pool = NewPool(4);
    std::vector<std::unique_ptr<CountingComponent>> components;
    for (int i = 0; i < kComponents; ++i) {
        components.push_back(std::make_unique<CountingComponent>(kSenders));
        components.back()->AttachScheduler(pool);
    }
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i) {
                for (auto& component : components) {
                    auto* message = new SequencedMessage(s, i);
                    message->HoldObject();
                    component->EnqueueMessage(message);
                }
            }
        });
    for (auto& sender : senders)
        sender.join();
    size_t threads = 0;
    for (auto& component : components) {
        EXPECT_TRUE(EventMessage::QueueBehindAndWait(component.get(), 30000));
        EXPECT_EQ(component->m_Handled, kSenders * kEach);
        EXPECT_EQ(component->m_Overlaps, 0);
        EXPECT_EQ(component->m_OutOfOrder, 0);
        threads = std::max(threads, component->ThreadsSeen());
    }
    components.clear();
    pool->StopScheduler();
    SUCCEED() << "most threads one component ran on: " << threads;
}

// Four components held on one latch can only all pass it if four workers run
// them at the same time.
TEST_F(PoolSchedulerTest, ComponentsRunInParallelOnTheWorkers)
{
    constexpr int kWorkers = 4;
    PoolScheduler* pool = NewPool(kWorkers);
    std::latch all(kWorkers);
    std::vector<std::unique_ptr<BarrierComponent>> components;
    for (int i = 0; i < kWorkers; ++i) {
        components.push_back(std::make_unique<BarrierComponent>(all));
        components.back()->AttachScheduler(pool);
        Send(components.back().get(), "Meet");
    }
    for (auto& component : components)
        EXPECT_TRUE(EventMessage::QueueBehindAndWait(component.get(), 10000));
    for (auto& component : components)
        EXPECT_TRUE(component->m_Met);
    components.clear();
    pool->StopScheduler();
}

// A component whose last hold is released on another thread while a worker
// runs its handler waits, before any destructor runs, until the worker is
// done with it: after the handler the worker still looks at the component's
// queue and state. The component lives in storage of the test's own, spoilt
// as soon as it is destroyed, so a worker still using it would trip over the
// spoilt bytes.
TEST_F(PoolSchedulerTest, DestroyingAComponentWaitsUntilTheWorkerHasLetGo)
{
    class Holding : public CComponent {
    public:
        Holding(std::latch& in, std::latch& out) : CComponent("Holding"), m_In(in), m_Out(out) {}
        // The storage is the test's.
        static void operator delete(void*) {}
        CMessage* MessageReceiver(CMessage* message) override
        {
            if (message->GetName() != "Hold")
                return CComponent::MessageReceiver(message);
            m_In.count_down();
            m_Out.wait();
            return nullptr;
        }

    private:
        std::latch& m_In;
        std::latch& m_Out;
    };
    PoolScheduler* pool = NewPool(2);
    pool->HoldObject(); // kept past StopScheduler for the checks below
    std::latch entered(1);
    std::latch release(1);
    alignas(Holding) static unsigned char storage[sizeof(Holding)];
    auto* component = new (storage) Holding(entered, release);
    component->HoldObject();
    component->AttachScheduler(pool);
    // The held message is slow to go, and messages wait behind it: the worker
    // comes back to the component well after its handler has returned.
    class SlowToGo : public CMessage {
    public:
        SlowToGo() : CMessage("Hold") {}
        ~SlowToGo() noexcept override { std::this_thread::sleep_for(50ms); }
    };
    auto* held = new SlowToGo();
    held->HoldObject();
    component->EnqueueMessage(held);
    for (int i = 0; i < 100; ++i)
        Send(component, "After");
    entered.wait();
    std::thread destroyer([&] {
        component->ReleaseObject();
        std::memset(storage, 0xA5, sizeof storage);
    });
    release.count_down();
    destroyer.join();
    std::this_thread::sleep_for(50ms);
    pool->StopScheduler();
    EXPECT_EQ(pool->GetComponentCount(), 0u);
    pool->ReleaseObject();
}

// A component taken off the pool while messages wait for it is not run by
// the pool again; re-attached, it gets its messages.
TEST_F(PoolSchedulerTest, DetachedComponentIsNotRunUntilAttachedAgain)
{
    PoolScheduler* pool = NewPool(2);
    std::latch all(1);
    BarrierComponent blocker(all);
    CountingComponent counted(1);
    blocker.AttachScheduler(pool);
    counted.AttachScheduler(pool);
    counted.DetachScheduler();
    for (int i = 0; i < 10; ++i) {
        auto* message = new SequencedMessage(0, i);
        message->HoldObject();
        counted.EnqueueMessage(message);
    }
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(counted.m_Handled, 0);
    counted.AttachScheduler(pool);
    EXPECT_TRUE(EventMessage::QueueBehindAndWait(&counted, 10000));
    EXPECT_EQ(counted.m_Handled, 10);
    all.count_down();
    counted.DetachScheduler();
    blocker.DetachScheduler();
    pool->StopScheduler();
}

// Ping-pong between two components of the pool: the exchange finishes, and
// a component sent to from a worker stays with that worker.
TEST_F(PoolSchedulerTest, ComponentsThatTalkStayOnOneWorker)
{
    class Bouncer : public CComponent {
    public:
        Bouncer() : CComponent("Bouncer") {}
        CComponent* m_Partner = nullptr;
        std::atomic<int>* m_Left = nullptr;
        std::latch* m_Done = nullptr;
        std::mutex m_Lock;
        std::set<std::thread::id> m_Threads;
        CMessage* MessageReceiver(CMessage* message) override
        {
            if (message->GetName() != "Ball")
                return CComponent::MessageReceiver(message);
            {
                std::lock_guard lock(m_Lock);
                m_Threads.insert(std::this_thread::get_id());
            }
            if (m_Left->fetch_sub(1) == 1) {
                m_Done->count_down();
                return nullptr;
            }
            message->HoldObject();
            DispatchMessage(m_Partner, message);
            return nullptr;
        }
    };
    PoolScheduler* pool = NewPool(4);
    std::atomic<int> left{20000};
    std::latch done(1);
    Bouncer ping, pong;
    ping.m_Partner = &pong;
    pong.m_Partner = &ping;
    for (Bouncer* b : {&ping, &pong}) {
        b->m_Left = &left;
        b->m_Done = &done;
        b->AttachScheduler(pool);
    }
    Send(&ping, "Ball");
    done.wait();
    ping.DetachScheduler();
    pong.DetachScheduler();
    pool->StopScheduler();
    // Stealing may move a pair once or twice while it starts; it must not
    // bounce between the workers.
    EXPECT_LE(ping.m_Threads.size(), 2u);
    EXPECT_LE(pong.m_Threads.size(), 2u);
}

// What a handler sends joins its own worker's run queue. While that worker
// is held in the handler, a second component waiting behind the first wakes
// the other, sleeping, worker, which steals the work: the holder sees it
// done without letting go.
TEST_F(PoolSchedulerTest, WorkQueuedBehindAHeldWorkerIsStolenByTheOtherOneWokenForIt)
{
    PoolScheduler* pool = NewPool(2);
    Probe holder("Holder"), first("First"), second("Second");
    for (Probe* component : {&holder, &first, &second})
        component->AttachScheduler(pool);
    std::atomic<int> doneWhileHeld{0};
    std::atomic<bool> holding{false};
    for (Probe* component : {&first, &second})
        component->OnMessage([&](CMessage*) {
            if (holding)
                ++doneWhileHeld;
            return nullptr;
        });
    holder.OnMessage([&](CMessage*) {
        holding = true;
        Send(&first, "Go");
        Send(&second, "Go");
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (doneWhileHeld == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        holding = false;
        return nullptr;
    });
    // Long enough for both workers to have stopped spinning and gone to sleep.
    std::this_thread::sleep_for(100ms);
    Send(&holder, "Hold");
    EXPECT_TRUE(EventMessage::QueueBehindAndWait(&holder, 20000));
    EXPECT_GE(doneWhileHeld.load(), 1);
    for (Probe* component : {&first, &second}) {
        EXPECT_TRUE(EventMessage::QueueBehindAndWait(component, 10000));
        EXPECT_EQ(component->Handled(), 1);
        component->DetachScheduler();
    }
    holder.DetachScheduler();
    pool->StopScheduler();
}

// A message that arrives while its component runs, after the run found the
// queue empty and before it marks the component idle, is remembered as
// arrived-while-running: the run puts the component back into the run queue
// instead of leaving it idle with a message nobody will serve. The pool's
// seam sends it at that very moment.
TEST_F(PoolSchedulerTest, MessageArrivingAsARunEndsIsServedNotLeftIdle)
{
    PoolScheduler* pool = NewPool(1);
    Probe target("Target");
    target.AttachScheduler(pool);
    static Probe* s_Target;
    static std::atomic<bool> s_Sent;
    s_Target = &target;
    s_Sent = false;
    PoolScheduler::s_BeforeIdle = [](CComponent&) {
        PoolScheduler::s_BeforeIdle = nullptr;
        Send(s_Target, "Arrived");
        s_Sent = true;
    };
    Send(&target, "First");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!s_Sent && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(s_Sent);
    EXPECT_TRUE(EventMessage::QueueBehindAndWait(&target, 10000)) << "the arrived message waits for ever";
    EXPECT_EQ(target.Handled(), 2);
    target.DetachScheduler();
    pool->StopScheduler();
}

// An idle pool sleeps: its workers use next to no processor time.
TEST_F(PoolSchedulerTest, IdleWorkersSleep)
{
    PoolScheduler* pool = NewPool(4);
    CountingComponent counted(1);
    counted.AttachScheduler(pool);
    auto* message = new SequencedMessage(0, 0);
    message->HoldObject();
    counted.EnqueueMessage(message);
    EXPECT_TRUE(EventMessage::QueueBehindAndWait(&counted, 10000));
    std::this_thread::sleep_for(50ms);
    const auto before = std::clock();
    std::this_thread::sleep_for(300ms);
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
    EXPECT_LT(cpuMs, 100.0);
    counted.DetachScheduler();
    pool->StopScheduler();
}

} // namespace
} // namespace lorvat::test
