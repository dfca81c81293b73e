// SPDX-License-Identifier: MIT
#include "norv/platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace norv::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The cast drops fractions, so 59.9 ms counts as 59. A check for at least 60 therefore passes only
// once a full 60 ms have gone by. The steady clock keeps changes to the system time out of the
// measurement.
long long ElapsedMs(Clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// A set of events closed on scope exit.
class Events {
public:
    // Every event in the set has the same reset mode and starts unsignalled, so a test signals
    // exactly the ones it needs.
    Events(std::size_t count, bool manualReset)
    {
        for (std::size_t i = 0; i < count; ++i)
            m_Handles.push_back(CreateEvent(nullptr, manualReset, false, nullptr));
    }
    ~Events()
    {
        for (HANDLE handle : m_Handles)
            CloseHandle(handle);
    }
    // The set owns its handles. A copy would close them a second time, and by then a handle value
    // may already belong to a newer event.
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;

    HANDLE operator[](std::size_t i) const { return m_Handles[i]; }
    // The pointer stays valid for the life of the set, because the vector doesn't change after
    // construction.
    const HANDLE* Data() const { return m_Handles.data(); }
    unsigned long Count() const { return static_cast<unsigned long>(m_Handles.size()); }

private:
    std::vector<HANDLE> m_Handles;
};

// -- wait-any index -------------------------------------------------------------

struct WaitAnyCase {
    std::size_t count;
    bool manualReset;
    // Indices to signal before the wait, in the order they are set. Empty means the wait finds
    // nothing.
    std::vector<std::size_t> set;
    // WAIT_OBJECT_0 plus the lowest index in the set, or WAIT_TIMEOUT when the set is empty.
    unsigned long expected;
};

class WaitAnyIndex : public ::testing::TestWithParam<WaitAnyCase> {};

// All signals are in place before the wait, and the zero timeout makes it a plain look at the
// current state, so the result depends on neither threads nor timing.
TEST_P(WaitAnyIndex, ReturnsLowestSignalledIndex)
{
    const WaitAnyCase& c = GetParam();
    Events events(c.count, c.manualReset);
    for (std::size_t i : c.set)
        ASSERT_TRUE(SetEvent(events[i]));
    EXPECT_EQ(WaitForMultipleObjects(events.Count(), events.Data(), false, 0), c.expected);
}

// The case {2, 1} signals 2 first and still expects 1: position in the array decides, not the
// order of setting. The cases with 65 and 1000 handles go past the 64 that Win32 itself accepts in
// one wait, and 64 with index 63 sits right at that edge.
INSTANTIATE_TEST_SUITE_P(Table, WaitAnyIndex,
    ::testing::Values(WaitAnyCase{1, true, {}, WAIT_TIMEOUT}, WaitAnyCase{1, true, {0}, WAIT_OBJECT_0},
                      WaitAnyCase{3, true, {2}, WAIT_OBJECT_0 + 2}, WaitAnyCase{3, true, {2, 1}, WAIT_OBJECT_0 + 1},
                      WaitAnyCase{3, false, {0, 1, 2}, WAIT_OBJECT_0}, WaitAnyCase{3, false, {}, WAIT_TIMEOUT},
                      WaitAnyCase{64, true, {63}, WAIT_OBJECT_0 + 63},
                      WaitAnyCase{65, false, {64}, WAIT_OBJECT_0 + 64},
                      WaitAnyCase{1000, true, {999, 500, 501}, WAIT_OBJECT_0 + 500}),
    [](const ::testing::TestParamInfo<WaitAnyCase>& info) {
        // Test names may hold only letters, digits and underscores, and must differ within the
        // suite. Three manual-reset events with {2, 1} give "Of3ManualSet2_1"; three auto-reset
        // ones with nothing set give "Of3AutoNoneSet".
        std::string name = "Of" + std::to_string(info.param.count) + (info.param.manualReset ? "Manual" : "Auto");
        name += info.param.set.empty() ? "NoneSet" : "Set";
        for (std::size_t i = 0; i < info.param.set.size(); ++i)
            name += (i ? "_" : "") + std::to_string(info.param.set[i]);
        return name;
    });

// Events 1 and 2 are both set. The first wait reports 1 and must leave 2 signalled for the second;
// if it reset every signalled event it saw, the second wait would time out. The third wait shows
// that both signals are used up.
TEST(Event, WaitAnyConsumesOnlyTheReportedAutoResetEvent)
{
    Events events(3, false);
    SetEvent(events[1]);
    SetEvent(events[2]);
    EXPECT_EQ(WaitForMultipleObjects(3, events.Data(), false, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, events.Data(), false, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, events.Data(), false, 0), WAIT_TIMEOUT);
}

// -- reset modes ------------------------------------------------------------------

TEST(Event, ManualResetStaysSetUntilReset)
{
    HANDLE event = CreateEvent(nullptr, true, true, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(SetEvent(event)); // setting a set event changes nothing
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(event));
}

// An auto-reset event holds at most one signal. It keeps that signal while nobody waits, gives it
// to the first wait, and loses it on a reset.
TEST(Event, AutoResetSignalWaitsForOneConsumer)
{
    HANDLE event = CreateEvent(nullptr, false, false, nullptr);
    SetEvent(event);
    SetEvent(event); // not counted twice
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    SetEvent(event);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(Event, ManualResetReleasesEveryWaiter)
{
    constexpr int kWaiters = 8;
    HANDLE event = CreateEvent(nullptr, true, false, nullptr);
    std::latch started(kWaiters);
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&] {
            // Counted down before the wait begins, so the set may come while some threads are not
            // yet blocked. They still get through, because a manual-reset event stays signalled.
            started.count_down();
            if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0)
                ++released;
        });
    }
    started.wait();
    SetEvent(event);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(released.load(), kWaiters);
    CloseHandle(event);
}

