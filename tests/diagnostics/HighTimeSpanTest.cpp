// SPDX-License-Identifier: MIT
#include "norv/platform/StringTable.h"
#include "norv/time/HighTime.h"
#include "norv/time/HighTimeSpan.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace np = norv::platform;

namespace {

// Spans count in ticks of 100 nanoseconds, so one second is 10,000,000 ticks. The expected values
// below are built from these constants in 64-bit arithmetic.
constexpr long long kTicksPerSecond = 10000000;
constexpr long long kTicksPerMinute = 60 * kTicksPerSecond;

// Rebuilds the raw tick count from the public getters: whole microseconds times 10, plus the
// left-over nanoseconds divided by 100. Both parts carry the span's sign, so a span of -1 tick
// gives 0 * 10 + -100 / 100 = -1. The sum stays within 64 bits even for LLONG_MIN.
long long Ticks(const CHighTimeSpan& span)
{
    return span.GetTotalMicroSeconds() * 10 + span.GetNanoSeconds() / 100;
}

// The status goes on after construction, so a span can hold a real tick count and still be invalid
// or null. The arithmetic and comparison tests depend on that pairing.
CHighTimeSpan WithStatus(long long ticks, CHighTimeSpan::HighTimeSpanStatus status)
{
    CHighTimeSpan span(ticks);
    span.SetStatus(status);
    return span;
}

std::string FormatBuffer(const CHighTimeSpan& span, const char* format, int size = 128)
{
    // The fill byte is not zero, so a result that Format left unterminated would show up as
    // trailing fill characters. The string's own terminator still ends the read.
    std::string buffer(static_cast<std::size_t>(size), '\x7f');
    const char* result = span.Format(buffer.data(), size, format);
    // A null result becomes a visible marker, because building a std::string from a null pointer
    // is undefined.
    return result ? std::string(result) : std::string("<null>");
}

} // namespace

TEST(HighTimeSpan, ComponentsRoundTheNanosecondsAndCarry)
{
    // 750 ns is 7.5 ticks, which rounds to 8 ticks, so the span reads back 800 ns.
    const CHighTimeSpan span(1, 2, 3, 4, 5, 6, 750);
    EXPECT_EQ(CHighTimeSpan::valid, span.GetStatus());
    EXPECT_EQ(8, Ticks(span) % 10);
    EXPECT_EQ(1, span.GetDays());
    EXPECT_EQ(2, span.GetHours());
    EXPECT_EQ(3, span.GetMinutes());
    EXPECT_EQ(4, span.GetSeconds());
    EXPECT_EQ(5, span.GetMilliSeconds());
    EXPECT_EQ(6, span.GetMicroSeconds());
    EXPECT_EQ(800, span.GetNanoSeconds());
}

TEST(HighTimeSpan, SettingFromComponentsRows)
{
    struct Row {
        long days;
        int hours, minutes, seconds, milli, micro, nano;
        long long expectedTicks;
    };
    // Nanoseconds round to the nearest tick with halves going away from zero: 50 gives 1, -50
    // gives -1, and 49 or -49 gives 0. 999 rounds up to 10 ticks, a whole microsecond. Components
    // may have mixed signs or exceed their usual range, since they are simply summed: 1 day and -1
    // hour make 23 hours.
    const Row rows[] = {
        {0, 0, 0, 0, 0, 0, -50, -1},
        {0, 0, 0, 0, 0, 0, -49, 0},
        {0, 0, 0, 0, 0, 0, 49, 0},
        {0, 0, 0, 0, 0, 0, 50, 1},
        {0, 0, 0, 0, 0, 0, 999, 10},
        {1, -1, 0, 0, 0, 0, 0, 23 * 60 * kTicksPerMinute},
        {0, 0, 0, 0, 0, 0, 1000, 10},
        {0, 0, -90, 0, 0, 0, 0, -90 * kTicksPerMinute},
        {0, 25, 61, 61, 1001, 1001, 0, ((25 * 60 + 61) * 60 + 61) * kTicksPerSecond + 1001 * 10000 + 10010},
        {-1, 0, 0, 0, 0, 0, 0, -86400 * kTicksPerSecond},
        // Large components add up exactly, past where 32 bits would overflow.
        {0, 0, 0, INT_MAX, INT_MAX, 0, 0, INT_MAX * kTicksPerSecond + INT_MAX * 10000LL},
    };
    for (const Row& row : rows) {
        CHighTimeSpan span;
        // Starting from invalid proves that setting the components also makes the span valid
        // again.
        span.SetStatus(CHighTimeSpan::invalid);
        span.SetHighTimeSpan(row.days, row.hours, row.minutes, row.seconds, row.milli, row.micro, row.nano);
        EXPECT_EQ(CHighTimeSpan::valid, span.GetStatus());
        EXPECT_EQ(row.expectedTicks, Ticks(span))
            << row.days << ' ' << row.hours << ' ' << row.minutes << ' ' << row.seconds << ' ' << row.nano;
    }
}

