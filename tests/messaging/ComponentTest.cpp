// SPDX-License-Identifier: MIT
#include "FrameworkFixture.h"
#include "Probes.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/HoldPtr.h"
#include "norv/platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace lorvat {
namespace {

using test::FrameworkFixture;
using test::Lifetimes;
using test::ProbeComponent;
using test::ThrownText;
using test::Trace;
using test::TrackedMessage;

// Drives components through each route a message can take and checks who handles it, who replies
// and when it dies. Queued messages wait until a test calls HandleNextMessage or Drain;
// CallMessage and HandleMessage run the receiver at once. The tests judge the outcome by a shared
// trace text, by hold counts and by Lifetimes, which counts messages constructed and destroyed. A
// send that succeeds uses up one of the message's holds, so a test that wants to look at a message
// afterwards must take an extra hold first and release it itself.
class ComponentTest : public FrameworkFixture {};

// -- construction and the receive convention ----------------------------------------------

TEST_F(ComponentTest, DefaultComponentIsUnspecifiedWithoutScheduler)
{
    CComponent component;
    EXPECT_STREQ(component.Name(), "Unspecified");
    EXPECT_FALSE(component.HasScheduler());
    EXPECT_FALSE(component.HasMessages());
    // The queue's event is there from the start, before any message arrives and without a
    // scheduler attached.
    EXPECT_NE(component.GetQueueActiveEvent(), nullptr);
    // An empty queue: nothing to do.
    component.HandleNextMessage();
    // The ping handler must cope with a null message and then gives no reply.
    EXPECT_EQ(component.PingMessageHandler(nullptr), nullptr);
}

// Handles text messages first, then test messages, and passes the rest on.
class Receptionist : public CComponent {
public:
    explicit Receptionist(Trace& trace) : CComponent("Receptionist"), m_Trace(trace) {}
    CMessage* MessageReceiver(CMessage* message) override
    {
        // The cast goes by dynamic type, so a class derived from StringMsg is taken here too, as
        // the LogMessage in the test below is. The first match wins: a handler meant for a derived
        // class would have to be tried before this one.
        if (auto* text = dynamic_cast<StringMsg*>(message))
            return TextHandler(text);
        if (auto* test = dynamic_cast<TestMessage*>(message))
            return TestHandler(test);
        // Marks a message that neither cast took, so the trace shows the fallback even though the
        // base returns null.
        m_Trace.Add("parent,");
        return ParentMessageReceiver(message);
    }
    // The receive convention: what this class does not handle goes to its
    // direct base's receiver.
    CMessage* ParentMessageReceiver(CMessage* message) { return CComponent::MessageReceiver(message); }

private:
    CMessage* TextHandler(StringMsg* message)
    {
        m_Trace.Add("text:" + message->GetString() + ",");
        return nullptr;
    }
    CMessage* TestHandler(TestMessage* message)
    {
        m_Trace.Add("test:" + std::to_string(message->GetIndex()) + ",");
        return nullptr;
    }
    // Held by reference, so the trace must be declared before the component and outlive it.
    Trace& m_Trace;
};

// A message class of the test's own, derived from one the framework handles.
class LatchMessage : public EventMessage {};

TEST_F(ComponentTest, ReceiverTestsTypesInOrderAndFallsBackToItsBase)
{
    Trace trace;
    Receptionist receptionist(trace);
    LogMessage log;
    log.SetString("derived");
    TestMessage test;
    test.SetIndex(4);
    IntegerMsg other;
    LatchMessage latch;
    // These messages live on the stack, so they go straight to HandleMessage. The queue would
    // release them after handling and so delete objects that were never allocated with new.
    for (CMessage* message : std::initializer_list<CMessage*>{&log, &test, &other, &latch})
        EXPECT_EQ(receptionist.HandleMessage(message), nullptr);
    // The LogMessage is taken as a StringMsg, which gives "text:derived,". The IntegerMsg and the
    // LatchMessage match neither cast, which gives "parent," twice.
    EXPECT_EQ(trace.Text(), "text:derived,test:4,parent,parent,");
    // The base's receiver signalled the event of the derived class.
    latch.Wait();
}

// -- queued handling and replies -------------------------------------------------------------

TEST_F(ComponentTest, ReplyGoesBackToTheSendersQueueFromTheHandler)
{
    Lifetimes lifetimes;
    Trace trace;
    ProbeComponent a("A", &trace);
    ProbeComponent b("B", &trace);
    CComponent* replySender = nullptr;
    // The reply is returned without a hold. Passing through A's queue is enough to have it
    // destroyed after A has handled it.
    b.OnMessage([&](CMessage*) { return new TrackedMessage(lifetimes, "Reply"); });
    a.OnMessage([&](CMessage* reply) {
        replySender = reply->GetSender();
        return nullptr;
    });
    // Dispatching from A records A as the sender, which is the address the reply goes back to.
    a.DispatchMessage(&b, new TrackedMessage(lifetimes, "Question"));
    // Dispatch has only queued the question at B; no handler has run, so there is no reply yet.
    EXPECT_FALSE(a.HasMessages());
    b.HandleNextMessage();
    // The question died right after its handler; the reply waits at A.
    EXPECT_EQ(lifetimes.destroyed, 1);
    EXPECT_TRUE(a.HasMessages());
    a.HandleNextMessage();
    // The reply carries B as its sender, so A could answer it in the same way.
    EXPECT_EQ(replySender, &b);
    EXPECT_EQ(lifetimes.destroyed, 2);
    EXPECT_EQ(trace.Text(), "B:Question,A:Reply,");
}

TEST_F(ComponentTest, ReplyToAMessageWithoutSenderIsReleasedAtOnce)
{
    Lifetimes lifetimes;
    ProbeComponent b("B");
    b.OnMessage([&](CMessage*) { return new TrackedMessage(lifetimes, "Reply"); });
    // Enqueuing directly records no sender, so the reply made by the handler has nowhere to go.
    b.EnqueueMessage(new TrackedMessage(lifetimes, "Anonymous"));
    b.HandleNextMessage();
    // Two constructions prove that the handler ran and made its reply; two destructions show that
    // neither message leaked.
    EXPECT_EQ(lifetimes.constructed, 2);
    EXPECT_EQ(lifetimes.destroyed, 2);
    EXPECT_FALSE(b.HasMessages());
}

TEST_F(ComponentTest, ExtraHoldKeepsAHandledMessageUntilItIsReleased)
{
    Lifetimes lifetimes;
    ProbeComponent a("A");
    ProbeComponent b("B");
    auto* message = new TrackedMessage(lifetimes);
    // Two holds: the queue takes over one and releases it after the handler, and the second keeps
    // the message readable. The count therefore goes from 2 to 1, not to 0.
    message->HoldObject();
    message->HoldObject();
    a.DispatchMessage(&b, message);
    b.HandleNextMessage();
    EXPECT_EQ(lifetimes.destroyed, 0);
    EXPECT_EQ(message->GetHoldCount(), 1);
    EXPECT_EQ(message->GetSender(), &a);
    message->ReleaseObject();
    EXPECT_EQ(lifetimes.destroyed, 1);
}

TEST_F(ComponentTest, EventMessageIsSignalledAfterEverythingQueuedBeforeIt)
{
    Trace trace;
    ProbeComponent worker("Worker", &trace);
    worker.Filed();
    // The test keeps this hold for itself, so the event can still be waited on after the worker
    // has released its own.
    HoldPtr<EventMessage> event(new EventMessage());
    worker.EnqueueMessage(new CMessage("First"));
    // The copy takes a second hold, and Detach gives that one up to the queue without releasing
    // it.
    worker.EnqueueMessage(HoldPtr(event).Detach());
    std::thread consumer([&] { worker.Drain(); });
    EXPECT_TRUE(event->WaitFor(10000));
    // The consumer thread may still be running here. The trace can be compared before the join
    // because the event is signalled only after the message queued ahead of it was handled.
    EXPECT_EQ(trace.Text(), "Worker:First,");
    consumer.join();
}

// -- dispatch and call ---------------------------------------------------------------------

TEST_F(ComponentTest, DispatchByNameQueuesToTheNamedComponent)
{
    Trace trace;
    ProbeComponent a("A", &trace);
    ProbeComponent b("B", &trace);
    // A target addressed by name is looked up in the registry, so it has to be filed there first.
    b.Filed();
    auto* message = new CMessage("ByName");
    a.DispatchMessage(std::string("B"), message);
    // The message may still be read here, since it waits in B's queue until Drain handles and
    // releases it.
    EXPECT_EQ(message->GetSender(), &a);
    EXPECT_EQ(b.Drain(), 1);
    EXPECT_EQ(trace.Text(), "B:ByName,");
}

TEST_F(ComponentTest, CallReturnsTheReplyAndReleasesTheMessageOnce)
{
    Lifetimes lifetimes;
    ProbeComponent a("A");
    ProbeComponent b("B");
    b.Filed();
    bool messageAliveInHandler = false;
    b.OnMessage([&](CMessage* message) {
        // This must be worked out before the reply is made: Alive() is 1 only while the question
        // exists and the reply, counted by the same Lifetimes, does not.
        messageAliveInHandler = lifetimes.Alive() == 1 && message->GetSender() == &a;
        auto* reply = new TrackedMessage(lifetimes, "Answer");
        // This hold travels with the reply to the caller of CallMessage, who sees a count of 1 and
        // has to release it.
        reply->HoldObject();
        return reply;
    });
    for (bool byName : {false, true}) {
        SCOPED_TRACE(byName ? "by name" : "by pointer");
        auto* message = new TrackedMessage(lifetimes, "Question");
        // The call uses up this hold, so the pointer must not be touched once CallMessage has
        // returned.
        message->HoldObject();
        CMessage* reply = byName ? a.CallMessage(std::string("B"), message) : a.CallMessage(&b, message);
        EXPECT_TRUE(messageAliveInHandler);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->GetName(), "Answer");
        EXPECT_EQ(reply->GetHoldCount(), 1);
        // The one message alive is the reply; the question was released before the call returned.
        EXPECT_EQ(lifetimes.Alive(), 1);
        // Nothing went through a queue.
        EXPECT_FALSE(a.HasMessages());
        EXPECT_FALSE(b.HasMessages());
        reply->ReleaseObject();
        EXPECT_EQ(lifetimes.Alive(), 0);
    }
}

