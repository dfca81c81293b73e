// SPDX-License-Identifier: MIT
#include "FrameworkFixture.h"
#include "Probes.h"
#include "norv/scheduling/BaseScheduler.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace lorvat {
namespace {

using test::FrameworkFixture;
using test::Lifetimes;
using test::ProbeComponent;
using test::Trace;
using test::TrackedMessage;

// Writes "<component>," for every message queued to a component attached to
// it, in the order the enqueues happen; it services nothing. The only way to
// see the order in which one shout fills several queues.
class EnqueueWitness : public BaseScheduler {
public:
    explicit EnqueueWitness(Trace& trace) : m_Trace(trace) {}
    void ComponentMessageEnqueued(CComponent* component, bool) override { m_Trace.Add(component->GetName() + ","); }
    // Leaves no trace, so the text lists enqueues alone, even after the queues have been drained.
    void ComponentMessageDequeued(CComponent*, bool) override {}

private:
    Trace& m_Trace;
};

// A witness for the components a test shows it. Declared before them, it
// outlives them: each takes a hold on it while attached.
class Witnessing {
public:
    // Attached components take and drop holds of their own. Without this one, the witness would be
    // deleted as soon as the last component let go of it.
    Witnessing() : m_Witness(new EnqueueWitness(m_Enqueues)) { m_Witness->HoldObject(); }
    // Runs before the members are destroyed, so the trace still exists while the witness goes.
    ~Witnessing() { m_Witness->ReleaseObject(); }
    void Watch(std::initializer_list<CComponent*> components)
    {
        for (CComponent* component : components)
            component->AttachScheduler(m_Witness);
    }
    std::string Enqueues() { return m_Enqueues.Text(); }

private:
    // Must stay declared ahead of m_Witness: members are initialised in this order, and the
    // witness is given a reference to the trace.
    Trace m_Enqueues;
    EnqueueWitness* m_Witness;
};

class MessageEngineTest : public FrameworkFixture {
protected:
    // A message with the one hold a shout needs.
    TrackedMessage* Shoutable(const char* name = "Shouted")
    {
        // Counted in m_Lifetimes, which lets a test prove that the last delivery destroyed the
        // message.
        auto* message = new TrackedMessage(m_Lifetimes, name);
        message->HoldObject();
        return message;
    }
    // Has each component handle what it holds and returns "<name><count>,".
    std::string Drained(std::initializer_list<ProbeComponent*> components)
    {
        std::string counts;
        // The components are drained one after the other in list order, so list a component that
        // receives replies after the ones that send them.
        for (ProbeComponent* component : components)
            counts += component->GetName() + std::to_string(component->Drain()) + ",";
        return counts;
    }