TEST(HighTimeSpan, NegativeSpanHasNegativeComponents)
{
    // The sign is carried by each non-zero component: -90 minutes splits into -1 hour and -30
    // minutes, not -2 hours and +30.
    const CHighTimeSpan span(0, 0, -90, 0, 0, 0, 0);
    EXPECT_TRUE(span.IsNegative());
    EXPECT_EQ(-1, span.GetHours());
    EXPECT_EQ(-30, span.GetMinutes());
    EXPECT_EQ(0, span.GetSeconds());
    EXPECT_EQ(-90, span.GetTotalMinutes());
    EXPECT_EQ(-1, span.GetTotalHours());
    EXPECT_EQ(0, span.GetTotalDays());

    // A single negative tick is the smallest negative span; its microseconds truncate to 0 rather
    // than down to -1.
    const CHighTimeSpan tick(-1LL);
    EXPECT_EQ(-100, tick.GetNanoSeconds());
    EXPECT_EQ(-100, tick.GetTotalNanoSeconds());
    EXPECT_EQ(0, tick.GetMicroSeconds());

    // Negation keeps the tick count but not the status: an invalid span of -90 minutes becomes a
    // valid one of 90.
    CHighTimeSpan bad = span;
    bad.SetStatus(CHighTimeSpan::invalid);
    const CHighTimeSpan negated = -bad;
    EXPECT_EQ(CHighTimeSpan::valid, negated.GetStatus());
    EXPECT_EQ(90, negated.GetTotalMinutes());
    EXPECT_FALSE(negated.IsNegative());
}

TEST(HighTimeSpan, TotalsTruncateTowardsZero)
{
    // Each total drops whatever is smaller than its unit: 2 days and 3 hours are 51 hours, and the
    // 4 minutes vanish. The expected products switch to long long at the milliseconds because the
    // microsecond total no longer fits in 32 bits.
    const CHighTimeSpan span(2, 3, 4, 5, 6, 7, 800);
    EXPECT_EQ(2, span.GetTotalDays());
    EXPECT_EQ(51, span.GetTotalHours());
    EXPECT_EQ(51 * 60 + 4, span.GetTotalMinutes());
    EXPECT_EQ((51 * 60 + 4) * 60 + 5, span.GetTotalSeconds());
    EXPECT_EQ(((51 * 60 + 4) * 60 + 5) * 1000LL + 6, span.GetTotalMilliSeconds());
    EXPECT_EQ((((51 * 60 + 4) * 60 + 5) * 1000LL + 6) * 1000 + 7, span.GetTotalMicroSeconds());
    EXPECT_EQ(((((51 * 60 + 4) * 60 + 5) * 1000LL + 6) * 1000 + 7) * 1000 + 800, span.GetTotalNanoSeconds());
}

TEST(HighTimeSpan, ArithmeticStatusRules)
{
    using S = CHighTimeSpan;
    struct Row {
        S::HighTimeSpanStatus first, second, expected;
    };
    // Null outranks invalid and invalid outranks valid, whichever side each operand is on.
    const Row rows[] = {
        {S::valid, S::valid, S::valid},       {S::valid, S::invalid, S::invalid}, {S::invalid, S::valid, S::invalid},
        {S::invalid, S::null, S::null},       {S::null, S::invalid, S::null},     {S::null, S::valid, S::null},
        {S::invalid, S::invalid, S::invalid},
    };
    for (const Row& row : rows) {
        const S a = WithStatus(70, row.first);
        const S b = WithStatus(30, row.second);
        // The operands are 70 and 30 ticks, so valid results are 100 and 40. For any other status
        // the expected span is built with zero ticks.
        const long long sum = row.expected == S::valid ? 100 : 0;
        const long long difference = row.expected == S::valid ? 40 : 0;
        EXPECT_EQ(WithStatus(sum, row.expected), a + b);
        EXPECT_EQ(WithStatus(difference, row.expected), a - b);
        S accumulated = a;
        accumulated += b;
        EXPECT_EQ(WithStatus(sum, row.expected), accumulated);
        accumulated = a;
        accumulated -= b;
        EXPECT_EQ(WithStatus(difference, row.expected), accumulated);

        // The same rules must hold when a time is involved. The casts carry a status across by its
        // number, so this relies on both enums giving valid, invalid and null matching values.
        CHighTime time(1000LL);
        time.SetStatus(static_cast<CHighTime::HighTimeStatus>(row.first));
        const CHighTime moved = time + b;
        EXPECT_EQ(static_cast<int>(row.expected), static_cast<int>(moved.GetStatus()));
        CHighTime other(400LL);
        other.SetStatus(static_cast<CHighTime::HighTimeStatus>(row.second));
        const CHighTimeSpan between = time - other;
        EXPECT_EQ(WithStatus(row.expected == S::valid ? 600 : 0, row.expected), between);
    }
}