// One send to a name that does not lead to a component. The flag call picks CallMessage over
// DispatchMessage, and thrown is the whole text that the send must raise.
struct RefusedTarget {
    const char* label;
    bool call;
    const char* name;
    const char* thrown;
};

// gtest finds this overload by argument lookup and prints the label of a failing row instead of
// its raw bytes.
void PrintTo(const RefusedTarget& value, std::ostream* stream) { *stream << value.label; }

class RefusedTargetTest : public FrameworkFixture, public ::testing::WithParamInterface<RefusedTarget> {};

// Regression for the non-component rows: a name of an object that is not a
// component used to be taken as a component, and the message sent into it.
TEST_P(RefusedTargetTest, RaisesAndLeavesTheMessageAsItWas)
{
    ProbeComponent sender("Sender");
    ProbeComponent previous("Previous");
    CBaseObject plain("Plain");
    // Puts the object in the registry, so the lookup succeeds and the refusal has to come from the
    // type check.
    plain.BaseInitialize(nullptr);
    Lifetimes lifetimes;
    auto* message = new TrackedMessage(lifetimes);
    message->HoldObject();
    // A successful send would replace this sender with the calling component, so finding it
    // unchanged shows that the target was checked first.
    message->SetSender(&previous);
    const std::string thrown = ThrownText([&] {
        if (GetParam().call)
            sender.CallMessage(std::string(GetParam().name), message);
        else
            sender.DispatchMessage(std::string(GetParam().name), message);
    });
    EXPECT_EQ(thrown, GetParam().thrown);
    EXPECT_EQ(message->GetSender(), &previous);
    // The failed send has not used up the hold: the message still belongs to the test, which
    // releases it below.
    EXPECT_EQ(message->GetHoldCount(), 1);
    message->ReleaseObject();
    EXPECT_EQ(lifetimes.Alive(), 0);
}

