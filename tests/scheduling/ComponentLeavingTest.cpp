// SPDX-License-Identifier: MIT
// A component destroyed on one thread while its scheduler's thread is still
// at work on it: the destruction waits for that service to end, and no later
// step of the scheduler picks the component up again.
#include "SchedulerFixture.h"

#include "norv/platform/Thread.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace lorvat::test {
namespace {

using norv::platform::WAIT_OBJECT_0;

// Holds the servicing thread in the release that ends a handling: past the
// handler and the component lock, still in the service of the component.
class LatchedMessage : public CMessage {
public:
    LatchedMessage(std::latch& released, std::latch& goOn) : CMessage("Latched"), m_Released(released), m_GoOn(goOn)
    {
        HoldObject();
    }
    ~LatchedMessage() noexcept override
    {
        m_Released.count_down();
        m_GoOn.wait();
    }

private:
    std::latch& m_Released;
    std::latch& m_GoOn;
};

enum class Kind { Worker, UserInterface };

class ComponentLeavingTest : public SchedulerFixture, public ::testing::WithParamInterface<Kind> {
protected:
    void SetUp() override
    {
        SchedulerFixture::SetUp();
        // Passes run where the test says, never on a post.
        m_Window->RunPasses(false);
    }
    void Attach(CComponent& component)
    {
        if (GetParam() == Kind::Worker)
            component.AttachDefaultScheduler();
        else
            component.AttachUIScheduler();
    }
    // The worker serves by itself; the user-interface scheduler's pass runs on
    // a thread of the test's, so that the test thread stays free to watch.
    std::thread StartServing()
    {
        if (GetParam() == Kind::Worker)
            return std::thread();
        return std::thread([this] { m_UIScheduler->ServiceComponents(); });
    }
    // Releases the component's last hold on a thread of its own; the returned
    // event is set once the release, and so the destruction, has returned.
    std::thread ReleaseElsewhere(CComponent* component, norv::platform::HANDLE done)
    {
        return std::thread([component, done] {
            component->ReleaseObject();
            norv::platform::SetEvent(done);
        });
    }
};

TEST_P(ComponentLeavingTest, DestructionWaitsUntilTheSchedulerNoLongerServicesTheComponent)
{
    auto* doomed = new Probe("Doomed");
    doomed->HoldObject();
    Attach(*doomed);
    std::latch released(1), goOn(1);
    doomed->EnqueueMessage(new LatchedMessage(released, goOn));
    std::thread serving = StartServing();
    released.wait();

    norv::platform::HANDLE destroyed = norv::platform::CreateEvent(nullptr, true, false, nullptr);
    std::thread killer = ReleaseElsewhere(doomed, destroyed);
    EXPECT_NE(norv::platform::WaitForSingleObject(destroyed, 300), WAIT_OBJECT_0)
        << "the component was destroyed while its scheduler still served it";
    goOn.count_down();
    EXPECT_EQ(norv::platform::WaitForSingleObject(destroyed, 10000), WAIT_OBJECT_0);
    killer.join();
    if (serving.joinable())
        serving.join();
    norv::platform::CloseHandle(destroyed);
}

INSTANTIATE_TEST_SUITE_P(BothSchedulers, ComponentLeavingTest, ::testing::Values(Kind::Worker, Kind::UserInterface),
                         [](const auto& test) { return test.param == Kind::Worker ? "Worker" : "UserInterface"; });

// A component whose own destructor takes its time, with messages still
// queued: a pass that ran meanwhile handled them on the half-destroyed
// object, which still looked whole while its destructor body ran.
class SlowToDie : public Probe {
public:
    SlowToDie(Trace& trace, std::latch& dying, std::latch& finish)
        : Probe("Doomed", &trace), m_Dying(dying), m_Finish(finish)
    {
    }
    ~SlowToDie() noexcept override
    {
        m_Dying.count_down();
        m_Finish.wait();
    }

private:
    std::latch& m_Dying;
    std::latch& m_Finish;
};

class UserInterfaceLeavingTest : public SchedulerFixture {
protected:
    // Service messages delivered so far, after delivering what is queued.
    int DeliverPosts()
    {
        while (norv::platform::PumpMessages() != 0) {
        }
        return m_Window->Posts();
    }
};

TEST_F(UserInterfaceLeavingTest, PassSkipsAComponentWhoseDestructionHasBegun)
{
    m_Window->RunPasses(false);
    Trace trace;
    std::latch dying(1), finish(1);
    auto* doomed = new SlowToDie(trace, dying, finish);
    doomed->HoldObject();
    doomed->AttachUIScheduler();
    Probe staying("Staying", &trace);
    staying.AttachUIScheduler();
    for (Probe* target : {static_cast<Probe*>(doomed), &staying}) {
        auto* message = new CMessage("Queued");
        message->HoldObject();
        target->EnqueueMessage(message);
    }

    std::thread killer([doomed] { doomed->ReleaseObject(); });
    dying.wait();
    const int posts = DeliverPosts();
    m_UIScheduler->ServiceComponents();
    EXPECT_EQ(trace.Text(), "Staying:Queued,");
    EXPECT_EQ(DeliverPosts(), posts) << "what is left is the leaving component's, and no pass serves it";
    finish.count_down();
    killer.join();
    EXPECT_EQ(m_UIScheduler->GetComponentCount(), 1u);
}

// A detach closes the component's service guard; attaching it again must
// open it, or no scheduler would serve it from then on.
TEST_F(UserInterfaceLeavingTest, ComponentDetachedAndAttachedAgainIsServedAgain)
{
    m_Window->RunPasses(false);
    Trace trace;
    Probe component("Back", &trace);
    component.AttachUIScheduler();
    component.DetachScheduler();
    component.AttachUIScheduler();
    auto* message = new CMessage("Queued");
    message->HoldObject();
    component.EnqueueMessage(message);
    m_UIScheduler->ServiceComponents();
    EXPECT_EQ(trace.Text(), "Back:Queued,");
    component.DetachScheduler();
}

} // namespace
} // namespace lorvat::test
