// SPDX-License-Identifier: MIT
#include "norv/platform/Clock.h"

#include "norv/platform/Event.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace norv::platform {
namespace {

// Checks the performance counter and the millisecond clock against a real 30 ms wait on an event
// that is never set, then the counter's order over 100000 back-to-back reads, and last the results
// for null outputs and a zero period. The tests share no state and may run in any order.
TEST(Clock, CountersAdvanceWithRealTime)
{
    LARGE_INTEGER frequency{}, before{}, after{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 1'000'000'000);
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    const DWORD beforeMs = timeGetTime();

    HANDLE never = CreateEvent(nullptr, true, false, nullptr);
    ASSERT_EQ(WaitForSingleObject(never, 30), WAIT_TIMEOUT);
    CloseHandle(never);

    ASSERT_TRUE(QueryPerformanceCounter(&after));
    const DWORD elapsedMs = timeGetTime() - beforeMs; // unsigned: survives the wrap
    // With one tick per nanosecond, 30'000'000 ticks are the 30 ms waited; the upper limit of 60 s
    // leaves room for a busy machine.
    EXPECT_GE(after.QuadPart - before.QuadPart, 30'000'000);
    EXPECT_LT(after.QuadPart - before.QuadPart, 60'000'000'000);
    EXPECT_GE(elapsedMs, 29u); // whole milliseconds, each read rounded down
    EXPECT_LT(elapsedMs, 60'000u);
}

TEST(Clock, CounterNeverGoesBack)
{
    LARGE_INTEGER last{};
    QueryPerformanceCounter(&last);
    for (int i = 0; i < 100000; ++i) {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        // Equal values pass, since two reads may fall on the same tick.
        ASSERT_GE(now.QuadPart, last.QuadPart);
        last = now;
    }
}

TEST(Clock, NullOutputAndZeroPeriodFail)
{
    SetLastError(0);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<unsigned long>(EINVAL));
    EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    EXPECT_EQ(timeEndPeriod(0), TIMERR_NOCANDO);
}

} // namespace
} // namespace norv::platform
