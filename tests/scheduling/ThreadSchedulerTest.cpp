// SPDX-License-Identifier: MIT
#include "SchedulerFixture.h"

#include "norv/platform/Thread.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace lorvat::test {
namespace {

using namespace std::chrono_literals;
using norv::platform::WAIT_OBJECT_0;

// CPU time the whole process has used, user and system.
std::chrono::microseconds ProcessCpuTime()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto micros = [](const timeval& t) { return std::chrono::microseconds(t.tv_sec * 1000000LL + t.tv_usec); };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

// How much CPU the process burns while the test thread sleeps for a while;
// a blocked worker burns none, a polling one burns most of it.
std::chrono::microseconds CpuWhileIdle(std::chrono::milliseconds span = 300ms)
{
    const auto before = ProcessCpuTime();
    std::this_thread::sleep_for(span);
    return ProcessCpuTime() - before;
}

// Waits, on the test's thread, until the component has handled everything
// queued before this call.
void WaitForQueue(CComponent* target)
{
    EXPECT_TRUE(EventMessage::QueueBehindAndWait(target, 10000)) << target->GetName() << " did not get there";
}

class ThreadSchedulerTest : public SchedulerFixture {
protected:
    // A scheduler of its own, made the way a kind-1 component gets one and
    // filed under a name of its own: destroying it would otherwise remove the
    // shared scheduler's entry, which has the same class name.
    ThreadScheduler* NewScheduler(const char* name = "Private")
    {
        auto* scheduler = Create<ThreadScheduler>("ThreadScheduler");
        EXPECT_NE(scheduler, nullptr);
        scheduler->SetName(name);
        return scheduler;
    }
    void Send(CComponent* target, const std::string& name, int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            auto* message = new CMessage(name.c_str());
            message->HoldObject();
            target->EnqueueMessage(message);
        }
    }

    Trace m_Trace;
    Probe m_Sender{"Sender"};
};

TEST_F(ThreadSchedulerTest, ComponentsWithWorkAreServedInTurnInAddressOrder)
{
    ThreadScheduler* scheduler = NewScheduler();
    Probe a("A", &m_Trace), b("B", &m_Trace), gate("Gate");
    std::latch entered(1), release(1);
    gate.OnMessage([&](CMessage*) {
        entered.count_down();
        release.wait();
        return nullptr;
    });
    for (Probe* component : {&a, &b, &gate})
        component->AttachScheduler(scheduler);

    // The worker is held in the gate's handler while both queues fill, so the
    // order comes from the round robin alone.
    Send(&gate, "Hold");
    entered.wait();
    Send(&a, "1");
    Send(&a, "2");
    Send(&a, "3");
    Send(&b, "1");
    Send(&b, "2");
    Send(&b, "3");
    release.count_down();
    WaitForQueue(&a);
    WaitForQueue(&b);

    // The next after the gate, wrapping to the lowest address.
    std::vector<Probe*> order{&a, &b, &gate};
    std::sort(order.begin(), order.end(), std::less<>());
    std::rotate(order.begin(), std::find(order.begin(), order.end(), &gate) + 1, order.end());
    const std::string first = order[0]->GetName(), second = order[1]->GetName();
    EXPECT_EQ(m_Trace.Text(),
              first + ":1," + second + ":1," + first + ":2," + second + ":2," + first + ":3," + second + ":3,");
}

TEST_F(ThreadSchedulerTest, ServesComponentsBeyondSixtyFourHandles)
{
    ThreadScheduler* scheduler = NewScheduler();
    constexpr int kComponents = 100;
    std::vector<std::unique_ptr<Probe>> components;
    for (int i = 0; i < kComponents; ++i) {
        components.push_back(std::make_unique<Probe>("P"));
        components.back()->AttachScheduler(scheduler);
    }
    for (auto& component : components)
        Send(component.get(), "Work");
    for (auto& component : components)
        WaitForQueue(component.get());
    for (auto& component : components)
        EXPECT_EQ(component->Handled(), 1);
}

TEST_F(ThreadSchedulerTest, IdleWorkersBlockInsteadOfPolling)
{
    // Three workers: the shared one, one with nothing attached, one with an
    // idle component; none may spin.
    ThreadScheduler* empty = NewScheduler();
    ThreadScheduler* quiet = NewScheduler();
    Probe idle("Idle");
    idle.AttachScheduler(quiet);
    Send(&idle, "Once");
    WaitForQueue(&idle);

    EXPECT_LT(CpuWhileIdle(), 100ms);
    empty->StopScheduler();
}

