// SPDX-License-Identifier: MIT
#include "FrameworkFixture.h"
#include "Probes.h"
#include "SchedulerFixture.h"

#include "norv/object/ObjectFactory.h"
#include "norv/scheduling/BaseScheduler.h"

#include <gtest/gtest.h>

#include <vector>

namespace lorvat::test {
namespace {

using norv::platform::WAIT_OBJECT_0;
using norv::platform::WaitForSingleObject;

// The base scheduler as it is: it serves nothing by itself, so the tests
// see its attached set alone.
class SteppedScheduler : public BaseScheduler {
public:
    SteppedScheduler() = default;
    ~SteppedScheduler() noexcept override { ++s_Destroyed; }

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
