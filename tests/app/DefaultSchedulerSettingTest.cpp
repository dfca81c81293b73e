// SPDX-License-Identifier: MIT
#include "AppFixture.h"

#include "norv/messaging/StandardMessages.h"
#include "norv/object/ObjectFactory.h"
#include "norv/scheduling/PoolScheduler.h"
#include "norv/scheduling/ThreadScheduler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <latch>
#include <memory>
#include <vector>

namespace lorvat::test {
namespace {

// Kind-2 components that meet on one latch: they all pass it only if the
// default scheduler runs them at the same time.
std::latch* s_Meeting = nullptr;

// Handling "Meet" blocks the worker that runs it until every expected component has arrived, so
// s_Meeting must be set before the message is queued.
class MeetingComponent : public CComponent {
public:
    MeetingComponent() : CComponent("MeetingComponent") {}
    CMessage* MessageReceiver(CMessage* message) override
    {
        if (message->GetName() == "Meet") {
            s_Meeting->arrive_and_wait();
            return nullptr;
        }
        return CComponent::MessageReceiver(message);
    }
};

ObjectFactoryClass<MeetingComponent> s_MeetingFactory("MeetingComponent", "Component", false, 2, 1,
                                                      "Meets the others on a latch", "");

class DefaultSchedulerSettingTest : public AppFixture {
protected:
    // Both settings belong to the process and would carry over into the next test. They are
    // cleared after the framework is down; -1 means nothing is set, so the environment decides
    // again.
    void TearDown() override
    {
        AppFixture::TearDown();
        CAppComponent::SetWorkerThreads(-1);
        unsetenv("NORV_WORKER_THREADS");
    }
};

TEST_F(DefaultSchedulerSettingTest, ByDefaultTheDefaultSchedulerIsOneWorkerThread)
{
    // The variable may be inherited from the shell that runs the tests.
    unsetenv("NORV_WORKER_THREADS");
    Start();
    EXPECT_NE(dynamic_cast<ThreadScheduler*>(CComponent::GetDefaultScheduler()), nullptr);
}

TEST_F(DefaultSchedulerSettingTest, SettingMakesTheDefaultSchedulerAPoolThatRunsKindTwoComponentsTogether)
{
    constexpr int kWorkers = 3;
    // Set before Start, which is when the default scheduler is made.
    NorvSystem::SetWorkerThreads(kWorkers);
    Start();
    auto* pool = dynamic_cast<PoolScheduler*>(CComponent::GetDefaultScheduler());
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GetWorkerCount(), static_cast<size_t>(kWorkers));

    // Three arrivals are needed. With two workers, two components would block and the third would
    // never be served, so the waits below would fail.
    std::latch meeting(kWorkers);
    s_Meeting = &meeting;
    std::vector<CComponent*> components;
    for (int i = 0; i < kWorkers; ++i) {
        components.push_back(CComponent::CreateComponentExternal("MeetingComponent"));
        auto* meet = new CMessage("Meet");
        meet->HoldObject();
        components.back()->EnqueueMessage(meet);
    }
    // Each wait ends after that component's "Meet", so none is still using the local latch when
    // the test returns.
    for (CComponent* component : components)
        EXPECT_TRUE(EventMessage::QueueBehindAndWait(component, 10000));
    for (CComponent* component : components)
        component->ReleaseObject();
}

TEST_F(DefaultSchedulerSettingTest, EnvironmentDecidesWhenNothingIsSetAndABadValueKeepsOneWorker)
{
    setenv("NORV_WORKER_THREADS", "2", 1);
    EXPECT_EQ(CAppComponent::GetWorkerThreads(), 2);
    setenv("NORV_WORKER_THREADS", "0", 1);
    EXPECT_EQ(CAppComponent::GetWorkerThreads(), 0);
    // A set value wins over the environment: 4 is returned although the variable says 0. After -1
    // the variable counts again, and "many" gives 1 and a debug line.
    CAppComponent::SetWorkerThreads(4);
    EXPECT_EQ(CAppComponent::GetWorkerThreads(), 4);
    CAppComponent::SetWorkerThreads(-1);
    setenv("NORV_WORKER_THREADS", "many", 1);
    EXPECT_EQ(CAppComponent::GetWorkerThreads(), 1);
    EXPECT_NE(m_Output.Debug().find("NORV_WORKER_THREADS is not a number of worker threads"), std::string::npos);
}

} // namespace
} // namespace lorvat::test