// A message whose queue became non-empty could be reported to the worker
// after the worker had already emptied the queue, leaving the component
// marked as having work: the worker then spun on its empty queue for ever.
TEST_F(ThreadSchedulerTest, WorkerGoesBackToSleepAfterABurstFromManyThreads)
{
    ThreadScheduler* scheduler = NewScheduler();
    std::vector<std::unique_ptr<Probe>> targets;
    for (int i = 0; i < 4; ++i) {
        targets.push_back(std::make_unique<Probe>("T"));
        targets.back()->AttachScheduler(scheduler);
    }
    constexpr int kThreads = 8;
    constexpr int kPerThread = 5000;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                Send(targets[(t + i) % targets.size()].get(), "Burst");
        });
    for (std::thread& producer : producers)
        producer.join();
    for (auto& target : targets)
        WaitForQueue(target.get());
    int handled = 0;
    for (auto& target : targets)
        handled += target->Handled();
    EXPECT_EQ(handled, kThreads * kPerThread);

    EXPECT_LT(CpuWhileIdle(), 100ms);
}

// A component marked as having work while its queue is empty: the race
// above made certain (an enqueue reported after the worker took the message),
// and a flush, which removes messages without a report.
TEST_F(ThreadSchedulerTest, ComponentMarkedWithAnEmptyQueueLeavesTheWorkerAsleep)
{
    ThreadScheduler* scheduler = NewScheduler();
    Probe target("Target"), gate("Gate");
    target.AttachScheduler(scheduler);
    gate.AttachScheduler(scheduler);

    Send(&target, "Taken");
    WaitForQueue(&target);
    scheduler->ComponentMessageEnqueued(&target, true);
    EXPECT_LT(CpuWhileIdle(), 100ms) << "late report";

    std::latch entered(1), release(1);
    gate.OnMessage([&](CMessage*) {
        entered.count_down();
        release.wait();
        return nullptr;
    });
    Send(&gate, "Hold");
    entered.wait();
    Send(&target, "Flushed", 3);
    target.FlushMessageQueue("");
    release.count_down();
    EXPECT_LT(CpuWhileIdle(), 100ms) << "flush";

    Send(&target, "Next");
    WaitForQueue(&target);
    EXPECT_EQ(target.Handled(), 2);
}

// An event message that counts itself.
class CountedEvent : public EventMessage {
public:
    explicit CountedEvent(Lifetimes& lifetimes) : m_Lifetimes(lifetimes) { ++m_Lifetimes.constructed; }
    ~CountedEvent() noexcept override { ++m_Lifetimes.destroyed; }

private:
    Lifetimes& m_Lifetimes;
};

// A directly made event message starts with no hold: the waiter takes one
// for the hand-over and one of its own, or the handler's release would
// destroy the event under the waiter.
TEST_F(ThreadSchedulerTest, WaiterOfAnEventMessageKeepsItAliveBeyondTheHandlersRelease)
{
    Probe own("Own");
    own.CreateNewScheduler(0);
    Lifetimes lifetimes;
    for (int i = 0; i < 100; ++i) {
        auto* done = new CountedEvent(lifetimes);
        done->HoldObject();
        done->HoldObject();
        m_Sender.DispatchMessage(&own, done);
        ASSERT_TRUE(done->WaitFor(10000)) << "round " << i;
        // The handler's release may still be on its way.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (done->GetHoldCount() != 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(done->GetHoldCount(), 1) << "round " << i;
        EXPECT_EQ(lifetimes.destroyed.load(), i) << "the handler's release left the waiter's hold";
        done->ReleaseObject();
        EXPECT_EQ(lifetimes.destroyed.load(), i + 1) << "the waiter's release was the last";
    }
    EXPECT_EQ(lifetimes.Alive(), 0);
}

TEST_F(ThreadSchedulerTest, EscapingExceptionIsReportedAndTheWorkerGoesOn)
{
    ThreadScheduler* scheduler = NewScheduler();
    Probe thrower("Thrower", &m_Trace);
    thrower.OnMessage([](CMessage* message) -> CMessage* {
        if (message->GetName() == "Bad")
            throw std::runtime_error("handler gave up");
        if (message->GetName() == "Framework")
            ThrowAbout(ObjectNotFound("no such thing"), "object", "nobody");
        return nullptr;
    });
    thrower.AttachScheduler(scheduler);

    Lifetimes lifetimes;
    for (const char* name : {"Bad", "Framework", "Good"}) {
        auto* message = new TrackedMessage(lifetimes, name);
        message->HoldObject();
        thrower.EnqueueMessage(message);
    }
    WaitForQueue(&thrower);

    EXPECT_EQ(m_Trace.Text(), "Thrower:Bad,Thrower:Framework,Thrower:Good,");
    EXPECT_EQ(lifetimes.Alive(), 0) << "each message is released once, thrown or not";
    const std::string debug = m_Output.Debug();
    EXPECT_NE(debug.find("Exception escaped a message handler : handler gave up (component \"Thrower\", message "
                         "lorvat::test::TrackedMessage)\n"),
              std::string::npos)
        << debug;
    EXPECT_NE(debug.find("no such thing\"  At:"), std::string::npos) << debug;
    EXPECT_NE(debug.find("-- no object is named \"nobody\" (component \"Thrower\""), std::string::npos)
        << "a framework error says what it is about: " << debug;
    EXPECT_EQ(CComponent::TakeEscapedHandling(), "") << "noted on the worker's thread only";
}

