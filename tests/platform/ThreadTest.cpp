// SPDX-License-Identifier: MIT
#include "norv/platform/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

#include <sys/resource.h>

namespace norv::platform {
namespace {

using Clock = std::chrono::steady_clock;

// An event closed on scope exit.
class ScopedEvent {
public:
    // Starts unsignalled. With manual reset, the default, a Set that comes before the wait is not
    // lost and every later wait succeeds too.
    explicit ScopedEvent(bool manualReset = true) : m_Handle(CreateEvent(nullptr, manualReset, false, nullptr)) {}
    ~ScopedEvent() { CloseHandle(m_Handle); }
    ScopedEvent(const ScopedEvent&) = delete;
    ScopedEvent& operator=(const ScopedEvent&) = delete;

    void Set() { SetEvent(m_Handle); }
    bool WaitMs(unsigned long timeoutMs) { return WaitForSingleObject(m_Handle, timeoutMs) == WAIT_OBJECT_0; }

private:
    HANDLE m_Handle;
};

// On Linux a target of 0 means the calling thread, so the value read inside a started thread is
// that thread's own.
int CurrentNice()
{
    errno = 0;
    return ::getpriority(PRIO_PROCESS, 0);
}

TEST(Thread, RunsItsProcedureOnANewThreadAndEnds)
{
    unsigned long idInside = 0;
    ThreadHandle thread = Thread::Start([&] { idInside = GetCurrentThreadId(); });
    ASSERT_NE(thread, nullptr);
    // The procedure writes to a local of this test, which may be read only after this wait has
    // succeeded.
    ASSERT_EQ(thread->WaitForEnd(10000), WAIT_OBJECT_0);
    EXPECT_TRUE(thread->HasEnded());
    EXPECT_EQ(thread->GetId(), idInside);
    EXPECT_NE(idInside, GetCurrentThreadId());
    // The end stays signalled: the first wait did not use it up, so a second one succeeds even
    // with no time to wait.
    EXPECT_EQ(thread->WaitForEnd(0), WAIT_OBJECT_0);
}

TEST(Thread, WaitForEndIsBoundedWhileTheThreadRuns)
{
    ScopedEvent release;
    ThreadHandle thread = Thread::Start([&] { release.WaitMs(INFINITE); });
    EXPECT_FALSE(thread->HasEnded());
    const auto start = Clock::now();
    EXPECT_EQ(thread->WaitForEnd(60), WAIT_TIMEOUT);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));
    release.Set();
    // The procedure uses the event on this stack frame, so the thread has to end before the test
    // returns.
    EXPECT_EQ(thread->WaitForEnd(INFINITE), WAIT_OBJECT_0);
}

TEST(Thread, RunsToTheEndWhenTheStarterDropsItsHandle)
{
    ScopedEvent release, done;
    // A weak reference watches the record without keeping it alive itself.
    std::weak_ptr<Thread> record;
    {
        ThreadHandle thread = Thread::Start([&] {
            release.WaitMs(INFINITE);
            done.Set();
        });
        record = thread;
    }
    EXPECT_FALSE(record.expired()); // the running thread keeps its record
    release.Set();
    EXPECT_TRUE(done.WaitMs(10000));
}

TEST(Thread, ProcedureIsDestroyedBeforeTheEndIsSignalled)
{
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    // Moving the token in leaves the procedure as its sole owner, so the weak reference expires
    // just when the procedure is destroyed.
    ThreadHandle thread = Thread::Start([token = std::move(token)] {});
    ASSERT_EQ(thread->WaitForEnd(10000), WAIT_OBJECT_0);
    EXPECT_TRUE(watch.expired());
}

TEST(Thread, WaitForOwnEndReturnsAtOnce)
{
    ScopedEvent published;
    ThreadHandle thread;
    unsigned long result = WAIT_FAILED;
    Clock::duration waited{};
    ThreadHandle started = Thread::Start([&] {
        // The procedure reads the handle variable that the starter fills in only after Start has
        // returned; waiting for the event keeps the read behind that write.
        published.WaitMs(INFINITE);
        const auto start = Clock::now();
        result = thread->WaitForEnd(INFINITE);
        waited = Clock::now() - start;
    });
    thread = started;
    published.Set();
    ASSERT_EQ(started->WaitForEnd(10000), WAIT_OBJECT_0);
    // A thread's own end cannot come while it waits for it, so even an INFINITE wait answers with
    // a timeout instead of blocking for ever.
    EXPECT_EQ(result, WAIT_TIMEOUT);
    EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST(Thread, PriorityIsRecordedForEveryKernelValue)
{
    ScopedEvent release;
    ThreadHandle thread = Thread::Start([&] { release.WaitMs(INFINITE); });
    for (int priority : {THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL,
                         THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                         THREAD_PRIORITY_TIME_CRITICAL}) {
        // Raises may be refused by the OS; the record follows the request anyway.
        EXPECT_TRUE(SetThreadPriority(thread, priority)) << priority;
        EXPECT_EQ(GetThreadPriority(thread), priority);
    }
    // Values between or beyond the named levels are refused and leave the record alone, so it
    // still holds THREAD_PRIORITY_TIME_CRITICAL, the last one set by the loop above.
    for (int invalid : {3, -3, 14, 100}) {
        SetLastError(0);
        EXPECT_FALSE(SetThreadPriority(thread, invalid)) << invalid;
        EXPECT_EQ(GetLastError(), static_cast<unsigned long>(EINVAL));
        EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_TIME_CRITICAL);
    }
    release.Set();
    ASSERT_EQ(thread->WaitForEnd(10000), WAIT_OBJECT_0);
    // After the end only the record changes.
    EXPECT_TRUE(thread->SetPriority(THREAD_PRIORITY_LOWEST));
    EXPECT_EQ(thread->GetPriority(), THREAD_PRIORITY_LOWEST);
}

TEST(Thread, LoweredPriorityReachesTheOs)
{
    const int normal = CurrentNice();
    int niceInside = 0;
    ThreadHandle thread = Thread::Start([&] { niceInside = CurrentNice(); }, THREAD_PRIORITY_LOWEST);
    ASSERT_EQ(thread->WaitForEnd(10000), WAIT_OBJECT_0);
    EXPECT_EQ(thread->GetPriority(), THREAD_PRIORITY_LOWEST);
    // The lowest priority adds 10 to the nice value, capped at 19, the weakest Linux has: a start
    // from 0 gives 10, one from 12 gives 19.
    EXPECT_EQ(niceInside, std::min(normal + 10, 19));
}

TEST(Thread, NullHandleFails)
{
    SetLastError(0);
    EXPECT_FALSE(SetThreadPriority(nullptr, THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(GetLastError(), static_cast<unsigned long>(EBADF));
    // With no thread to ask, the getter answers with a reserved value rather than a priority.
    EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
}

} // namespace
} // namespace norv::platform
