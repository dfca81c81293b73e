// SPDX-License-Identifier: MIT
// Who may still touch a component: handlers that give back their own
// component's last hold, shouts into listeners that are dying, detaches while
// a handler runs, late queue reports to a private scheduler, look-ups by name
// against a concurrent last release. On every kind of scheduler, with the
// measuring switches off and on.
#include "SchedulerFixture.h"

#include "norv/diagnostics/MessageTrace.h"
#include "norv/diagnostics/Watchdog.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/object/ObjectFactory.h"
#include "norv/scheduling/PoolScheduler.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace lorvat::test {
namespace {

using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

IntegerMsg* Numbered(int number)
{
    auto* message = new IntegerMsg;
    message->SetNum(number);
    message->HoldObject();
    return message;
}

enum class Kind { DefaultWorker, OwnThread, Pool, UserInterface };
enum class Switches { Off, Trace, Watchdog };

struct Setting {
    Kind kind;
    Switches switches;
};

std::string SettingName(const ::testing::TestParamInfo<Setting>& info)
{
    static const char* kinds[] = {"DefaultWorker", "OwnThread", "Pool", "UserInterface"};
    static const char* switches[] = {"", "Traced", "Watched"};
    return std::string(kinds[static_cast<int>(info.param.kind)]) + switches[static_cast<int>(info.param.switches)];
}

// A component that knows when its own destruction has begun and whether one
// of its handlers is running at that moment.
class Mortal : public ProbeComponent {
public:
    explicit Mortal(const char* name, std::atomic<int>& handledWhileDying)
        : ProbeComponent(name), m_HandledWhileDying(handledWhileDying)
    {
    }
    ~Mortal() noexcept override
    {
        if (m_InHandler.load())
            ++m_HandledWhileDying;
        m_Dying.store(true);
    }
    CMessage* MessageReceiver(CMessage* message) override
    {
        m_InHandler.store(true);
        if (m_Dying.load())
            ++m_HandledWhileDying;
        CMessage* reply = ProbeComponent::MessageReceiver(message);
        if (m_Dying.load())
            ++m_HandledWhileDying;
        m_InHandler.store(false);
        return reply;
    }

private:
    std::atomic<int>& m_HandledWhileDying;
    std::atomic<bool> m_InHandler{false};
    std::atomic<bool> m_Dying{false};
};

class LifetimeTest : public SchedulerFixture, public ::testing::WithParamInterface<Setting> {
protected:
    void SetUp() override
    {
        SchedulerFixture::SetUp();
        m_Window->RunPasses(false);
        if (GetParam().kind == Kind::Pool) {
            m_Pool = Create<PoolScheduler>("PoolScheduler");
            ASSERT_NE(m_Pool, nullptr);
            m_Pool->Start(2);
        }
        if (GetParam().switches == Switches::Trace)
            MessageTrace::Start(1 << 10);
        if (GetParam().switches == Switches::Watchdog)
            SlowHandlerWatchdog::SetThresholdMs(60000);
    }
    void TearDown() override
    {
        MessageTrace::Stop();
        SlowHandlerWatchdog::SetThresholdMs(0);
        if (m_Pool)
            m_Pool->StopScheduler();
        SchedulerFixture::TearDown();
    }
    void Attach(CComponent& component)
    {
        switch (GetParam().kind) {
        case Kind::DefaultWorker: component.AttachDefaultScheduler(); break;
        case Kind::OwnThread: component.CreateNewScheduler(0); break;
        case Kind::Pool: component.AttachScheduler(m_Pool); break;
        case Kind::UserInterface: component.AttachUIScheduler(); break;
        }
    }
    // The user-interface scheduler is served by the test thread; the others
    // serve themselves.
    bool Until(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (GetParam().kind == Kind::UserInterface)
                m_UIScheduler->ServiceComponents();
            else
                std::this_thread::sleep_for(50us);
        }
        return true;
    }

    PoolScheduler* m_Pool = nullptr;
};

// Regression: the handler's release deleted the component under its own
// handling, which then unlocked freed memory and routed the reply in its
// name.
TEST_P(LifetimeTest, HandlerMayGiveBackItsOwnComponentsLastHold)
{
    std::atomic<int> handledWhileDying{0};
    ProbeComponent asker("Asker");
    auto* doomed = new Mortal("Doomed", handledWhileDying);
    doomed->HoldObject();
    Attach(*doomed);
    doomed->OnMessage([doomed](CMessage*) -> CMessage* {
        doomed->ReleaseObject();
        auto* reply = new CMessage("Reply");
        reply->HoldObject();
        return reply;
    });
    auto* question = new CMessage("Question");
    question->HoldObject();
    asker.DispatchMessage(doomed, question);
    ASSERT_TRUE(Until([&] { return asker.HasMessages(); }));
    EXPECT_EQ(handledWhileDying.load(), 0) << "the destructor ran while its handler did";
    EXPECT_EQ(asker.Drain(), 1) << "the reply named the component that made it";
}

