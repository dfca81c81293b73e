// SPDX-License-Identifier: MIT
#include "SchedulerFixture.h"

#include "norv/object/ObjectFactory.h"
#include "norv/platform/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace lorvat::test {
namespace {

class UIComponent : public Probe {
public:
    UIComponent() : Probe("UIComponent") {}
};

// The test thread is the user-interface thread; unless a case says so, the
// service messages are only counted and the test runs the passes itself.
class DefaultSchedulerTest : public SchedulerFixture {
protected:
    void SetUp() override
    {
        SchedulerFixture::SetUp();
        m_Window->RunPasses(false);
    }
    void Send(CComponent* target, const std::string& name, int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            auto* message = new CMessage(name.c_str());
            message->HoldObject();
            target->EnqueueMessage(message);
        }
    }
    // Delivers what is queued for the window and returns the service
    // messages seen so far.
    int Posts()
    {
        while (norv::platform::PumpMessages() != 0) {
        }
        return m_Window->Posts();
    }
    void Pass() { m_UIScheduler->ServiceComponents(); }

    Trace m_Trace;
};

TEST_F(DefaultSchedulerTest, BurstPostsOnceAndEachPassAsksForTheNextWhileMessagesRemain)
{
    Probe component("UI", &m_Trace);
    component.AttachUIScheduler();
    Send(&component, "M", 10);
    EXPECT_EQ(Posts(), 1) << "one post for the whole burst";
    EXPECT_EQ(m_UIScheduler->GetPendingCount(), 10);

    for (int pass = 1; pass <= 10; ++pass) {
        Pass();
        EXPECT_EQ(component.Handled(), pass) << "one message per component per pass";
        EXPECT_EQ(Posts(), pass < 10 ? 1 + pass : 10) << "after pass " << pass;
    }
    EXPECT_EQ(m_UIScheduler->GetPendingCount(), 0);
}

TEST_F(DefaultSchedulerTest, PassGivesEachComponentOneMessageInAddressOrder)
{
    Probe a("A", &m_Trace), b("B", &m_Trace);
    a.AttachUIScheduler();
    b.AttachUIScheduler();
    Send(&a, "1");
    Send(&a, "2");
    Send(&b, "1");
    Send(&b, "2");
    const std::string first = std::min(&a, &b)->GetName(), second = std::max(&a, &b)->GetName();

    Pass();
    EXPECT_EQ(m_Trace.Text(), first + ":1," + second + ":1,");
    Pass();
    EXPECT_EQ(m_Trace.Text(), first + ":1," + second + ":1," + first + ":2," + second + ":2,");
}

// The pass's position is a place in the order, not an entry of the set: a
// handler that detaches the component the pass would serve next moves the
// pass on to the one after it, and one that detaches the last ends the pass.
TEST_F(DefaultSchedulerTest, HandlerDetachingTheNextComponentMovesThePassOnToTheOneAfter)
{
    Probe first("First", &m_Trace), second("Second", &m_Trace), third("Third", &m_Trace);
    std::vector<Probe*> order{&first, &second, &third};
    std::sort(order.begin(), order.end(), std::less<>());
    for (Probe* component : order) {
        component->AttachUIScheduler();
        Send(component, "1");
    }
    order[0]->OnMessage([&](CMessage*) {
        order[1]->DetachScheduler();
        return nullptr;
    });
    order[2]->OnMessage([&](CMessage*) {
        order[2]->DetachScheduler();
        return nullptr;
    });

    Pass();
    EXPECT_EQ(m_Trace.Text(), order[0]->GetName() + ":1," + order[2]->GetName() + ":1,");
    EXPECT_TRUE(order[1]->HasMessages());
    EXPECT_EQ(m_UIScheduler->GetComponentCount(), 1u);
}

TEST_F(DefaultSchedulerTest, StoppedSchedulerServicesNothing)
{
    Probe component("UI", &m_Trace);
    component.AttachUIScheduler();
    Send(&component, "M");
    m_UIScheduler->StopScheduler();
    Pass();
    EXPECT_EQ(component.Handled(), 0);
    EXPECT_TRUE(component.HasMessages());
}

TEST_F(DefaultSchedulerTest, FailedPostIsReportedOnTheDebugOutputOnly)
{
    norv::platform::HWND gone = norv::platform::CreateMessageWindow([](auto...) { return 0L; });
    norv::platform::DestroyWindow(gone);
    norv::platform::HWND window = DefaultScheduler::GetMessageWnd();
    DefaultScheduler::SetMessageWnd(gone);

    Probe component("UI");
    component.AttachUIScheduler();
    EXPECT_EQ(ThrownText([&] { Send(&component, "M"); }), "nothing thrown");
    EXPECT_EQ(m_Output.Debug(), std::string("Error posting message : ") + std::strerror(EBADF) + "\n");
    EXPECT_TRUE(m_Output.Boxes().empty());
    DefaultScheduler::SetMessageWnd(window);
}