// The last argument turns each label into part of a test name, so labels must be unique and
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Targets, RefusedTargetTest,
    ::testing::Values(
        RefusedTarget{"DispatchToNobody", false, "Nobody", "ObjectNotFound: The object you requested does not exist"},
        RefusedTarget{"CallToNobody", true, "Nobody", "ObjectNotFound: The object you requested does not exist"},
        RefusedTarget{"DispatchToPlainObject", false, "Plain", "NotAComponent: Plainis not a component"},
        RefusedTarget{"CallToPlainObject", true, "Plain", "NotAComponent: Plainis not a component"}),
    [](const auto& info) { return std::string(info.param.label); });

// -- a handler that throws ------------------------------------------------------------

struct ThrowingPath {
    const char* label;
    // Sends the message, using up its one hold, and lets the handler's exception through to the
    // test.
    std::function<void(ProbeComponent& sender, ProbeComponent& target, CMessage*)> deliver;
};

void PrintTo(const ThrowingPath& value, std::ostream* stream) { *stream << value.label; }

class ThrowingHandlerTest : public FrameworkFixture, public ::testing::WithParamInterface<ThrowingPath> {};

// Regression for the queued row: HandleNextMessage leaked the message of a
// handler that threw.
TEST_P(ThrowingHandlerTest, MessageIsReleasedOnceAndTheExceptionReachesTheCaller)
{
    ProbeComponent sender("Sender");
    ProbeComponent target("Target");
    // The return type has to be spelled out: a lambda that only throws is deduced to return void,
    // which does not convert to a handler returning CMessage*.
    target.OnMessage([](CMessage*) -> CMessage* { throw std::runtime_error("handler failed"); });
    Lifetimes lifetimes;
    auto* message = new TrackedMessage(lifetimes);
    message->HoldObject();
    EXPECT_THROW(GetParam().deliver(sender, target, message), std::runtime_error);
    EXPECT_EQ(lifetimes.destroyed, 1);
    EXPECT_FALSE(sender.HasMessages());

    // The component lock was left: another thread can have the target handle.
    target.OnMessage(nullptr);
    // It has to be another thread. The component lock lets its owning thread in again, so a lock
    // left held would go unnoticed on this one; here it would block the join.
    std::thread([&] {
        CMessage probe;
        target.HandleMessage(&probe);
    }).join();
    // The handling that threw counts as well: one for it and one for the probe.
    EXPECT_EQ(target.Handled(), 2);
}