TEST_F(ThreadSchedulerTest, StopWaitsForTheThreadButNoLongerThanTwoSeconds)
{
    ThreadScheduler* idle = NewScheduler();
    norv::platform::ThreadHandle idleThread = idle->GetThread();
    auto started = std::chrono::steady_clock::now();
    idle->StopScheduler();
    EXPECT_TRUE(idleThread->HasEnded()) << "an idle worker ends before the stop returns";
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1000ms);

    ThreadScheduler* busy = NewScheduler();
    norv::platform::ThreadHandle busyThread = busy->GetThread();
    Probe slow("Slow");
    std::latch entered(1), release(1);
    slow.OnMessage([&](CMessage*) {
        entered.count_down();
        release.wait();
        return nullptr;
    });
    slow.AttachScheduler(busy);
    Send(&slow, "Long");
    entered.wait();
    started = std::chrono::steady_clock::now();
    busy->StopScheduler();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1900ms);
    EXPECT_FALSE(busyThread->HasEnded()) << "the handler is still running";
    release.count_down();
    EXPECT_EQ(busyThread->WaitForEnd(10000), WAIT_OBJECT_0) << "it ends after its current step";
}

// Stopping a scheduler that nothing holds but its worker lets the worker
// destroy it at once; the stop used to read the scheduler and its thread
// record after that.
TEST_F(ThreadSchedulerTest, StoppedSchedulerWithNothingAttachedIsDestroyedByItsWorker)
{
    for (int i = 0; i < 50; ++i) {
        ThreadScheduler* scheduler = NewScheduler("Doomed");
        norv::platform::ThreadHandle thread = scheduler->GetThread();
        scheduler->StopScheduler();
        ASSERT_EQ(thread->WaitForEnd(10000), WAIT_OBJECT_0);
        ASSERT_FALSE(m_Registry->ObjectExists("Doomed"));
    }
}

TEST_F(ThreadSchedulerTest, WorkerReleasesTheFactorysHoldWhenItsLoopEnds)
{
    ThreadScheduler* scheduler = NewScheduler();
    norv::platform::ThreadHandle thread = scheduler->GetThread();
    auto component = std::make_unique<Probe>("Only");
    component->AttachScheduler(scheduler);
    EXPECT_EQ(scheduler->GetHoldCount(), 2);

    scheduler->StopScheduler();
    ASSERT_EQ(thread->WaitForEnd(10000), WAIT_OBJECT_0);
    EXPECT_EQ(scheduler->GetHoldCount(), 1) << "the component's hold is all that is left";
    component.reset();
    EXPECT_FALSE(m_Registry->ObjectExists("Private")) << "the last release destroyed it";
}

TEST_F(ThreadSchedulerTest, PriorityComesFromTheMaskedPriorityBits)
{
    ThreadScheduler* scheduler = NewScheduler();
    struct Row {
        short value;
        int priority;
    };
    const Row rows[] = {
        {0x40, -2}, {0x80, 2}, {0x100, 15}, {0x60, 0}, {0x20, 0}, {0x41, -2}, {0x1c0, 0}, {0, 0}, {0x7e40, -2},
    };
    for (const Row& row : rows) {
        scheduler->SetPriority(row.value);
        EXPECT_EQ(scheduler->GetThreadPriority(), row.priority) << std::hex << row.value;
    }
    scheduler->StopScheduler();
}

// The shared schedulers serve components made later; only a private one
// ends with its last component.
TEST_F(ThreadSchedulerTest, SharedSchedulerKeepsRunningWhenItsLastComponentLeaves)
{
    auto first = std::make_unique<Probe>("First");
    first->Filed();
    ASSERT_EQ(first->GetScheduler(), m_DefaultScheduler);
    first.reset();
    EXPECT_TRUE(m_DefaultScheduler->IsRunning());

    Probe second("Second", &m_Trace);
    second.Filed();
    Send(&second, "Hello");
    WaitForQueue(&second);
    EXPECT_EQ(m_Trace.Text(), "Second:Hello,");
}