TEST(Event, AutoResetReleasesOneWaiterPerSet)
{
    constexpr int kWaiters = 4;
    HANDLE event = CreateEvent(nullptr, false, false, nullptr);
    HANDLE releasedOne = CreateEvent(nullptr, false, false, nullptr);
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&] {
            WaitForSingleObject(event, INFINITE);
            // Raised before the report below, so that once the main thread is woken, its count
            // already includes this waiter.
            ++released;
            SetEvent(releasedOne);
        });
    }
    for (int round = 1; round <= kWaiters; ++round) {
        // The next set comes only after the previous one was reported. Two sets with no waiter
        // released between them would merge into one signal and leave a waiter blocked for good.
        SetEvent(event);
        ASSERT_EQ(WaitForSingleObject(releasedOne, 10000), WAIT_OBJECT_0);
        // Whether the waiters were blocked yet or not, one set lets one through.
        EXPECT_EQ(WaitForSingleObject(releasedOne, 50), WAIT_TIMEOUT);
        EXPECT_EQ(released.load(), round);
    }
    for (std::thread& thread : threads)
        thread.join();
    CloseHandle(event);
    CloseHandle(releasedOne);
}

// -- time-outs ----------------------------------------------------------------------

TEST(Event, TimedWaitsLastAtLeastTheirTimeout)
{
    Events events(3, false);
    auto start = Clock::now();
    // The single-handle and many-handle waits are timed separately, each against its own start.
    EXPECT_EQ(WaitForSingleObject(events[0], 60), WAIT_TIMEOUT);
    EXPECT_GE(ElapsedMs(start), 60);
    start = Clock::now();
    EXPECT_EQ(WaitForMultipleObjects(3, events.Data(), false, 60), WAIT_TIMEOUT);
    EXPECT_GE(ElapsedMs(start), 60);
    // The timed-out waits left nothing behind: the events still work.
    SetEvent(events[2]);
    EXPECT_EQ(WaitForMultipleObjects(3, events.Data(), false, 60), WAIT_OBJECT_0 + 2);
}

TEST(Event, ZeroTimeoutNeverBlocks)
{
    Events events(1000, true);
    const auto start = Clock::now();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(WaitForMultipleObjects(1000, events.Data(), false, 0), WAIT_TIMEOUT);
    // 100 polls of 1000 handles get 5 seconds, or 50 ms each. The bound is loose on purpose: it
    // catches a call that blocks, not a slow machine.
    EXPECT_LT(ElapsedMs(start), 5000);
}