// Regression: listeners went on handling shouts while their destructors ran,
// made ready again by the next shout after they had left their scheduler.
TEST_P(LifetimeTest, ShoutsNeverReachAListenerWhoseDestructionHasBegun)
{
    std::atomic<int> handledWhileDying{0};
    std::atomic<bool> stop{false};
    ProbeComponent shouter("Shouter");
    std::thread shouting([&] {
        while (!stop.load()) {
            auto* shout = new CMessage("Shouted");
            shout->HoldObject();
            shouter.DispatchMessage(shout);
        }
    });
    for (int round = 0; round < 100; ++round) {
        auto* listener = new Mortal("Listener", handledWhileDying);
        listener->HoldObject();
        Attach(*listener);
        listener->RegisterMessageClassListener("Shouted");
        ASSERT_TRUE(Until([&] { return listener->Handled() > 0; }));
        listener->ReleaseObject();
    }
    stop.store(true);
    shouting.join();
    EXPECT_EQ(handledWhileDying.load(), 0);
}

// Regression: an explicit detach returned while another thread was still in
// the component's handler, so the last release that followed destroyed the
// derived part under it.
TEST_P(LifetimeTest, DetachReturnsOnlyOnceNoHandlerRunsOnAnotherThread)
{
    if (GetParam().kind == Kind::UserInterface)
        GTEST_SKIP() << "the test thread is the one that serves";
    std::atomic<int> handledWhileDying{0};
    std::latch entered(1), goOn(1);
    std::atomic<bool> finished{false};
    auto* doomed = new Mortal("Doomed", handledWhileDying);
    doomed->HoldObject();
    Attach(*doomed);
    doomed->OnMessage([&](CMessage*) -> CMessage* {
        entered.count_down();
        goOn.wait();
        std::this_thread::sleep_for(2ms);
        finished.store(true);
        return nullptr;
    });
    auto* message = new CMessage("Slow");
    message->HoldObject();
    doomed->EnqueueMessage(message);
    entered.wait();
    std::thread letGo([&] { goOn.count_down(); });
    doomed->DetachScheduler();
    EXPECT_TRUE(finished.load()) << "the detach did not wait for the handler";
    doomed->ReleaseObject();
    letGo.join();
    EXPECT_EQ(handledWhileDying.load(), 0);
}

// Once a detach has returned no scheduler takes the component up again,
// though messages go on arriving.
TEST_P(LifetimeTest, NothingIsHandledOnceTheDetachHasReturned)
{
    if (GetParam().kind == Kind::UserInterface)
        GTEST_SKIP() << "the test thread is the one that serves";
    int handledAfterDetach = 0;
    for (int round = 0; round < 200; ++round) {
        ProbeComponent target("Target");
        Attach(target);
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            while (!stop.load()) {
                auto* message = new CMessage("Flowing");
                message->HoldObject();
                target.EnqueueMessage(message);
            }
        });
        while (target.Handled() < 10)
            std::this_thread::yield();
        target.DetachScheduler();
        const int atDetach = target.Handled();
        std::this_thread::sleep_for(100us);
        handledAfterDetach += target.Handled() - atDetach;
        stop.store(true);
        sender.join();
    }
    EXPECT_EQ(handledAfterDetach, 0);
}

INSTANTIATE_TEST_SUITE_P(EverySchedulerKind, LifetimeTest,
                         ::testing::Values(Setting{Kind::DefaultWorker, Switches::Off},
                                           Setting{Kind::DefaultWorker, Switches::Trace},
                                           Setting{Kind::DefaultWorker, Switches::Watchdog},
                                           Setting{Kind::OwnThread, Switches::Off},
                                           Setting{Kind::OwnThread, Switches::Trace},
                                           Setting{Kind::Pool, Switches::Off},
                                           Setting{Kind::Pool, Switches::Watchdog},
                                           Setting{Kind::UserInterface, Switches::Off},
                                           Setting{Kind::UserInterface, Switches::Trace}),
                         SettingName);

class LifetimeRaceTest : public SchedulerFixture {
protected:
    void SetUp() override
    {
        SchedulerFixture::SetUp();
        m_Window->RunPasses(false);
    }
};

