// SPDX-License-Identifier: MIT
#include "FrameworkFixture.h"
#include "Probes.h"
#include "SchedulerFixture.h"

#include "norv/object/ObjectFactory.h"
#include "norv/scheduling/BaseScheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace lorvat::test {
namespace {

using norv::platform::WAIT_OBJECT_0;
using norv::platform::WaitForSingleObject;

// The base scheduler as it is, stepped by the test: its position does not
// wrap, so a walk over the set ends at the end position.
class SteppedScheduler : public BaseScheduler {
public:
    SteppedScheduler() = default;
    ~SteppedScheduler() noexcept override { ++s_Destroyed; }

    void Rewind()
    {
        norv::platform::CriticalSectionLock lock(m_ComponentsLock);
        m_Current = m_Components.begin();
    }
    bool AtEnd()
    {
        norv::platform::CriticalSectionLock lock(m_ComponentsLock);
        return m_Current == m_Components.end();
    }

    static inline int s_Destroyed = 0;
};

class BaseSchedulerTest : public FrameworkFixture {
protected:
    void SetUp() override
    {
        FrameworkFixture::SetUp();
        // Made directly: the pointer takes the hold a factory would give.
        m_Scheduler = HoldPtr<SteppedScheduler>(new SteppedScheduler());
        m_Scheduler->BaseInitialize(nullptr);
    }
    void TearDown() override
    {
        m_Scheduler.Reset();
        FrameworkFixture::TearDown();
    }

    // Components on the scheduler, in their order of service (by address).
    std::vector<Probe*> AttachInAddressOrder(std::vector<Probe*> components)
    {
        for (Probe* component : components)
            component->AttachScheduler(m_Scheduler.Get());
        std::sort(components.begin(), components.end(), std::less<>());
        return components;
    }
    void Send(Probe* target, const char* name, int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            auto* message = new CMessage(name);
            message->HoldObject();
            target->EnqueueMessage(message);
        }
    }

    Trace m_Trace;
    HoldPtr<SteppedScheduler> m_Scheduler;
};

// A component that a scheduler has taken in is attached from that moment:
// it used to record its scheduler only after the attach had returned, so a
// second attach in between went through and it sat on two schedulers.
BaseScheduler* s_Second = nullptr;
std::string s_SecondAttach;
void AttachToTheSecondToo(CComponent* component)
{
    s_SecondAttach = ThrownText([&] { component->AttachScheduler(s_Second); });
}

TEST_F(BaseSchedulerTest, ComponentIsAttachedBeforeItsAttachReturns)
{
    HoldPtr<SteppedScheduler> second(new SteppedScheduler());
    Probe component("Component");
    s_Second = second.Get();
    BaseScheduler::AttachHook previous = BaseScheduler::SetAttachHook(&AttachToTheSecondToo);
    component.AttachScheduler(m_Scheduler.Get());
    BaseScheduler::SetAttachHook(previous);

    EXPECT_EQ(s_SecondAttach, "SchedulerException: Attaching component to more than one scheduler");
    EXPECT_EQ(component.GetScheduler(), m_Scheduler.Get());
    EXPECT_EQ(second->GetComponentCount(), 0u);
    component.DetachScheduler();
    EXPECT_EQ(component.GetScheduler(), nullptr);
}

TEST_F(BaseSchedulerTest, EachStepHandlesOneMessageOfOneComponentInAddressOrder)
{
    Probe a("A", &m_Trace), b("B", &m_Trace), idle("Idle", &m_Trace);
    std::vector<Probe*> order = AttachInAddressOrder({&a, &b, &idle});
    Send(&a, "1", 2);
    Send(&b, "1", 2);

    // The walk visits the idle component too: it costs a step and handles nothing.
    std::string expected;
    for (int round = 0; round < 2; ++round) {
        m_Scheduler->Rewind();
        for (Probe* component : order) {
            EXPECT_FALSE(m_Scheduler->AtEnd());
            m_Scheduler->ServiceNextComponent();
            if (component != &idle)
                expected += component->GetName() + ":1,";
            EXPECT_EQ(m_Trace.Text(), expected);
        }
        EXPECT_TRUE(m_Scheduler->AtEnd());
    }
    // At the end position a step does nothing, even with work waiting.
    Send(&a, "late");
    m_Scheduler->ServiceNextComponent();
    EXPECT_EQ(m_Trace.Text(), expected);
    EXPECT_TRUE(a.HasMessages());
}

TEST_F(BaseSchedulerTest, DetachingTheComponentAtThePositionMovesItToTheNextOne)
{
    Probe a("A", &m_Trace), b("B", &m_Trace), c("C", &m_Trace);
    std::vector<Probe*> order = AttachInAddressOrder({&a, &b, &c});
    for (Probe* component : order)
        Send(component, "1");

    m_Scheduler->Rewind();
    order[0]->DetachScheduler();
    m_Scheduler->ServiceNextComponent();
    EXPECT_EQ(m_Trace.Text(), order[1]->GetName() + ":1,");

    // The position is now on the last one; detaching it leaves the end.
    order[2]->DetachScheduler();
    EXPECT_TRUE(m_Scheduler->AtEnd());
}

TEST_F(BaseSchedulerTest, LastDetachStopsAPrivateSchedulerForGoodAndWakesIt)
{
    Probe a("A"), b("B");
    a.AttachScheduler(m_Scheduler.Get());
    b.AttachScheduler(m_Scheduler.Get());
    EXPECT_TRUE(m_Scheduler->IsRunning());

    struct Step {
        Probe* component;
        bool runningAfter;
    };
    for (Step step : {Step{&a, true}, Step{&b, false}}) {
        norv::platform::ResetEvent(m_Scheduler->GetWakeEvent());
        step.component->DetachScheduler();
        EXPECT_EQ(m_Scheduler->IsRunning(), step.runningAfter) << step.component->GetName();
        EXPECT_EQ(WaitForSingleObject(m_Scheduler->GetWakeEvent(), 0), WAIT_OBJECT_0) << "every change wakes";
    }

    a.AttachScheduler(m_Scheduler.Get());
    EXPECT_FALSE(m_Scheduler->IsRunning()) << "attaching never restarts a stopped scheduler";
}

TEST_F(BaseSchedulerTest, EachAttachedComponentHoldsTheScheduler)
{
    ObjectFactoryClass<SteppedScheduler> factory("SteppedScheduler", "Scheduler", false, 0, 1, "", "");
    auto* scheduler = dynamic_cast<SteppedScheduler*>(factory.CreateNewObject(nullptr));
    ASSERT_NE(scheduler, nullptr);
    EXPECT_EQ(scheduler->GetHoldCount(), 1) << "the factory's hold";

    constexpr int kComponents = 5;
    std::vector<std::unique_ptr<Probe>> components;
    for (int i = 0; i < kComponents; ++i) {
        components.push_back(std::make_unique<Probe>("P"));
        components.back()->AttachScheduler(scheduler);
    }
    EXPECT_EQ(scheduler->GetHoldCount(), kComponents + 1);
    EXPECT_EQ(scheduler->GetComponentCount(), size_t{kComponents});

    const int destroyedBefore = SteppedScheduler::s_Destroyed;
    components.front()->DetachScheduler();
    components.clear(); // the destructors detach the others

    EXPECT_EQ(scheduler->GetHoldCount(), 1);
    EXPECT_EQ(SteppedScheduler::s_Destroyed, destroyedBefore) << "the owner's hold keeps it";
    scheduler->ReleaseObject();
    EXPECT_EQ(SteppedScheduler::s_Destroyed, destroyedBefore + 1);
}

} // namespace
} // namespace lorvat::test
