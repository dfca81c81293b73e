// SPDX-License-Identifier: MIT
#include "norv/platform/WindowQueue.h"

#include "norv/platform/Event.h"
#include "norv/platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace norv::platform {
namespace {

// A window on the test's thread that appends "<name><message>," to a trace.
class TracingWindow {
public:
    // The name is copied into the procedure but the trace is held by reference, so the trace has
    // to be declared before the window and outlive it.
    TracingWindow(std::string& trace, std::string name)
        : m_Handle(CreateMessageWindow([&trace, name](HWND, unsigned message, std::uintptr_t, std::intptr_t) {
              trace += name + std::to_string(message) + ",";
              return 0L;
          }))
    {
    }
    // Destruction works only on the thread that created the window, so the object must also end
    // there.
    ~TracingWindow() { DestroyWindow(m_Handle); }
    TracingWindow(const TracingWindow&) = delete;
    TracingWindow& operator=(const TracingWindow&) = delete;

    HWND Handle() const { return m_Handle; }
    bool Post(unsigned message) const { return PostMessage(m_Handle, message, 0, 0); }

private:
    HWND m_Handle;
};

// Every test leaves the thread's queue empty and without a waker.
class WindowQueueTest : public ::testing::Test {
protected:
    // The waker goes first, since it may refer to locals of a test body that has already returned.
    // Draining takes a loop because one pump delivers only what was queued when it began, and a
    // procedure may post more.
    void TearDown() override
    {
        SetMessageWaker({});
        while (PumpMessages() != 0) {
        }
    }
};

TEST_F(WindowQueueTest, PostedMessagesArriveInPostingOrder)
{
    std::string trace;
    // Both windows belong to this thread and share its queue, so the order holds across windows
    // and not just within each.
    TracingWindow a(trace, "A"), b(trace, "B");
    EXPECT_TRUE(a.Post(1));
    EXPECT_TRUE(b.Post(2));
    EXPECT_TRUE(a.Post(3));
    EXPECT_EQ(trace, ""); // nothing runs until the thread pumps
    EXPECT_EQ(PumpMessages(), 3u);
    EXPECT_EQ(trace, "A1,B2,A3,");
    EXPECT_EQ(PumpMessages(), 0u);
}

TEST_F(WindowQueueTest, ParametersReachTheProcedure)
{
    HWND seen = nullptr;
    std::uintptr_t wSeen = 0;
    std::intptr_t lSeen = 0;
    HWND window = CreateMessageWindow([&](HWND self, unsigned, std::uintptr_t w, std::intptr_t l) {
        seen = self;
        wSeen = w;
        lSeen = l;
        return 0L;
    });
    // All bits set and a negative number show that neither parameter is narrowed or loses its sign
    // on the way.
    PostMessage(window, 4457, ~std::uintptr_t{0}, -5);
    PumpMessages();
    EXPECT_EQ(seen, window);
    EXPECT_EQ(wSeen, ~std::uintptr_t{0});
    EXPECT_EQ(lSeen, -5);
    DestroyWindow(window);
}

// Regression guard: a procedure that posts to its own window during a pump
// used to be able to keep that pump going for ever.
TEST_F(WindowQueueTest, PumpDeliversOnlyWhatWasQueuedWhenItBegan)
{
    int calls = 0;
    HWND window = CreateMessageWindow([&](HWND self, unsigned, std::uintptr_t, std::intptr_t) {
        ++calls;
        PostMessage(self, 1, 0, 0);
        return 0L;
    });
    PostMessage(window, 1, 0, 0);
    // Each delivery posts one more message, which waits for the next pump. Two pumps thus make two
    // calls and leave a third message in the queue.
    EXPECT_EQ(PumpMessages(), 1u);
    EXPECT_EQ(PumpMessages(), 1u);
    EXPECT_EQ(calls, 2);
    DestroyWindow(window); // discards the one still queued
    EXPECT_EQ(PumpMessages(), 0u);
}

TEST_F(WindowQueueTest, NestedPumpKeepsPostingOrder)
{
    std::string trace;
    TracingWindow other(trace, "B");
    HWND first = CreateMessageWindow([&](HWND, unsigned message, std::uintptr_t, std::intptr_t) {
        trace += "A" + std::to_string(message) + ",";
        if (message == 1) {
            // Message 4 joins the queue behind 2 and 3. The nested pump then delivers all three in
            // that order while the procedure for message 1 is still running, and leaves nothing
            // for the outer pump.
            other.Post(4);
            PumpMessages();
        }
        return 0L;
    });
    PostMessage(first, 1, 0, 0);
    other.Post(2);
    other.Post(3);
    PumpMessages();
    EXPECT_EQ(trace, "A1,B2,B3,B4,");
    DestroyWindow(first);
}

// -- destroyed windows ------------------------------------------------------------

TEST_F(WindowQueueTest, DestroyedWindowRefusesPostsAndDropsQueuedOnes)
{
    std::string trace;
    HWND window = nullptr;
    {
        TracingWindow doomed(trace, "A");
        // The handle is kept past the window's life to show that a stale one is recognised and
        // refused.
        window = doomed.Handle();
        doomed.Post(1);
        EXPECT_TRUE(IsWindow(window));
    }
    EXPECT_FALSE(IsWindow(window));
    SetLastError(0);
    EXPECT_FALSE(PostMessage(window, 2, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<unsigned long>(EBADF));
    EXPECT_EQ(PumpMessages(), 0u);
    EXPECT_EQ(trace, "");

    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(GetLastError(), static_cast<unsigned long>(EBADF));
    EXPECT_FALSE(PostMessage(nullptr, 1, 0, 0));
    EXPECT_FALSE(DestroyWindow(nullptr));
    // A window without a procedure is refused at creation, so no message can arrive with nothing
    // to call.
    EXPECT_EQ(CreateMessageWindow({}), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<unsigned long>(EINVAL));
}

TEST_F(WindowQueueTest, WindowMayDestroyItselfFromItsProcedure)
{
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    bool aliveDuringCall = false;
    int calls = 0;
    HWND window = CreateMessageWindow([&, token](HWND self, unsigned, std::uintptr_t, std::intptr_t) {
        ++calls;
        EXPECT_TRUE(DestroyWindow(self));
        aliveDuringCall = !watch.expired() && *token == 0; // the running procedure is not destroyed under it
        return 0L;
    });
    // From here on the token lives only through the window's procedure, so the weak reference
    // tells when that procedure is destroyed.
    token.reset();
    PostMessage(window, 1, 0, 0);
    PostMessage(window, 2, 0, 0);
    // Two messages were queued, but the first call destroys the window and with it the second
    // message, which is neither delivered nor counted.
    EXPECT_EQ(PumpMessages(), 1u);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(aliveDuringCall);
    EXPECT_TRUE(watch.expired()); // released once the call returned
}

TEST_F(WindowQueueTest, OnlyTheOwnerThreadDestroysAWindow)
{
    std::string trace;
    TracingWindow window(trace, "A");
    // Starts as true, so the false expected below can come only from the call itself.
    bool destroyed = true;
    unsigned long error = 0;
    std::thread([&] {
        destroyed = DestroyWindow(window.Handle());
        // The error is read on the thread that made the failing call; the join then makes both
        // results readable here.
        error = GetLastError();
    }).join();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(error, static_cast<unsigned long>(EPERM));
    EXPECT_TRUE(IsWindow(window.Handle()));
}

TEST_F(WindowQueueTest, WindowsEndWithTheirThread)
{
    HWND orphan = nullptr;
    std::thread([&] {
        orphan = CreateMessageWindow([](HWND, unsigned, std::uintptr_t, std::intptr_t) { return 0L; });
        // The thread ends without destroying its window or pumping, so the window and its message
        // are left to the clean-up at thread end.
        PostMessage(orphan, 1, 0, 0); // left undelivered
    }).join();
    ASSERT_NE(orphan, nullptr);
    EXPECT_FALSE(IsWindow(orphan));
    EXPECT_FALSE(PostMessage(orphan, 1, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<unsigned long>(EBADF));
}

// -- waking the owner ------------------------------------------------------------

TEST_F(WindowQueueTest, WakerIsCalledOncePerIdleToPendingChange)
{
    std::string trace;
    TracingWindow window(trace, "A");
    std::atomic<int> wakes{0};
    EXPECT_FALSE(SetMessageWaker([&] { ++wakes; }));

    std::thread([&] {
        for (unsigned i = 1; i <= 5; ++i)
            window.Post(i);
    }).join();
    // Five posts took the queue from empty to pending just once. This thread was held in the join
    // meanwhile, so the waker ran on another thread, which is why the counter is atomic. Once a
    // pump has emptied the queue, message 6 wakes again.
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_EQ(PumpMessages(), 5u);
    window.Post(6);
    EXPECT_EQ(wakes.load(), 2);
    PumpMessages();
    EXPECT_EQ(trace, "A1,A2,A3,A4,A5,A6,");
}

TEST_F(WindowQueueTest, PostDuringAPumpWakesAgain)
{
    std::atomic<int> wakes{0};
    SetMessageWaker([&] { ++wakes; });
    int calls = 0;
    HWND window = CreateMessageWindow([&](HWND self, unsigned, std::uintptr_t, std::intptr_t) {
        // The running pump will not deliver this message, so it needs a wake of its own; without
        // one, an owner that pumps only when woken would leave it waiting.
        if (++calls == 1)
            PostMessage(self, 2, 0, 0);
        return 0L;
    });
    PostMessage(window, 1, 0, 0);
    EXPECT_EQ(wakes.load(), 1);
    PumpMessages();
    EXPECT_EQ(wakes.load(), 2);
    PumpMessages();
    EXPECT_EQ(calls, 2);
    DestroyWindow(window);
}

TEST_F(WindowQueueTest, WakerInstalledWhileMessagesWaitIsCalledAtOnce)
{
    std::string trace;
    TracingWindow window(trace, "A");
    window.Post(1);
    int wakes = 0;
    // The message came before there was a waker, and no later post is certain to follow, so
    // installing the waker has to report it.
    SetMessageWaker([&] { ++wakes; });
    EXPECT_EQ(wakes, 1);
    std::function<void()> previous = SetMessageWaker({});
    ASSERT_TRUE(previous);
    // The waker handed back is the one installed above and still works, so calling it raises the
    // count from 1 to 2.
    previous();
    EXPECT_EQ(wakes, 2);
}

// -- blocking loop ----------------------------------------------------------------

TEST_F(WindowQueueTest, QuitPostedBeforeTheLoopEndsItAfterOnePump)
{
    std::string trace;
    TracingWindow window(trace, "A");
    window.Post(1);
    PostQuitMessage(3);
    // The quit does not overtake message 1: the loop pumps once, then returns the code it was
    // given.
    EXPECT_EQ(RunMessageLoop(), 3);
    EXPECT_EQ(trace, "A1,");
}

// Several threads post to a window of a thread blocked in its loop: every
// message is delivered on the owner thread, each poster's in its own order.
TEST_F(WindowQueueTest, LoopDeliversPostsFromManyThreadsOnItsOwnThread)
{
    constexpr unsigned kPosters = 4;
    constexpr unsigned kPerPoster = 2000;
    // The owner thread creates the window, and the latch keeps the posters from reading the handle
    // before it is set.
    std::latch ready(1);
    HWND window = nullptr;
    std::atomic<bool> wrongThread{false}, outOfOrder{false};
    int exitCode = 0;
    ThreadHandle owner = Thread::Start([&] {
        const unsigned long ownerId = GetCurrentThreadId();
        std::vector<std::uintptr_t> next(kPosters, 0);
        unsigned received = 0;
        // The message number carries the poster and the first parameter its running index. Each
        // poster has its own counter, so messages of different posters may interleave freely, but
        // an index that is skipped, repeated or early sets the flag.
        window = CreateMessageWindow([&](HWND, unsigned poster, std::uintptr_t index, std::intptr_t) {
            wrongThread = wrongThread || GetCurrentThreadId() != ownerId;
            outOfOrder = outOfOrder || index != next[poster]++;
            // 4 posters with 2000 messages each make 8000; the last one ends the loop from inside
            // the procedure, so a lost message would keep the owner from ending.
            if (++received == kPosters * kPerPoster)
                PostQuitMessage(42);
            return 0L;
        });
        ready.count_down();
        exitCode = RunMessageLoop();
        // The window is destroyed here because another thread would be refused.
        DestroyWindow(window);
    });
    ready.wait();
    std::vector<std::thread> posters;
    for (unsigned poster = 0; poster < kPosters; ++poster) {
        posters.emplace_back([&, poster] {
            for (std::uintptr_t i = 0; i < kPerPoster; ++i)
                ASSERT_TRUE(PostMessage(window, poster, i, 0));
        });
    }
    for (std::thread& poster : posters)
        poster.join();
    // The exit code is a plain int written by the owner, so it is read only after the owner's end
    // has been seen.
    ASSERT_EQ(owner->WaitForEnd(30000), WAIT_OBJECT_0);
    EXPECT_EQ(exitCode, 42);
    EXPECT_FALSE(wrongThread.load());
    EXPECT_FALSE(outOfOrder.load());
}

} // namespace
} // namespace norv::platform