// -- waking across threads ----------------------------------------------------------

TEST(Event, SetFromAnotherThreadWakesAWaitOnManyHandles)
{
    Events events(1000, false);
    std::latch waiting(1);
    // Starts as a value the test doesn't expect, so a result that was never written can't pass. It
    // needs no atomic, since it is read only after the join.
    unsigned long result = WAIT_FAILED;
    std::thread waiter([&] {
        waiting.count_down();
        result = WaitForMultipleObjects(events.Count(), events.Data(), false, INFINITE);
    });
    waiting.wait();
    SetEvent(events[737]);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0 + 737);
    // The auto-reset signal went to the waiter.
    EXPECT_EQ(WaitForSingleObject(events[737], 0), WAIT_TIMEOUT);
}

// Each round sets one random event of many and waits for the consumer to report
// it: a signal lost in a race between registering and setting hangs the test.
TEST(Event, NoSignalIsLostBetweenRacingWaitsAndSets)
{
    constexpr int kRounds = 20000;
    Events events(50, false);
    HANDLE ack = CreateEvent(nullptr, false, false, nullptr);
    std::vector<unsigned long> seen;
    seen.reserve(kRounds);
    std::thread consumer([&] {
        for (int i = 0; i < kRounds; ++i) {
            // The timeout turns a lost signal into a recorded WAIT_TIMEOUT, which can't match any
            // index sent.
            seen.push_back(WaitForMultipleObjects(events.Count(), events.Data(), false, 10000));
            SetEvent(ack);
        }
    });
    // The fixed seed gives the same sequence of events on every run.
    std::mt19937 random(7);
    std::vector<unsigned long> sent;
    for (int i = 0; i < kRounds; ++i) {
        sent.push_back(random() % events.Count());
        SetEvent(events[sent.back()]);
        // Waiting for the report keeps at most one signal pending. With two pending, the lower
        // index would be reported first and the order would no longer match what was sent.
        ASSERT_EQ(WaitForSingleObject(ack, 10000), WAIT_OBJECT_0) << "round " << i;
    }
    consumer.join();
    // The lists compare directly because WAIT_OBJECT_0 is zero, which makes a wait's result the
    // index itself.
    EXPECT_EQ(seen, sent);
    CloseHandle(ack);
}

// Two waiters share the same auto-reset events: every signal reaches exactly one
// of them, and the manual-reset stop event at index 0 then releases both.
TEST(Event, CompetingWaitersShareAutoResetSignalsExactlyOnce)
{
    constexpr int kSignals = 5000;
    HANDLE handles[3] = {CreateEvent(nullptr, true, false, nullptr), CreateEvent(nullptr, false, false, nullptr),
                         CreateEvent(nullptr, false, false, nullptr)};
    HANDLE ack = CreateEvent(nullptr, false, false, nullptr);
    std::atomic<int> received{0};
    auto consume = [&] {
        // Only the stop event at index 0 ends the loop; a result of 1 or 2 is a signal to count
        // and acknowledge.
        while (WaitForMultipleObjects(3, handles, false, INFINITE) != WAIT_OBJECT_0) {
            ++received;
            SetEvent(ack);
        }
    };
    std::thread first(consume), second(consume);
    for (int i = 0; i < kSignals; ++i) {
        // Alternates between indices 1 and 2, so both auto-reset events are used.
        SetEvent(handles[1 + i % 2]);
        ASSERT_EQ(WaitForSingleObject(ack, 10000), WAIT_OBJECT_0) << "signal " << i;
    }
    // Set only after the last signal was acknowledged: the lowest index wins, so an earlier stop
    // would hide signals still pending behind it.
    SetEvent(handles[0]);
    first.join();
    second.join();
    EXPECT_EQ(received.load(), kSignals);
    // Each signal's acknowledgement was taken in the loop above. One left over would mean that a
    // signal had reached both waiters.
    EXPECT_EQ(WaitForSingleObject(ack, 0), WAIT_TIMEOUT);
    for (HANDLE handle : handles)
        CloseHandle(handle);
    CloseHandle(ack);
}