TEST(HighTimeSpan, TimeAndSpanArithmetic)
{
    // January's 31 days and February's 29 make the 60; the end time's noon gives the 12 hours.
    // Adding and subtracting the difference must then lead exactly from one time to the other, in
    // the plain and the compound operators.
    const CHighTime start(2000, 1, 1, 0, 0, 0, 0, 0, 0);
    const CHighTime end(2000, 3, 1, 12, 0, 0, 0, 0, 0);
    const CHighTimeSpan between = end - start;
    EXPECT_EQ(60, between.GetDays()); // 2000 is a leap year
    EXPECT_EQ(12, between.GetHours());
    EXPECT_EQ(end, start + between);
    EXPECT_EQ(start, end - between);
    CHighTime moving = start;
    moving += between;
    EXPECT_EQ(end, moving);
    moving -= between;
    EXPECT_EQ(start, moving);
    EXPECT_TRUE((start - end).IsNegative());
}

// The 64-bit sum is unchecked; it must wrap, not be undefined behaviour.
TEST(HighTimeSpan, OverflowWraps)
{
    const CHighTimeSpan most(LLONG_MAX);
    EXPECT_EQ(LLONG_MIN, Ticks(most + CHighTimeSpan(1LL)));
    EXPECT_TRUE((most + CHighTimeSpan(1LL)).IsNegative());
    // The negative of LLONG_MIN does not fit in 64 bits and wraps back to itself, so the result is
    // still negative.
    EXPECT_TRUE((-CHighTimeSpan(LLONG_MIN)).IsNegative());
    EXPECT_TRUE((CHighTime(LLONG_MIN) - CHighTime(1LL)).GetStatus() == CHighTimeSpan::valid);
    (void)most.GetTotalNanoSeconds();
    CHighTimeSpan huge;
    // Only the status is checked here, as the wrapped tick count depends on the width of long.
    huge.SetHighTimeSpan(LONG_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX);
    EXPECT_EQ(CHighTimeSpan::valid, huge.GetStatus());
}

// With equal ticks but different statuses, <= and >= both hold while == does not. Code must not
// infer equality from the two orderings.
TEST(HighTimeSpan, EqualityLooksAtStatusOrderingDoesNot)
{
    const CHighTimeSpan good(42LL);
    const CHighTimeSpan bad = WithStatus(42, CHighTimeSpan::invalid);
    EXPECT_FALSE(bad == good);
    EXPECT_TRUE(bad != good);
    EXPECT_FALSE(bad < good);
    EXPECT_TRUE(bad <= good);
    EXPECT_TRUE(bad >= good);
    EXPECT_TRUE(CHighTimeSpan(-1LL) < good);
}

TEST(HighTimeSpan, PlatformSpansInAndOut)
{
    const np::COleDateTimeSpan ole(2, 3, 4, 5);
    const CHighTimeSpan fromOle(ole);
    EXPECT_EQ(CHighTimeSpan(2, 3, 4, 5, 0, 0, 0), fromOle);
    const CHighTimeSpan negativeOle(np::COleDateTimeSpan(-1, -2, 0, 0));
    EXPECT_EQ(-26 * 60 * kTicksPerMinute, Ticks(negativeOle));

    // 90061 seconds are 1 day, 1 hour, 1 minute and 1 second; -3661 below is the same without the
    // day, negated.
    const CHighTimeSpan fromCTime(np::CTimeSpan(90061));
    EXPECT_EQ(90061 * kTicksPerSecond, Ticks(fromCTime));
    CHighTimeSpan assigned;
    assigned = np::CTimeSpan(-3661);
    EXPECT_EQ(-3661 * kTicksPerSecond, Ticks(assigned));

    // The 600 ms carry 4 seconds up to 5 when rounding is asked for, and are dropped otherwise.
    const CHighTimeSpan span(1, 2, 3, 4, 600, 0, 0);
    const np::COleDateTimeSpan rounded = span.GetCOleDateTimeSpan(true);
    EXPECT_EQ(1, rounded.GetDays());
    EXPECT_EQ(2, rounded.GetHours());
    EXPECT_EQ(3, rounded.GetMinutes());
    EXPECT_EQ(5, rounded.GetSeconds());
    EXPECT_EQ(4, span.GetCOleDateTimeSpan(false).GetSeconds());
    // Rounding is (ms + 500) / 1000, truncating: -600 ms is no carry.
    EXPECT_EQ(-4, CHighTimeSpan(0, 0, 0, -4, -600, 0, 0).GetCOleDateTimeSpan(true).GetSeconds());
}