INSTANTIATE_TEST_SUITE_P(Paths, ThrowingHandlerTest,
                         ::testing::Values(ThrowingPath{"Queued",
                                                        [](ProbeComponent& s, ProbeComponent& t, CMessage* m) {
                                                            s.DispatchMessage(&t, m);
                                                            // The dispatch itself succeeds; the exception comes
                                                            // out here, in the thread that services the target's
                                                            // queue.
                                                            t.HandleNextMessage();
                                                        }},
                                           ThrowingPath{"Called",
                                                        [](ProbeComponent& s, ProbeComponent& t, CMessage* m) {
                                                            // The handler runs inside the call, so the exception
                                                            // passes through the sender's own CallMessage.
                                                            s.CallMessage(&t, m);
                                                        }}),
                         [](const auto& info) { return std::string(info.param.label); });

// -- the component lock --------------------------------------------------------------------

TEST_F(ComponentTest, ReceiverNeverRunsOnTwoThreadsAtOnce)
{
    constexpr int kCallers = 4;
    constexpr int kEach = 500;
    ProbeComponent target("Target");
    ProbeComponent sender("Sender");
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    // Not atomic on purpose: the component lock alone guards it, which the
    // thread sanitizer checks.
    long unguarded = 0;
    target.OnMessage([&](CMessage*) {
        // fetch_add returns the value before the addition, so anything but 0 means that another
        // thread is in the handler at this moment.
        if (inside.fetch_add(1) != 0)
            ++overlaps;
        ++unguarded;
        inside.fetch_sub(1);
        return nullptr;
    });
    // Filled before any thread starts, so the draining thread has all 500 messages waiting and
    // competes with the callers from the outset.
    for (int i = 0; i < kEach; ++i)
        sender.DispatchMessage(&target, new CMessage());
    // Counts the four callers and the draining thread. None goes on until all five have arrived,
    // which makes overlaps as likely as possible.
    std::latch start(kCallers + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kCallers; ++t)
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < kEach; ++i)
                sender.CallMessage(&target, new CMessage());
        });
    threads.emplace_back([&] {
        start.arrive_and_wait();
        // Queued handling has to take the same lock as direct calls, or this thread would overlap
        // with the callers.
        target.Drain();
    });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(overlaps, 0);
    // Four callers and one drain with 500 messages each: 5 * 500 = 2500, none lost and none
    // handled twice.
    EXPECT_EQ(target.Handled(), (kCallers + 1) * kEach);
    EXPECT_EQ(unguarded, (kCallers + 1) * kEach);
}