// Flushed messages, and those of a component that leaves, used to stay in
// the pending count: every pass then posted again with nothing to do.
TEST_F(DefaultSchedulerTest, MessagesThatLeaveWithoutBeingHandledAreNoLongerPending)
{
    Probe flushed("Flushed"), leaving("Leaving"), staying("Staying");
    for (Probe* component : {&flushed, &leaving, &staying})
        component->AttachUIScheduler();
    Send(&flushed, "Doomed", 3);
    Send(&leaving, "Orphan", 2);
    Send(&staying, "Kept");
    EXPECT_EQ(m_UIScheduler->GetPendingCount(), 6);

    flushed.FlushMessageQueue("Doomed");
    EXPECT_EQ(m_UIScheduler->GetPendingCount(), 3);
    leaving.DetachScheduler();
    EXPECT_EQ(m_UIScheduler->GetPendingCount(), 1);

    const int posts = Posts();
    Pass();
    EXPECT_EQ(staying.Handled(), 1);
    EXPECT_EQ(Posts(), posts) << "nothing left to ask a pass for";

    // A component that arrives with messages brings them into the count.
    leaving.AttachUIScheduler();
    EXPECT_EQ(m_UIScheduler->GetPendingCount(), 2);
    EXPECT_EQ(Posts(), posts + 1);
}

// A pass may take a message whose enqueue has not been reported yet (the
// sender's thread is between its queue and its report); the count then dips
// below zero for a moment. Cutting it at zero left it one too high for good,
// and every pass posted the next with nothing to do. The late report may ask
// for one pass; that pass finds nothing and asks for no other.
TEST_F(DefaultSchedulerTest, DequeueReportedBeforeItsEnqueueLeavesNothingPending)
{
    Probe component("UI");
    component.AttachUIScheduler();
    m_UIScheduler->ComponentMessageDequeued(&component, true);
    m_UIScheduler->ComponentMessageEnqueued(&component, true);
    EXPECT_EQ(m_UIScheduler->GetPendingCount(), 0);
    const int posts = Posts();
    EXPECT_LE(posts, 1);
    Pass();
    EXPECT_EQ(Posts(), posts);
    EXPECT_EQ(m_UIScheduler->GetPendingCount(), 0);
}

// Reports that race with an attach or a detach can leave the count off in
// either direction. A pass used to trust it: with the count too low it
// returned at once and the messages stayed queued for good; with it too high
// every pass asked for the next with nothing to do.
TEST_F(DefaultSchedulerTest, PassGoesByTheQueuesWhateverTheCountSays)
{
    Probe component("UI", &m_Trace);
    component.AttachUIScheduler();
    Send(&component, "M", 2);
    m_UIScheduler->ComponentMessageDequeued(&component, false);
    m_UIScheduler->ComponentMessageDequeued(&component, false);
    ASSERT_EQ(m_UIScheduler->GetPendingCount(), 0);
    int posts = Posts();
    Pass();
    EXPECT_EQ(component.Handled(), 1) << "count too low";
    EXPECT_EQ(m_UIScheduler->GetPendingCount(), 1);
    EXPECT_EQ(Posts(), posts + 1) << "the next pass is asked for";
    Pass();
    EXPECT_EQ(component.Handled(), 2);

    m_UIScheduler->ComponentMessageEnqueued(&component, true);
    ASSERT_EQ(m_UIScheduler->GetPendingCount(), 1);
    Pass();
    EXPECT_EQ(m_UIScheduler->GetPendingCount(), 0) << "count too high";
    posts = Posts();
    Pass();
    EXPECT_EQ(Posts(), posts) << "nothing queued, nothing asked for";
}

TEST_F(DefaultSchedulerTest, EscapingExceptionIsReportedAndThePassGoesOn)
{
    Probe a("A", &m_Trace), b("B", &m_Trace);
    for (Probe* component : {&a, &b}) {
        component->OnMessage([](CMessage* message) -> CMessage* {
            if (message->GetName() == "Bad")
                throw std::runtime_error("window code failed");
            return nullptr;
        });
        component->AttachUIScheduler();
    }
    Lifetimes lifetimes;
    for (Probe* component : {&a, &b}) {
        auto* message = new TrackedMessage(lifetimes, "Bad");
        message->HoldObject();
        component->EnqueueMessage(message);
    }
    Send(&a, "Good");

    Pass();
    EXPECT_EQ(m_Trace.Text(), std::min(&a, &b)->GetName() + ":Bad," + std::max(&a, &b)->GetName() + ":Bad,");
    EXPECT_EQ(lifetimes.Alive(), 0);
    EXPECT_NE(m_Output.Debug().find("window code failed"), std::string::npos) << m_Output.Debug();
    Pass();
    EXPECT_EQ(a.Handled(), 2);
}

