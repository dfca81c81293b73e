// SPDX-License-Identifier: MIT
#include "AppFixture.h"
#include "SchedulerFixture.h"

#include "norv/platform/Thread.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace lorvat::test
