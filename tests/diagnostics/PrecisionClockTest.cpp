// SPDX-License-Identifier: MIT
#include "../support/FrameworkFixture.h"

#include "norv/components/ObjectRegistry.h"
#include "norv/components/PrecisionClock.h"
#include "norv/platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace lorvat {
namespace {

using namespace std::chrono_literals;

// Counter ticks in one microsecond, as the platform's counter runs.
int64_t TicksPerMicro()
{
    norv::platform::LARGE_INTEGER frequency{};
    norv::platform::QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart / 1000000;
}

// The microseconds a line shows, or -1 when it is not one.
int64_t MicrosOf(const std::string& line)
{
    const size_t at = line.rfind("\tSysTime:");
    long long minutes = 0;
    int seconds = 0, fraction = 0;
    if (at == std::string::npos ||
        std::sscanf(line.c_str() + at, "\tSysTime:%lld:%d.%d", &minutes, &seconds, &fraction) != 3)
        return -1;
    return (minutes * 60 + seconds) * 1000000LL + fraction;
}

// The figures are read from the counter value the test gives; the clock,
// never started, counts from 0.
TEST(PrecisionClock, LineShowsMinutesSecondsMillisAndMicros)
{
    PrecisionClock::Init();
    struct Row {
        const char* label;
        int64_t micros;
        const char* line;
    };
    const Row rows[] = {
        {"Load", 83004021, "Load\tSysTime:01:23.004021"},
        {"", 60000000, "\tSysTime:01:00.000000"},
        {"x", 59999999, "x\tSysTime:00:59.999999"},
        {"x", 999, "x\tSysTime:00:00.000999"},
        {"x", 0, "x\tSysTime:00:00.000000"},
        // From here on the microseconds no longer fit 32 bits.
        {"Run", 2147483648LL, "Run\tSysTime:35:47.483648"},
        {"Day", 86400000000LL, "Day\tSysTime:1440:00.000000"},
        {"Year", 31536000000123LL, "Year\tSysTime:525600:00.000123"},
    };
    PrecisionClock clock("unused", false);
    for (const Row& row : rows)
        EXPECT_EQ(clock.StringElapsed(row.label, row.micros * TicksPerMicro()), row.line);
    // Ticks short of a whole microsecond do not count.
    EXPECT_EQ(clock.StringElapsed("x", 2 * TicksPerMicro() - 1), "x\tSysTime:00:00.000001");
    norv::platform::LARGE_INTEGER now{};
    now.QuadPart = 1500 * TicksPerMicro();
    EXPECT_EQ(clock.StringElapsed("x", now), "x\tSysTime:00:00.001500");
}

// A module's clock may be read while the module loads, before start-up has
// measured the rates; that used to divide by zero.
TEST(PrecisionClock, FormatsBeforeTheRatesAreMeasured)
{
    PrecisionClock clock("early", false);
    EXPECT_EQ(clock.StringElapsed("early", 5 * TicksPerMicro()), "early\tSysTime:00:00.000005");
}

TEST(PrecisionClock, LabelOfAnyLengthIsKeptWhole)
{
    PrecisionClock::Init();
    const std::string label(5000, 'L');
    PrecisionClock clock(label.c_str(), false);
    EXPECT_EQ(clock.StringElapsed(label, 7 * TicksPerMicro()), label + "\tSysTime:00:00.000007");
    EXPECT_EQ(static_cast<std::string>(clock), label + "\tSysTime:00:00.000000") << "its own label, up to its end";
}

TEST(PrecisionClock, TimingReadsTheCounterNowAndAnEndedClockStandsStill)
{
    PrecisionClock::Init();
    PrecisionClock clock("Lap");
    EXPECT_TRUE(clock.IsTiming());
    std::this_thread::sleep_for(50ms);
    const std::string first = clock;
    EXPECT_GE(MicrosOf(first), 50000) << first;
    std::this_thread::sleep_for(2ms);
    EXPECT_GT(MicrosOf(clock), MicrosOf(first));

    clock.EndClock();
    EXPECT_FALSE(clock.IsTiming());
    const std::string ended = clock;
    std::this_thread::sleep_for(2ms);
    EXPECT_EQ(static_cast<std::string>(clock), ended);
    EXPECT_EQ(clock.StringElapsed("Lap"), ended);

    clock.StartClock(); // a restart counts from now
    EXPECT_LT(MicrosOf(clock), MicrosOf(ended));
}

using PrecisionClockFiling = test::FrameworkFixture;

TEST_F(PrecisionClockFiling, ClockIsFiledAsPrecisionClockWhateverItsLabel)
{
    PrecisionClock clock("Lap");
    EXPECT_EQ(m_Registry->FindObject("PrecisionClock"), &clock);
}

} // namespace
} // namespace lorvat