// The shared scheduler used to stop when its last component left, and every
// user-interface component made afterwards waited for ever.
TEST_F(DefaultSchedulerTest, KeepsServingAfterItsLastComponentLeaves)
{
    m_Window->RunPasses(true);
    ObjectFactoryClass<UIComponent> factory("UIComponent", "Component", false, 0x08, 1, "", "");
    auto first = HoldPtr<UIComponent>::Adopt(Create<UIComponent>("UIComponent"));
    ASSERT_EQ(first->GetScheduler(), m_UIScheduler);
    first.Reset();
    EXPECT_EQ(m_UIScheduler->GetComponentCount(), 0u);

    auto second = HoldPtr<UIComponent>::Adopt(Create<UIComponent>("UIComponent"));
    Send(second.Get(), "Hello");
    EXPECT_TRUE(m_Window->PumpUntil([&] { return second->Handled() == 1; }));
}

TEST_F(DefaultSchedulerTest, MessagesFromOtherThreadsAreHandledOnTheUserInterfaceThread)
{
    m_Window->RunPasses(true);
    Probe a("A"), b("B");
    const unsigned long uiThread = norv::platform::GetCurrentThreadId();
    std::atomic<int> elsewhere{0};
    for (Probe* component : {&a, &b}) {
        component->OnMessage([&](CMessage*) -> CMessage* {
            if (norv::platform::GetCurrentThreadId() != uiThread)
                ++elsewhere;
            return nullptr;
        });
        component->AttachUIScheduler();
    }
    constexpr int kThreads = 8, kPerThread = 2000;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                Send((i + t) % 2 ? &a : &b, "Cross");
        });
    EXPECT_TRUE(m_Window->PumpUntil([&] { return a.Handled() + b.Handled() == kThreads * kPerThread; }));
    for (std::thread& producer : producers)
        producer.join();
    EXPECT_EQ(elsewhere.load(), 0);

    // Whatever the interleaving of reports, the scheduler comes to rest.
    EXPECT_TRUE(m_Window->PumpUntil([&] { return m_UIScheduler->GetPendingCount() == 0; }));
    const int posts = Posts();
    EXPECT_EQ(Posts(), posts);
}

// Lets each detach and re-attach fall among sends: waits until the producer
// has sent more messages than there were cycles, unless the queue is full.
void AwaitTraffic(const std::atomic<int>& sent, int cycle, const CComponent& component)
{
    while (sent.load() <= cycle && component.QueuedMessageCount() <= 1000)
        std::this_thread::yield();
}

// A message sent at the moment the component joins the scheduler, before
// it has recorded its scheduler, was told to nobody and never counted: the
// count then reached 0 with that message still queued, and every later pass
// returned at once.
void SendOneInTheAttachWindow(CComponent* component)
{
    auto* message = new CMessage("InTheWindow");
    message->HoldObject();
    component->EnqueueMessage(message);
}

TEST_F(DefaultSchedulerTest, MessageSentWhileTheComponentIsBeingAttachedIsHandled)
{
    m_Window->RunPasses(true);
    Probe component("UI", &m_Trace);
    BaseScheduler::AttachHook previous = BaseScheduler::SetAttachHook(&SendOneInTheAttachWindow);
    component.AttachUIScheduler();
    BaseScheduler::SetAttachHook(previous);
    Send(&component, "After");

    EXPECT_TRUE(m_Window->PumpUntil([&] { return component.Handled() == 2; }, 5000)) << m_Trace.Text();
    EXPECT_TRUE(m_Window->PumpUntil([&] { return m_UIScheduler->GetPendingCount() == 0; }, 5000));
}

// Detaching and re-attaching while another thread keeps sending used to end
// with thousands of messages queued and nothing pending.
TEST_F(DefaultSchedulerTest, DetachAndReattachUnderTrafficLosesNoMessage)
{
    m_Window->RunPasses(true);
    Probe component("UI");
    component.AttachUIScheduler();
    constexpr int kCycles = 3000;
    std::atomic<bool> toggling{true};
    std::atomic<int> sent{0};
    std::thread producer([&] {
        while (toggling.load()) {
            // Keeps the queue short: the user-interface thread serves one
            // message per pass.
            if (component.QueuedMessageCount() > 1000) {
                std::this_thread::yield();
                continue;
            }
            Send(&component, "Traffic");
            ++sent;
        }
    });
    std::thread toggler([&] {
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            AwaitTraffic(sent, cycle, component);
            component.DetachScheduler();
            component.AttachUIScheduler();
        }
        toggling.store(false);
    });
    const bool allHandled = m_Window->PumpUntil(
        [&] { return !toggling.load() && component.Handled() == sent.load(); }, 20000);
    toggler.join();
    producer.join();
    EXPECT_TRUE(allHandled) << component.Handled() << " of " << sent.load() << " handled, "
                            << component.QueuedMessageCount() << " queued, pending count "
                            << m_UIScheduler->GetPendingCount();
    EXPECT_TRUE(m_Window->PumpUntil([&] { return m_UIScheduler->GetPendingCount() == 0; }, 5000))
        << m_UIScheduler->GetPendingCount();
    component.DetachScheduler();
}

} // namespace
} // namespace lorvat::test