TEST_F(ThreadSchedulerTest, PrivateSchedulerEndsWithItsOnlyComponent)
{
    ThreadScheduler* scheduler = NewScheduler();
    norv::platform::ThreadHandle thread = scheduler->GetThread();
    auto component = std::make_unique<Probe>("Only");
    component->AttachScheduler(scheduler);
    Send(component.get(), "Work");
    WaitForQueue(component.get());

    component->DetachScheduler();
    EXPECT_EQ(thread->WaitForEnd(10000), WAIT_OBJECT_0) << "detaching alone ends the thread";
    EXPECT_FALSE(m_Registry->ObjectExists("Private")) << "and the thread's release destroyed it";
}

// Lets each detach and re-attach fall among sends: waits until the producer
// has sent more messages than there were cycles, unless the queue is full.
void AwaitTraffic(const std::atomic<int>& sent, int cycle, const CComponent& component)
{
    while (sent.load() <= cycle && component.QueuedMessageCount() <= 1000)
        std::this_thread::yield();
}

// A sender that read the component's scheduler just before the component
// moved to another one reports its message to the old scheduler: that
// worker used to serve the component too, beside its new scheduler.
TEST_F(ThreadSchedulerTest, LateReportToASchedulerTheComponentHasLeftIsIgnored)
{
    ThreadScheduler* old = NewScheduler("Old");
    ThreadScheduler* next = NewScheduler("Next");
    Probe keeper("Keeper"), gate("Gate"), moving("Moving");
    std::atomic<unsigned long> servedOn{0};
    moving.OnMessage([&](CMessage*) {
        servedOn = norv::platform::GetCurrentThreadId();
        return nullptr;
    });
    std::latch entered(1), release(1);
    gate.OnMessage([&](CMessage*) {
        entered.count_down();
        release.wait();
        return nullptr;
    });
    keeper.AttachScheduler(old);
    gate.AttachScheduler(next);
    moving.AttachScheduler(old);
    moving.DetachScheduler();
    moving.AttachScheduler(next);

    // The new scheduler is held in the gate, so the message waits there.
    Send(&gate, "Hold");
    entered.wait();
    Send(&moving, "Work");
    old->ComponentMessageEnqueued(&moving, true);
    // Two rounds of the old worker: had it taken the report, it would have
    // served the component by now.
    WaitForQueue(&keeper);
    WaitForQueue(&keeper);
    EXPECT_EQ(moving.Handled(), 0) << "served by the scheduler it had left";

    release.count_down();
    WaitForQueue(&moving);
    EXPECT_EQ(moving.Handled(), 1);
    EXPECT_EQ(servedOn.load(), next->GetThreadId());
}

// A message sent between the scheduler taking the component in and the
// component recording its scheduler marked nothing ready, and later sends
// found the queue already non-empty, so none of them was ever handled.
void SendOneInTheAttachWindow(CComponent* component)
{
    auto* message = new CMessage("InTheWindow");
    message->HoldObject();
    component->EnqueueMessage(message);
}

TEST_F(ThreadSchedulerTest, MessageSentWhileTheComponentIsBeingAttachedIsHandled)
{
    Probe component("Late", &m_Trace);
    BaseScheduler::AttachHook previous = BaseScheduler::SetAttachHook(&SendOneInTheAttachWindow);
    component.AttachDefaultScheduler();
    BaseScheduler::SetAttachHook(previous);
    Send(&component, "After");

    EXPECT_TRUE(EventMessage::QueueBehindAndWait(&component, 5000));
    EXPECT_EQ(m_Trace.Text(), "Late:InTheWindow,Late:After,");
}

TEST_F(ThreadSchedulerTest, DetachAndReattachUnderTrafficLosesNoMessage)
{
    Probe component("Moving");
    component.AttachDefaultScheduler();
    constexpr int kCycles = 3000;
    std::atomic<bool> toggling{true};
    std::atomic<int> sent{0};
    std::thread producer([&] {
        while (toggling.load()) {
            if (component.QueuedMessageCount() > 1000) {
                std::this_thread::yield();
                continue;
            }
            Send(&component, "Traffic");
            ++sent;
        }
    });
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        AwaitTraffic(sent, cycle, component);
        component.DetachScheduler();
        component.AttachDefaultScheduler();
    }
    toggling.store(false);
    producer.join();

    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (component.Handled() != sent.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(component.Handled(), sent.load()) << component.QueuedMessageCount() << " still queued";
    EXPECT_TRUE(EventMessage::QueueBehindAndWait(&component, 5000));
}

} // namespace
} // namespace lorvat::test
