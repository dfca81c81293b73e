// SPDX-License-Identifier: MIT
#include "browser/GuiThread.h"

#include "GuiTestSupport.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace norv::browser {
namespace {

using testing::PumpUntil;

class GuiThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GuiThread::Attach());
        m_SavedStallMs = GuiThread::StallTimeoutMs();
        GuiThread::SetStallTimeoutMs(300);
    }
    void TearDown() override
    {
        GuiThread::SetStallTimeoutMs(m_SavedStallMs);
        GuiThread::Attach();
        // Nothing of one test may run in the next.
        QCoreApplication::processEvents();
    }

private:
    unsigned m_SavedStallMs = 0;
};

TEST_F(GuiThreadTest, InvokeOnGuiThreadRunsAtOnce)
{
    EXPECT_TRUE(GuiThread::IsGuiThread());
    bool ran = false;
    EXPECT_TRUE(GuiThread::Invoke([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST_F(GuiThreadTest, InvokeFromWorkerRunsOnGuiThreadAndWaitsForTheCall)
{
    const std::thread::id gui = std::this_thread::get_id();
    std::thread::id ranOn;
    bool seenAfterReturn = false;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        EXPECT_FALSE(GuiThread::IsGuiThread());
        const bool ran = GuiThread::Invoke([&] { ranOn = std::this_thread::get_id(); });
        seenAfterReturn = ran && ranOn == gui;
        finished = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_TRUE(seenAfterReturn);
}

TEST_F(GuiThreadTest, PostedCallsRunInPostingOrderAcrossThreads)
{
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            EXPECT_TRUE(GuiThread::Post([&order, i] { order.push_back(i); }));
    });
    worker.join();
    EXPECT_TRUE(GuiThread::Post([&order] { order.push_back(50); }));
    EXPECT_TRUE(order.empty()) << "a posted call runs when the loop turns, not in Post";
    EXPECT_TRUE(PumpUntil([&] { return order.size() == 51; }));
    for (int i = 0; i <= 50; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

// A modal dialog spins its own event loop inside a call; the calls queued
// after it must run inside that loop.
TEST_F(GuiThreadTest, CallWithNestedEventLoopDoesNotHoldUpLaterCalls)
{
    bool released = false;
    bool timedOut = false;
    bool outerDone = false;
    GuiThread::Post([&] {
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        GuiThread::Post([&] {
            released = true;
            loop.quit();
        });
        loop.exec();
        outerDone = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return outerDone; }));
    EXPECT_TRUE(released);
    EXPECT_FALSE(timedOut);
}

TEST_F(GuiThreadTest, ExceptionOfAnInvokedCallReachesTheCaller)
{
    std::string caught;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        try {
            GuiThread::Invoke([] { throw std::runtime_error("no window"); });
        } catch (const std::runtime_error& error) {
            caught = error.what();
        }
        finished = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_EQ(caught, "no window");
}

TEST_F(GuiThreadTest, NothingIsCarriedOnceDetached)
{
    GuiThread::Detach();
    EXPECT_FALSE(GuiThread::IsAttached());
    EXPECT_FALSE(GuiThread::IsGuiThread());
    int runs = 0;
    EXPECT_FALSE(GuiThread::Post([&] { ++runs; }));
    EXPECT_FALSE(GuiThread::Invoke([&] { ++runs; }));
    std::thread worker([&] { EXPECT_FALSE(GuiThread::Invoke([&] { ++runs; })); });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);
}

TEST_F(GuiThreadTest, AttachRefusesAThreadThatIsNotTheApplicationsThread)
{
    GuiThread::Detach();
    bool attached = true;
    std::thread worker([&] { attached = GuiThread::Attach(); });
    worker.join();
    EXPECT_FALSE(attached);
    EXPECT_FALSE(GuiThread::IsAttached());
}

// Whenever the detach comes, before the call was queued or while it waits,
// the waiting caller returns without the call having run.
TEST_F(GuiThreadTest, DetachReleasesAWaitingCaller)
{
    GuiThread::SetStallTimeoutMs(60000);
    std::atomic<int> runs{0};
    auto result = std::async(std::launch::async, [&] { return GuiThread::Invoke([&] { ++runs; }); });
    GuiThread::Detach();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(result.get());
    QCoreApplication::processEvents();
    EXPECT_EQ(runs.load(), 0);
}

// A window call from a worker while the GUI thread waits for that worker
// used to hang both threads.
TEST_F(GuiThreadTest, WorkerGivesUpOnAGuiThreadThatWaitsForIt)
{
    std::atomic<int> runs{0};
    auto result = std::async(std::launch::async, [&] { return GuiThread::Invoke([&] { ++runs; }); });
    // The GUI thread blocks on the worker without turning its event loop.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(result.get());
    // Withdrawn: it does not run late either.
    QTest::qWait(50);
    EXPECT_EQ(runs.load(), 0);
}

// Once a call runs, its code may use the caller's data: the caller waits for
// its end, even past the stall time-out.
TEST_F(GuiThreadTest, StartedCallIsWaitedForHoweverLongItTakes)
{
    std::atomic<bool> finished{false};
    bool ran = false;
    bool ended = false;
    std::thread worker([&] {
        ran = GuiThread::Invoke([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            ended = true;
        });
        finished = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(ended);
}

} // namespace
} // namespace norv::browser