// Starts a caller on another thread from inside its own initialisation and
// reports whether that caller got in before the initialisation ended.
class SlowStarter : public ProbeComponent {
public:
    SlowStarter() : ProbeComponent("SlowStarter") {}
    ~SlowStarter() noexcept override
    {
        // The caller thread uses this component and its event, so it must be finished before
        // either goes. Destroying a std::thread that is still joinable would also end the program.
        if (m_Caller.joinable())
            m_Caller.join();
        // Closed only after the join, because the handler signals this handle from the caller
        // thread.
        norv::platform::CloseHandle(m_Handled);
    }
    // Starts as true, so the test also fails if Initialize never runs.
    bool handledDuringInitialize = true;

protected:
    void Initialize() override
    {
        OnMessage([this](CMessage*) {
            norv::platform::SetEvent(m_Handled);
            return nullptr;
        });
        // The message can live on this thread's stack because HandleMessage returns only when it
        // has been handled, however long the lock makes it wait.
        m_Caller = std::thread([this] {
            CMessage message;
            HandleMessage(&message);
        });
        // Long enough for an unguarded call to get through many times over.
        handledDuringInitialize =
            norv::platform::WaitForSingleObject(m_Handled, 100) == norv::platform::WAIT_OBJECT_0;
    }

private:
    // Manual reset and not signalled at first: once the handler has set it, it stays set, so a
    // signal given before the wait begins is not lost.
    norv::platform::HANDLE m_Handled = norv::platform::CreateEvent(nullptr, true, false, nullptr);
    std::thread m_Caller;
};

TEST_F(ComponentTest, NoMessageIsHandledBeforeTheInitialisationEnds)
{
    SlowStarter component;
    // Runs Initialize, which waits up to 100 ms for the other thread's call. That call can get in
    // only once this has returned.
    component.BaseInitialize(nullptr);
    EXPECT_FALSE(component.handledDuringInitialize);
    // Once initialised, the waiting call goes through.
    while (component.Handled() == 0)
        std::this_thread::yield();
}

TEST_F(ComponentTest, ReceiverMayCallItsOwnComponent)
{
    Trace trace;
    ProbeComponent self("Self", &trace);
    self.OnMessage([&](CMessage* message) -> CMessage* {
        // The outer message is still being handled, so this thread already has the component lock.
        // A lock that could not be entered again would stop here for good.
        if (message->GetName() == "Outer")
            self.CallMessage(&self, new CMessage("Inner"));
        return nullptr;
    });
    std::thread([&] {
        CMessage outer("Outer");
        self.HandleMessage(&outer);
    }).join();
    // A message is traced before its handler runs, so the outer one comes first although the inner
    // one is finished earlier.
    EXPECT_EQ(trace.Text(), "Self:Outer,Self:Inner,");
}

// -- diagnostics --------------------------------------------------------------------------

class SnapshotTest : public FrameworkFixture {
protected:
    void SetUp() override
    {
        FrameworkFixture::SetUp();
        // The vector is static and outlives each test, so lines from the test before must be
        // removed.
        s_Lines.clear();
        // The observer captures nothing, which is why the lines go to a static vector and not to a
        // member of the fixture.
        m_Previous = CComponent::SetSnapshotObserver([](const std::string& line) { s_Lines.push_back(line); });
    }
    void TearDown() override
    {
        // Restores the earlier observer, so components in later tests do not go on writing into
        // s_Lines.
        CComponent::SetSnapshotObserver(m_Previous);
        FrameworkFixture::TearDown();
    }

    static inline std::vector<std::string> s_Lines;
    CComponent::SnapshotObserver m_Previous = nullptr;
};

TEST_F(SnapshotTest, LogMessageHandlerDescribesTheReceipt)
{
    ProbeComponent receiver("Receiver");
    ProbeComponent sender("Sender");
    CMessage message("TestMessage");
    message.SetSender(&sender);
    receiver.LogMessageHandler(&message);
    EXPECT_EQ(s_Lines, std::vector<std::string>{"Receiver received asynchronous : TestMessage  from : Sender"});
}