TEST(Event, ClosingAnEventOthersWaitOnLetsThemTimeOut)
{
    HANDLE event = CreateEvent(nullptr, true, false, nullptr);
    std::latch waiting(1);
    unsigned long result = WAIT_FAILED;
    std::thread waiter([&] {
        waiting.count_down();
        // The wait has its own limit, so the test ends even though the close doesn't wake the
        // waiter.
        result = WaitForSingleObject(event, 100);
    });
    waiting.wait();
    EXPECT_TRUE(CloseHandle(event));
    waiter.join();
    // Either the wait began before the close and ran out, or it found the
    // handle closed; it never reports a signal.
    EXPECT_TRUE(result == WAIT_TIMEOUT || result == WAIT_FAILED) << result;
    // An event created after the close, possibly under the same handle value, must start with its
    // own state and not with traces of the closed one.
    HANDLE next = CreateEvent(nullptr, false, true, nullptr);
    EXPECT_EQ(WaitForSingleObject(next, 0), WAIT_OBJECT_0);
    CloseHandle(next);
}

// -- errors -------------------------------------------------------------------------

TEST(Event, InvalidHandlesFailWithBadHandle)
{
    // Created first: a closed handle's value is handed out again by the next CreateEvent.
    HANDLE live = CreateEvent(nullptr, false, true, nullptr);
    HANDLE closed = CreateEvent(nullptr, true, false, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    for (HANDLE handle : {HANDLE{nullptr}, closed}) {
        // Cleared before each call, so that the EBADF read afterwards comes from that call and not
        // from an earlier one.
        SetLastError(0);
        EXPECT_FALSE(SetEvent(handle));
        EXPECT_EQ(GetLastError(), static_cast<unsigned long>(EBADF));
        SetLastError(0);
        EXPECT_FALSE(ResetEvent(handle));
        EXPECT_EQ(GetLastError(), static_cast<unsigned long>(EBADF));
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), static_cast<unsigned long>(EBADF));
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(handle));
        EXPECT_EQ(GetLastError(), static_cast<unsigned long>(EBADF));
    }
    // A closed handle anywhere in a wait-any fails the wait before the
    // auto-reset signal earlier in the list is taken.
    HANDLE mixed[2] = {live, closed};
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, false, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(live, 0), WAIT_OBJECT_0);
    CloseHandle(live);
}

TEST(Event, UnsupportedRequestsFailWithTheirCode)
{
    SetLastError(0);
    EXPECT_EQ(CreateEvent(nullptr, true, false, "shared"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<unsigned long>(ENOTSUP));

    Events events(2, true);
    EXPECT_EQ(WaitForMultipleObjects(0, events.Data(), false, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<unsigned long>(EINVAL));
    EXPECT_EQ(WaitForMultipleObjects(2, nullptr, false, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<unsigned long>(EINVAL));
    EXPECT_EQ(WaitForMultipleObjects(2, events.Data(), true, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<unsigned long>(ENOTSUP));
    SetEvent(events[0]);
    // With a single handle, waiting for all is the same as waiting for any, so this request is
    // accepted where the one with two handles was refused.
    EXPECT_EQ(WaitForMultipleObjects(1, events.Data(), true, 0), WAIT_OBJECT_0);
}

// The failing call runs on a thread of its own and has finished by the join, so a last error
// shared between threads would show up here as nonzero.
TEST(Event, LastErrorBelongsToTheFailingThread)
{
    SetLastError(0);
    std::thread([] { SetEvent(nullptr); }).join();
    EXPECT_EQ(GetLastError(), 0ul);
}

TEST(Event, FormatMessageGivesTheSystemText)
{
    EXPECT_EQ(FormatMessage(EBADF), std::strerror(EBADF));
    // The text for an unknown code differs between systems, so only its presence is checked.
    EXPECT_FALSE(FormatMessage(999999).empty());
}

} // namespace
} // namespace norv::platform