TEST(HighTimeSpan, FormatRows)
{
    struct Row {
        CHighTimeSpan span;
        const char* format;
        const char* expected;
    };
    // %D is the plain number of days, while %d, %y and %j read like a date that many days after 1
    // January: 0 days print 01, and 400 days fall on day 400 - 365 + 1 = 36 of the following year.
    // The # flag removes leading zeros.
    const Row rows[] = {
        {CHighTimeSpan(1, 2, 3, 4, 0, 0, 0), "%D days %H:%M:%S", "1 days 02:03:04"},
        {CHighTimeSpan(1, 2, 3, 4, 0, 0, 0), "%d days %H:%M:%S", "02 days 02:03:04"},
        {CHighTimeSpan(0, 2, 3, 4, 0, 0, 0), "%d", "01"},
        {CHighTimeSpan(400, 0, 0, 0, 0, 0, 0), "%D %#D %y %j", "400 400 01 036"},
        {CHighTimeSpan(0, 0, 0, 1, 5, 7, 300), "%S.%s%u%n %#s %#u %#n", "01.005007300 5 7 300"},
        // A negative span prints its length: no sign anywhere.
        {CHighTimeSpan(-1, -2, -3, -4, -5, 0, 0), "%D %H:%M:%S.%s", "1 02:03:04.005"},
        {CHighTimeSpan(0, 0, -90, 0, 0, 0, 0), "%H:%M", "01:30"},
        {CHighTimeSpan(0, 9, 5, 0, 0, 0, 0), "%#H:%#M", "9:5"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, FormatBuffer(row.span, row.format)) << row.format;
}

TEST(HighTimeSpan, FormatStatusesAndBadArguments)
{
    CHighTimeSpan span(5LL);
    char buffer[32];
    // The fill shows that the failing calls, the null status included, leave the buffer untouched.
    std::memset(buffer, 'k', sizeof buffer);
    EXPECT_EQ(nullptr, span.Format(buffer, 32, nullptr));
    EXPECT_EQ(nullptr, span.Format(nullptr, 32, "%D"));
    EXPECT_EQ(nullptr, span.Format(buffer, 0, "%D"));
    span.SetStatus(CHighTimeSpan::null);
    EXPECT_EQ(nullptr, span.Format(buffer, 32, "%D"));
    EXPECT_EQ('k', buffer[0]);
    EXPECT_TRUE(span.Format("%D").IsEmpty());

    // An invalid span still produces text, and the wording differs between the buffer and the
    // string overload. With size 4 the text is cut to three characters plus the terminator.
    span.SetStatus(CHighTimeSpan::invalid);
    EXPECT_EQ("Invalid datetime", FormatBuffer(span, "%D"));
    EXPECT_EQ("Inv", FormatBuffer(span, "%D", 4));
    EXPECT_EQ("Invalid time span", span.Format("%D").Str());
    EXPECT_TRUE(CHighTimeSpan(5LL).Format(static_cast<const char*>(nullptr)).IsEmpty());
}

TEST(HighTimeSpan, FormatNeverWritesPastTheBuffer)
{
    const CHighTimeSpan span(12345, 23, 59, 59, 999, 0, 0);
    // The sizes sit around the edges: 1 holds only the terminator, 6 just fits the five-digit day
    // count, and 20 is one short of the full text, which needs 21 bytes with its terminator.
    const int sizes[] = {1, 2, 5, 6, 7, 20};
    for (int size : sizes) {
        char buffer[64];
        std::memset(buffer, 'k', sizeof buffer);
        const char* result = span.Format(buffer, size, "%D d %H:%M:%S.%s");
        // Truncation is not a failure: the call still returns the buffer, terminated within the
        // given size. Bytes beyond that size must keep their fill.
        ASSERT_EQ(buffer, result);
        ASSERT_LT(std::strlen(result), static_cast<std::size_t>(size));
        for (std::size_t i = static_cast<std::size_t>(size); i < sizeof buffer; ++i)
            ASSERT_EQ('k', buffer[i]) << "size " << size << " wrote byte " << i;
    }
    EXPECT_EQ("12345 d 23:59:59.999", FormatBuffer(span, "%D d %H:%M:%S.%s", 21));
}

TEST(HighTimeSpan, FormatIntoAStringAndFromAResource)
{
    const CHighTimeSpan span(1, 2, 3, 4, 5, 0, 0);
    EXPECT_EQ("1 02:03:04.005", span.Format("%D %H:%M:%S.%s").Str());
    constexpr unsigned int kId = 4712;
    np::SetStringResource(kId, "%#D days, %#H hours");
    // The loaded format is expanded, not handed back.
    EXPECT_EQ("1 days, 2 hours", span.Format(kId).Str());
    // Drops the test's own string again so that the id does not stay defined for tests that run
    // later.
    np::ResetStringResource(kId);
}