    // This and the trace are declared ahead of the components and so outlive them; messages still
    // queued when a component dies can report their end here.
    Lifetimes m_Lifetimes;
    Trace m_Trace;
    ProbeComponent m_A{"A", &m_Trace};
    ProbeComponent m_B{"B", &m_Trace};
    ProbeComponent m_C{"C", &m_Trace};
    ProbeComponent m_D{"D", &m_Trace};
};

// -- shouts ---------------------------------------------------------------------------

TEST_F(MessageEngineTest, ShoutVisitsSourceThenMessageNameThenSenderNameWithOneHoldEach)
{
    Witnessing witness;
    {
        ProbeComponent b("B");
        ProbeComponent c("C");
        ProbeComponent d("D");
        // Attached before the shout, since the witness sees only what is enqueued from now on.
        witness.Watch({&b, &c, &d});
        // Registered in the reverse of the delivery order.
        m_Engine->RegisterComponentClassListener("A", &d);
        c.RegisterMessageClassListener("Shouted");
        b.RegisterComponentListener(&m_A);

        TrackedMessage* message = Shoutable();
        m_A.DispatchMessage(message);
        EXPECT_EQ(witness.Enqueues(), "B,C,D,");
        // The shout started with one hold and leaves one for each of the three queues, keeping
        // none for itself.
        EXPECT_EQ(message->GetHoldCount(), 3);
        EXPECT_EQ(message->GetSender(), &m_A);
        b.Drain();
        c.Drain();
        // B and C have released their holds, and D's alone keeps the message alive.
        EXPECT_EQ(m_Lifetimes.Alive(), 1);
        d.Drain();
        EXPECT_EQ(m_Lifetimes.Alive(), 0);
    }
}

TEST_F(MessageEngineTest, ListenersOfOneKeyAreVisitedInRegistrationOrder)
{
    Witnessing witness;
    {
        // Declared in a different order from the registration below, so that an order by
        // construction cannot pass for the expected one.
        ProbeComponent second("Second");
        ProbeComponent first("First");
        ProbeComponent third("Third");
        witness.Watch({&first, &second, &third});
        for (ProbeComponent* listener : {&first, &second, &third})
            listener->RegisterMessageClassListener("Shouted");
        m_A.DispatchMessage(Shoutable());
        EXPECT_EQ(witness.Enqueues(), "First,Second,Third,");
        Drained({&first, &second, &third});
    }
}

TEST_F(MessageEngineTest, OneDeliveryPerMatchingEntry)
{
    m_B.RegisterComponentListener(&m_A);
    m_B.RegisterMessageClassListener("Shouted");
    m_C.RegisterMessageClassListener("Other");
    m_A.DispatchMessage(Shoutable());
    // B matches twice, as a listener of A and by the message name, and gets the same message
    // twice. C waits for another name and gets nothing.
    EXPECT_EQ(Drained({&m_B, &m_C}), "B2,C0,");
    EXPECT_EQ(m_Lifetimes.Alive(), 0);
}

// Registers the listener through one of the three tables; the test runs it twice with the same
// arguments.
struct RepeatedRegistration {
    const char* label;
    std::function<void(CMessageEngine&, ProbeComponent& source, ProbeComponent& listener)> registerOnce;
};

void PrintTo(const RepeatedRegistration& value, std::ostream* stream) { *stream << value.label; }

class RepeatedRegistrationTest : public MessageEngineTest,
                                 public ::testing::WithParamInterface<RepeatedRegistration> {};

TEST_P(RepeatedRegistrationTest, PairIsKeptOnce)
{
    GetParam().registerOnce(*m_Engine, m_A, m_B);
    GetParam().registerOnce(*m_Engine, m_A, m_B);
    m_A.DispatchMessage(Shoutable());
    // A pair stored twice would deliver the one shout twice and give "B2,".
    EXPECT_EQ(Drained({&m_B}), "B1,");
}

INSTANTIATE_TEST_SUITE_P(
    Tables, RepeatedRegistrationTest,
    ::testing::Values(RepeatedRegistration{"Component",
                                           [](CMessageEngine& e, ProbeComponent& s, ProbeComponent& l) {
                                               e.RegisterComponentListener(&s, &l);
                                           }},
                      RepeatedRegistration{"MessageClass",
                                           [](CMessageEngine& e, ProbeComponent&, ProbeComponent& l) {
                                               e.RegisterMessageClassListener("Shouted", &l);
                                           }},
                      RepeatedRegistration{"ComponentClass",
                                           [](CMessageEngine& e, ProbeComponent& s, ProbeComponent& l) {
                                               e.RegisterComponentClassListener(s.GetName(), &l);
                                           }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(MessageEngineTest, ShoutThatNobodyHearsDestroysTheMessage)
{
    // This key and the one below differ from the real names, "Shouted" and "A", only in case:
    // names are matched exactly.
    m_B.RegisterMessageClassListener("shouted");
    m_Engine->RegisterComponentClassListener("a", &m_C);
    m_A.DispatchMessage(Shoutable());
    EXPECT_EQ(m_Lifetimes.Alive(), 0);
    EXPECT_EQ(Drained({&m_B, &m_C}), "B0,C0,");
}

TEST_F(MessageEngineTest, ShoutWithoutSenderSkipsTheComponentClassTable)
{
    m_B.RegisterMessageClassListener("Shouted");
    // An empty sender name must not stand in for a missing sender.
    m_Engine->RegisterComponentClassListener("", &m_C);
    // Goes to the engine directly, because DispatchMessage on a component would record that
    // component as the sender.
    m_Engine->ShoutMessage(Shoutable());
    EXPECT_EQ(Drained({&m_B, &m_C}), "B1,C0,");
    EXPECT_EQ(m_Lifetimes.Alive(), 0);
}

TEST_F(MessageEngineTest, ListenersReplyToTheShoutingComponent)
{
    // The return type is needed because the two returns, a null pointer and a TrackedMessage*,
    // would otherwise be deduced as different types.
    m_B.OnMessage([this](CMessage* message) -> CMessage* {
        if (message->GetName() != "Shouted")
            return nullptr;
        return new TrackedMessage(m_Lifetimes, "Heard");
    });
    m_B.RegisterMessageClassListener("Shouted");
    m_A.DispatchMessage(Shoutable());
    // Handling the shout puts B's reply into A's queue, so B has to be drained before A.
    m_B.Drain();
    EXPECT_EQ(Drained({&m_A}), "A1,");
    EXPECT_EQ(m_Trace.Text(), "B:Shouted,A:Heard,");
    EXPECT_EQ(m_Lifetimes.Alive(), 0);
}

// -- unregistration ------------------------------------------------------------------

// B listens through all three tables; A also listens to C.
class UnregistrationTest : public MessageEngineTest {
protected:
    void SetUp() override
    {
        MessageEngineTest::SetUp();
        m_B.RegisterComponentListener(&m_A);
        m_B.RegisterMessageClassListener("Shouted");
        m_Engine->RegisterComponentClassListener("A", &m_B);
        m_D.RegisterComponentListener(&m_A);
        m_A.RegisterComponentListener(&m_C);
    }
    // "<B's deliveries><D's deliveries>" of a shout from A, and A's of one from C.
    std::string Deliveries()
    {
        m_A.DispatchMessage(Shoutable());
        // The other name keeps this shout away from B's registration for "Shouted", so A, as C's
        // listener, is the only one to hear it.
        m_C.DispatchMessage(Shoutable("Quiet"));
        // Both shouts are queued before anything is handled, so the counts cover the two together.
        return Drained({&m_B, &m_D, &m_A});
    }
};

TEST_F(UnregistrationTest, EveryRegistrationIsHeardBeforehand)
{
    // B hears the shout from A once each by source, message name and sender name; D hears it by
    // source only, and A hears C.
    EXPECT_EQ(Deliveries(), "B3,D1,A1,");
}

TEST_F(UnregistrationTest, UnregisterPairRemovesOnlyThatComponentListener)
{
    m_Engine->UnregisterListener(&m_A, &m_B);
    // There is no such pair: the source comes first, and C does not listen to A. The reverse
    // entry, A listening to C, must survive, hence "A1,".
    m_Engine->UnregisterListener(&m_A, &m_C);
    EXPECT_EQ(Deliveries(), "B2,D1,A1,");
}

TEST_F(UnregistrationTest, UnregisterListenerRemovesItFromAllThreeTables)
{
    m_Engine->UnregisterListener(&m_B);
    // D's entry for the same source is untouched, and so is A's for C.
    EXPECT_EQ(Deliveries(), "B0,D1,A1,");
}

TEST_F(UnregistrationTest, UnregisterAllMyListenersSilencesTheSourceOnly)
{
    m_Engine->UnregisterAllMyListeners(&m_A);
    // The class tables still hear A, and A still hears C.
    EXPECT_EQ(Deliveries(), "B2,D0,A1,");
}

TEST_F(UnregistrationTest, UnregisterComponentRemovesItAsSourceAndAsListener)
{
    m_Engine->UnregisterComponent(&m_A);
    // B keeps two deliveries because its other entries are filed under names, not under the
    // component A. D loses its only source, and A no longer hears C.
    EXPECT_EQ(Deliveries(), "B2,D0,A0,");
    // The shout from C found no listener and was destroyed at once; the other died when B had
    // handled it twice.
    EXPECT_EQ(m_Lifetimes.Alive(), 0);
}

// -- listing and lifetime -------------------------------------------------------------

TEST_F(MessageEngineTest, PrintListenersShowsTheComponentTableOnly)
{
    ProbeComponent x("X");
    ProbeComponent y("Y");
    x.RegisterComponentListener(&m_A);
    y.RegisterComponentListener(&m_A);
    m_B.RegisterComponentListener(&m_C);
    // This entry and the next are filed under the name "A" in the other two tables; D must not
    // appear in the listing for A.
    m_Engine->RegisterComponentClassListener("A", &m_D);
    m_D.RegisterMessageClassListener("A");
    m_Engine->PrintListeners(&m_A);
    // D is a listener but has none of its own, so its box holds the heading alone.
    m_Engine->PrintListeners(&m_D);
    EXPECT_EQ(m_Output.Boxes(), (std::vector<std::string>{"Listeners for : A\n -->X\n -->Y\n", "Listeners for : D\n"}));
    EXPECT_EQ(m_Output.BoxTypes(), (std::vector<unsigned>{norv::platform::MB_OK, norv::platform::MB_OK}));
}

TEST_F(MessageEngineTest, EngineAnnouncesItselfAndWithdrawsWhenDestroyed)
{
    EXPECT_EQ(CComponent::GetMessageEngine(), m_Engine);
    EXPECT_STREQ(m_Engine->Name(), "CMessageEngine");
    EXPECT_EQ(m_Engine->GetType(), "Engine");
    EXPECT_FALSE(m_Engine->HasScheduler());
    EXPECT_EQ(m_Registry->FindObject("CMessageEngine"), m_Engine);
    // An entry in the old engine, there to show below that the new one does not inherit it.
    m_B.RegisterComponentListener(&m_A);

    NorvTestAccess::DestroyMessageEngine(m_Engine);
    EXPECT_EQ(CComponent::GetMessageEngine(), nullptr);
    EXPECT_FALSE(m_Registry->ObjectExists("CMessageEngine"));
    // Components die without an engine to leave.
    delete new ProbeComponent("Late");
    m_Engine = NorvTestAccess::CreateMessageEngine();
    ASSERT_NE(m_Engine, nullptr);
    // The new engine starts with empty tables.
    m_A.DispatchMessage(Shoutable());
    // B is still alive but would have to register again: its entry went with the old engine.
    EXPECT_EQ(Drained({&m_B}), "B0,");
}

} // namespace
} // namespace lorvat