// Regression: a sender read the private scheduler after its push and told it
// of the message after the component's detach had let it go and it had
// deleted itself. The report is held at that very moment.
struct StalledReport {
    static inline std::atomic<bool> stalled{false};
    static inline std::atomic<bool> detachReturned{false};
    static inline std::atomic<bool> detachReturnedDuringReport{false};
    static inline std::latch* reading = nullptr;
    static void Stall(CComponent&)
    {
        if (stalled.exchange(true))
            return;
        reading->count_down();
        std::this_thread::sleep_for(50ms);
        detachReturnedDuringReport.store(detachReturned.load());
    }
};

TEST_F(LifetimeRaceTest, DetachWaitsForAQueueReportThatReadItsSchedulerBefore)
{
    ProbeComponent target("Target");
    target.CreateNewScheduler(0);
    std::latch reading(1);
    StalledReport::reading = &reading;
    MessageQueue::s_BeforeReport = &StalledReport::Stall;
    std::thread sender([&] {
        auto* message = new CMessage("Sent");
        message->HoldObject();
        target.EnqueueMessage(message);
    });
    reading.wait();
    target.DetachScheduler();
    StalledReport::detachReturned.store(true);
    sender.join();
    MessageQueue::s_BeforeReport = nullptr;
    EXPECT_FALSE(StalledReport::detachReturnedDuringReport.load())
        << "the private scheduler was let go while a report still had it in hand";
}

// The same race left to chance, many times over, with three senders.
TEST_F(LifetimeRaceTest, LateQueueReportsNeverReachAPrivateSchedulerThatHasGone)
{
    for (int round = 0; round < 100; ++round) {
        ProbeComponent target("Target");
        target.CreateNewScheduler(0);
        std::latch start(4);
        std::vector<std::thread> senders;
        for (int i = 0; i < 3; ++i)
            senders.emplace_back([&] {
                start.arrive_and_wait();
                for (int n = 0; n < 200; ++n) {
                    auto* message = new CMessage("Sent");
                    message->HoldObject();
                    target.EnqueueMessage(message);
                }
            });
        start.arrive_and_wait();
        target.DetachScheduler();
        for (std::thread& sender : senders)
            sender.join();
    }
}

// Regression: two pools served one component after a detach and a re-attach
// while messages flowed, and each sender's messages were handled out of
// order.
TEST_F(LifetimeRaceTest, DetachAndReattachBetweenPoolsUnderTrafficKeepsEachSendersOrder)
{
    auto* first = Create<PoolScheduler>("PoolScheduler");
    auto* second = Create<PoolScheduler>("PoolScheduler");
    first->Start(2);
    second->Start(2);
    constexpr int kSenders = 3;
    constexpr int kEach = 3000;
    std::atomic<int> outOfOrder{0};
    std::atomic<int> handled{0};
    std::vector<int> last(kSenders, -1);
    ProbeComponent target("Target");
    target.OnMessage([&](CMessage* message) -> CMessage* {
        const int value = dynamic_cast<IntegerMsg*>(message)->GetNum();
        const int sender = value / kEach;
        const int number = value % kEach;
        if (number <= last[sender])
            ++outOfOrder;
        last[sender] = number;
        ++handled;
        return nullptr;
    });
    target.AttachScheduler(first);
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int n = 0; n < kEach; ++n) {
                target.EnqueueMessage(Numbered(s * kEach + n));
            }
        });
    for (int move = 0; handled.load() < kSenders * kEach && move < 100000; ++move) {
        target.DetachScheduler();
        target.AttachScheduler(move % 2 ? first : second);
    }
    for (std::thread& sender : senders)
        sender.join();
    EXPECT_TRUE(WaitFor([&] { return handled.load() == kSenders * kEach; }));
    target.DetachScheduler();
    EXPECT_EQ(outOfOrder.load(), 0);
    first->StopScheduler();
    second->StopScheduler();
}

// A handler may detach its own component and attach it elsewhere: it cannot
// wait for itself, and the service it is in is the old scheduler's last.
TEST_F(LifetimeRaceTest, HandlerThatMovesItsOwnComponentToAnotherSchedulerGoesOnThere)
{
    auto* pool = Create<PoolScheduler>("PoolScheduler");
    pool->Start(2);
    std::atomic<int> onWorker{0};
    std::atomic<int> total{0};
    std::thread::id oldWorker;
    ProbeComponent mover("Mover");
    mover.OnMessage([&](CMessage* message) -> CMessage* {
        if (message->GetName() == "Move") {
            oldWorker = std::this_thread::get_id();
            mover.DetachScheduler();
            mover.AttachScheduler(pool);
        } else if (mover.GetScheduler() == pool && std::this_thread::get_id() != oldWorker) {
            ++onWorker;
        }
        ++total;
        return nullptr;
    });
    mover.AttachDefaultScheduler();
    auto* move = new CMessage("Move");
    move->HoldObject();
    mover.EnqueueMessage(move);
    for (int n = 0; n < 100; ++n) {
        auto* after = new CMessage("After");
        after->HoldObject();
        mover.EnqueueMessage(after);
    }
    EXPECT_TRUE(WaitFor([&] { return total.load() == 101; }));
    EXPECT_EQ(onWorker.load(), 100);
    mover.DetachScheduler();
    pool->StopScheduler();
}

