// SPDX-License-Identifier: MIT
#include "AppFixture.h"
#include "SchedulerFixture.h"

#include "norv/platform/Thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <thread>

namespace lorvat::test {
namespace {

using NorvSystemTest = AppFixture;

TEST_F(NorvSystemTest, SystemWindowServesUserInterfaceComponentsOnItsOwnThread)
{
    Start();
    ASSERT_TRUE(norv::platform::IsWindow(m_System->GetWindow()));
    EXPECT_EQ(DefaultScheduler::GetMessageWnd(), m_System->GetWindow());

    // A message sent from another thread is handled inside this thread's
    // message loop, which the handler then ends.
    Probe ui("UI");
    unsigned long handledOn = 0;
    ui.OnMessage([&](CMessage*) -> CMessage* {
        handledOn = norv::platform::GetCurrentThreadId();
        norv::platform::PostQuitMessage(7);
        return nullptr;
    });
    ui.AttachUIScheduler();
    std::thread sender([&] {
        Probe from("Sender");
        auto* message = new CMessage("FromAnotherThread");
        message->HoldObject();
        from.DispatchMessage(&ui, message);
    });
    EXPECT_EQ(norv::platform::RunMessageLoop(), 7);
    sender.join();
    EXPECT_EQ(handledOn, norv::platform::GetCurrentThreadId());
    EXPECT_EQ(m_System->OnNorvMsg(12, -5), 0);
    ui.DetachScheduler();
}

TEST_F(NorvSystemTest, DestructionShutsTheFrameworkDownAndDestroysTheWindow)
{
    Start();
    norv::platform::HWND window = m_System->GetWindow();
    Stop(false);
    EXPECT_FALSE(norv::platform::IsWindow(window));
    EXPECT_EQ(DefaultScheduler::GetMessageWnd(), nullptr);
    EXPECT_EQ(CBaseObject::GetObjectRegistry(), nullptr);
}

// A private worker destroys its scheduler on its own thread once its only
// component has gone. Shutting down at that moment, by StopAllThreads or by
// the destructor alone, must touch neither that scheduler nor its memory.
TEST_F(NorvSystemTest, ShutdownRightAfterAPrivateWorkersComponentHasGone)
{
    for (bool stopThreadsFirst : {true, false}) {
        for (int run = 0; run < 25; ++run) {
            Start();
            auto* own = new Probe("Own");
            own->CreateNewScheduler(0);
            ASSERT_TRUE(EventMessage::QueueBehindAndWait(own, 10000));
            own->ReleaseObject();
            Stop(stopThreadsFirst);
            m_Classes.Restore();
        }
    }
}

// A worker stuck in a handler costs one wait for its end, however many
// times the shutdown comes across it.
TEST_F(NorvSystemTest, AStuckWorkerIsWaitedForOnce)
{
    using namespace std::chrono;
    Start();
    std::latch entered(1), mayReturn(1);
    Probe stuck("Stuck");
    stuck.OnMessage([&](CMessage*) -> CMessage* {
        entered.count_down();
        mayReturn.wait();
        return nullptr;
    });
    stuck.Filed();
    auto* message = new CMessage("HoldUp");
    message->HoldObject();
    stuck.EnqueueMessage(message);
    entered.wait();
    norv::platform::ThreadHandle worker = dynamic_cast<ThreadScheduler*>(stuck.GetScheduler())->GetThread();

    const auto before = steady_clock::now();
    m_System->StopAllThreads();
    m_System->StopAllThreads();
    const auto waited = duration_cast<milliseconds>(steady_clock::now() - before);
    EXPECT_FALSE(worker->HasEnded());
    mayReturn.count_down();
    EXPECT_LT(waited.count(), 4000) << "one stuck worker, one wait of 2000 ms";
    EXPECT_EQ(worker->WaitForEnd(10000), norv::platform::WAIT_OBJECT_0);
}

} // namespace
} // namespace lorvat::test