// Regression: a message without sender crashed the handler.
TEST_F(SnapshotTest, LogMessageHandlerWithoutSenderEndsWithAnEmptySenderPiece)
{
    ProbeComponent receiver("Receiver");
    CMessage message("Orphan");
    receiver.LogMessageHandler(&message);
    EXPECT_EQ(s_Lines, std::vector<std::string>{"Receiver received asynchronous : Orphan  from : "});
}

// -- destruction ---------------------------------------------------------------------------

// Runs a check when it dies.
class LastWords : public CMessage {
public:
    explicit LastWords(std::function<void()> check) : m_Check(std::move(check)) {}
    // The check runs inside a noexcept destructor: it must not throw, and all that it captured by
    // reference must still exist when the message dies.
    ~LastWords() noexcept override { m_Check(); }

private:
    std::function<void()> m_Check;
};

TEST_F(ComponentTest, DestroyingAComponentReleasesItsMessagesAndLeavesTheEngineAndRegistry)
{
    Lifetimes lifetimes;
    ProbeComponent source("Source");
    ProbeComponent bystander("Bystander");
    // Created with new so that the test decides when it is destroyed and can look at the engine
    // and the registry afterwards.
    auto* doomed = new ProbeComponent("Doomed");
    doomed->Filed();
    // Doomed now gets an entry in all three listener tables, and below it also becomes a source
    // with a listener of its own. Its destruction has to clear both roles.
    doomed->RegisterComponentListener(&source);
    doomed->RegisterMessageClassListener("Shouted");
    bystander.RegisterComponentListener(doomed);
    m_Engine->RegisterComponentClassListener("Source", doomed);

    auto* kept = new TrackedMessage(lifetimes);
    // One hold goes to the queue and is released with it; the other lets the test read the count
    // afterwards.
    kept->HoldObject();
    kept->HoldObject();
    doomed->EnqueueMessage(new TrackedMessage(lifetimes));
    doomed->EnqueueMessage(kept);
    doomed->EnqueueMessage(new TrackedMessage(lifetimes));
    // Released with the queue: after the engine step, before the registry's.
    bool filedAtRelease = false;
    // The check captures locals of this test by reference, which is fine because the delete below
    // destroys the message while they are still in scope.
    doomed->EnqueueMessage(new LastWords([&] {
        filedAtRelease = m_Registry->ObjectExists("Doomed");
        m_Engine->PrintListeners(doomed);
    }));
    delete doomed;
    EXPECT_TRUE(filedAtRelease);
    // Bystander had registered with Doomed, so a list without it proves that the engine had
    // dropped Doomed before the queue was released.
    EXPECT_EQ(m_Output.Boxes(), std::vector<std::string>{"Listeners for : Doomed\n"});
    // Three tracked messages were queued; kept survives through its extra hold, and LastWords is
    // not counted by Lifetimes.
    EXPECT_EQ(lifetimes.destroyed, 2);
    EXPECT_EQ(kept->GetHoldCount(), 1);
    kept->ReleaseObject();
    EXPECT_FALSE(m_Registry->ObjectExists("Doomed"));

    // No table names it any more: a shout that would have reached it through
    // all three reaches nobody.
    auto* shout = new TrackedMessage(lifetimes, "Shouted");
    // The single hold is used up by the shout, so with no listener left the message is destroyed
    // at once.
    shout->HoldObject();
    source.DispatchMessage(shout);
    EXPECT_EQ(lifetimes.Alive(), 0);
    EXPECT_FALSE(bystander.HasMessages());
}

TEST_F(ComponentTest, FlushMessageQueueReleasesByName)
{
    Lifetimes lifetimes;
    Trace trace;
    ProbeComponent component("Component", &trace);
    component.EnqueueMessage(new TrackedMessage(lifetimes, "Drop"));
    component.EnqueueMessage(new TrackedMessage(lifetimes, "Keep"));
    component.FlushMessageQueue("Drop");
    EXPECT_EQ(lifetimes.destroyed, 1);
    EXPECT_EQ(component.Drain(), 1);
    component.EnqueueMessage(new TrackedMessage(lifetimes, "Drop"));
    component.FlushMessageQueue("");
    EXPECT_EQ(lifetimes.Alive(), 0);
    // Flushed messages are released without being handled, so the one that stayed in the queue is
    // the only one traced.
    EXPECT_EQ(trace.Text(), "Component:Keep,");
}

} // namespace
} // namespace lorvat