// A direct delete cannot wait before the derived part goes: it is said.
TEST_F(LifetimeRaceTest, DirectDeleteOfAHeldOrAttachedComponentIsReported)
{
    auto* held = new ProbeComponent("Held");
    held->HoldObject();
    delete held;
    auto* attached = new ProbeComponent("Attached");
    attached->AttachDefaultScheduler();
    delete attached;
    auto* plain = new ProbeComponent("Plain");
    delete plain;
    const std::string debug = m_Output.Debug();
    EXPECT_NE(debug.find("Component \"Held\" deleted directly while held; release its last hold instead"),
              std::string::npos)
        << debug;
    EXPECT_NE(debug.find("Component \"Attached\" deleted directly while attached"), std::string::npos) << debug;
    EXPECT_EQ(debug.find("\"Plain\""), std::string::npos) << debug;
}

// Regression: a null message, handed over only to wait for the lock, reached
// the receiver, was counted as a handling and, traced, was read through.
TEST_F(LifetimeRaceTest, NullMessageReachesNoReceiverAndCountsNoHandling)
{
    MessageTrace::Start(64);
    ProbeComponent component("Component");
    EXPECT_EQ(component.HandleMessage(nullptr), nullptr);
    MessageTrace::Stop();
    EXPECT_EQ(component.Handled(), 0);
    EXPECT_EQ(component.GetCounters().Handled(), 0u);
}

// Regression: a send by name enqueued to a pointer found without a hold,
// which a concurrent last release could free in between.
TEST_F(LifetimeRaceTest, SendsByNameHoldTheirTargetAgainstAConcurrentLastRelease)
{
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    ProbeComponent sender("Sender");
    std::thread sending([&] {
        while (!stop.load()) {
            auto* message = new CMessage("ByName");
            message->HoldObject();
            try {
                sender.DispatchMessage(std::string("Target"), message);
                ++delivered;
            } catch (ObjectNotFound&) {
                message->ReleaseObject();
            }
            auto* call = new CMessage("Called");
            call->HoldObject();
            try {
                if (CMessage* reply = sender.CallMessage(std::string("Target"), call))
                    reply->ReleaseObject();
            } catch (ObjectNotFound&) {
                call->ReleaseObject();
            }
        }
    });
    for (int round = 0; round < 2000; ++round) {
        auto* target = new ProbeComponent("Target");
        target->HoldObject();
        target->Filed();
        std::this_thread::yield();
        target->ReleaseObject();
    }
    stop.store(true);
    sending.join();
    SUCCEED() << delivered.load() << " sends by name delivered";
}

// Regression: a creation with an object name renamed the component after
// its Initialize, while its worker could already be handling what it had
// sent itself there and reading its name.
class NamesItselfAMessage : public CComponent {
public:
    CMessage* MessageReceiver(CMessage* message) override
    {
        if (message->GetName() == "ToSelf" && GetName() != "Chosen")
            ++*s_SeenUnderClassName;
        return CComponent::MessageReceiver(message);
    }
    static inline std::atomic<int>* s_SeenUnderClassName = nullptr;

protected:
    void Initialize() override
    {
        auto* message = new CMessage("ToSelf");
        message->HoldObject();
        DispatchMessage(this, message);
    }
};
ObjectFactoryClass<NamesItselfAMessage> s_NamesItselfFactory("LifetimeNamesItself", "Component", false, 2, 1, "",
                                                             "");

TEST_F(LifetimeRaceTest, ObjectNameIsInPlaceBeforeTheWorkerHandlesAnything)
{
    std::atomic<int> seenUnderClassName{0};
    NamesItselfAMessage::s_SeenUnderClassName = &seenUnderClassName;
    for (int round = 0; round < 50; ++round) {
        CComponent* component = CComponent::CreateComponentExternal("LifetimeNamesItself", "Chosen");
        ASSERT_NE(component, nullptr);
        EXPECT_TRUE(WaitFor([&] { return component->GetCounters().Handled() == 1; }));
        component->ReleaseObject();
    }
    EXPECT_EQ(seenUnderClassName.load(), 0);
}

} // namespace
} // namespace lorvat::test
