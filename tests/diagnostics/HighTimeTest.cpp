// SPDX-License-Identifier: MIT
#include "norv/platform/LocalTime.h"
#include "norv/platform/StringTable.h"
#include "norv/time/HighTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>

namespace np = norv::platform;

namespace {

// A tick is 100 nanoseconds, the unit of a CHighTime count, so a second holds ten million of them.
constexpr long long kTicksPerSecond = 10000000;
constexpr long long kTicksPerDay = kTicksPerSecond * 86400;
// FILETIME of 1970-01-01 00:00:00.
constexpr long long kTicks1970 = 116444736000000000LL;

// Runs the nine-field constructor. Fields that can't be composed don't throw; they show only in
// GetStatus of the result, which the tests have to check themselves.
CHighTime Make(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int milli = 0,
               int micro = 0, int nano = 0)
{
    return CHighTime(year, month, day, hour, minute, second, milli, micro, nano);
}

// Adds whole microseconds, ten ticks each, to the remaining nanoseconds, a hundred to a tick: a
// count of 12345678 spans 1234567 microseconds and 800 nanoseconds, giving 12345670 + 8. The
// origin must be written 0LL, because a plain long selects the time_t constructor.
long long Ticks(const CHighTime& time)
{
    // The tick count is what a time minus the origin spans.
    const CHighTimeSpan span = time - CHighTime(0LL);
    return span.GetTotalMicroSeconds() * 10 + span.GetNanoSeconds() / 100;
}

// Formats into a buffer of exactly the given size, terminator included, and turns a null result
// into "<null>" so that a refused call can be told from an empty text.
std::string FormatBuffer(const CHighTime& time, const char* format, int size = 128)
{
    // The filler is not zero, so a terminator that Format failed to write would show as stray
    // characters. The string's own null after its last element still ends the read.
    std::string buffer(static_cast<std::size_t>(size), '\x7f');
    const char* result = time.Format(buffer.data(), size, format);
    return result ? std::string(result) : std::string("<null>");
}

// Pins the local time zone for the conversions from time_t and CTime.
class LocalZone {
public:
    explicit LocalZone(const char* zone)
    {
        // The value is copied because the setenv below may invalidate the pointer that getenv
        // returned.
        if (const char* previous = std::getenv("TZ")) {
            m_HadZone = true;
            m_Previous = previous;
        }
        setenv("TZ", zone, 1);
        // The C library takes up a changed TZ reliably only after tzset, so both the constructor
        // and the destructor call it after touching the environment.
        tzset();
    }
    ~LocalZone()
    {
        if (m_HadZone)
            setenv("TZ", m_Previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // A copy would restore the old zone a second time, possibly while another LocalZone is in
    // force.
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    // Tells a TZ that was unset from one that was set but empty; the two can mean different zones,
    // so the destructor must not turn one into the other.
    bool m_HadZone = false;
    std::string m_Previous;
};

} // namespace

// -- composition and decomposition ---------------------------------------------

TEST(HighTime, DefaultIsValidMondayFirstOf1601)
{
    const CHighTime time;
    EXPECT_EQ(CHighTime::valid, time.GetStatus());
    EXPECT_EQ(1601, time.GetYear());
    EXPECT_EQ(1, time.GetMonth());
    EXPECT_EQ(1, time.GetDay());
    // GetDayOfWeek counts from 1 for Sunday, so 2 is Monday. The wDayOfWeek of SYSTEMTIME counts
    // from 0 instead.
    EXPECT_EQ(2, time.GetDayOfWeek());
    EXPECT_EQ(1, time.GetDayOfYear());
    EXPECT_EQ(0, time.GetHour());
    EXPECT_EQ(0, time.GetNanoSecond());
}

// Walks some three million days with std::chrono as the reference, checking both directions:
// fields to ticks through SetDate, and ticks back to fields. The ASSERT macros end the walk at the
// first wrong day instead of reporting every later one.
TEST(HighTime, EveryDayFrom1601To9999MatchesTheStandardCalendar)
{
    using namespace std::chrono;
    const sys_days origin = year{1601} / January / 1;
    const sys_days last = year{9999} / December / 31;
    CHighTime time;
    for (sys_days day = origin; day <= last; day += days{1}) {
        const year_month_day date{day};
        const int y = static_cast<int>(date.year());
        const int m = static_cast<int>(static_cast<unsigned>(date.month()));
        const int d = static_cast<int>(static_cast<unsigned>(date.day()));
        ASSERT_EQ(1, time.SetDate(y, m, d)) << y << '-' << m << '-' << d;
        // The origin itself is tick 0 and 1601-01-02 is 864000000000.
        const long long expectedTicks = (day - origin).count() * kTicksPerDay;
        ASSERT_EQ(expectedTicks, Ticks(time)) << y << '-' << m << '-' << d;

        np::SYSTEMTIME fields{};
        ASSERT_EQ(1, time.GetAsSystemTime(fields));
        ASSERT_EQ(y, fields.wYear);
        ASSERT_EQ(m, fields.wMonth);
        ASSERT_EQ(d, fields.wDay);
        // Both sides count from 0 for Sunday here, so no offset is needed, unlike with
        // GetDayOfWeek.
        ASSERT_EQ(weekday{day}.c_encoding(), fields.wDayOfWeek) << y << '-' << m << '-' << d;
        // The distance from January 1 is zero-based while GetDayOfYear starts at 1, hence the
        // added day.
        const int dayOfYear = static_cast<int>((day - sys_days{date.year() / January / 1}).count()) + 1;
        ASSERT_EQ(dayOfYear, time.GetDayOfYear()) << y << '-' << m << '-' << d;
    }
}

TEST(HighTime, TimeOfDayAndFractionsRoundTripAtRandomInstants)
{
    // A fixed seed makes a failing instant come up again on the next run with the same standard
    // library.
    std::mt19937_64 random(1601);
    // Composition takes years up to 29000 only.
    const long long last = Ticks(Make(29000, 12, 31, 23, 59, 59, 999, 999, 900));
    // The distribution needs an upper bound not below its lower one; a count that had wrapped to a
    // negative value would stop the test here.
    ASSERT_GT(last, 0);
    std::uniform_int_distribution<long long> ticks(0, last);
    for (int i = 0; i < 20000; ++i) {
        const long long value = ticks(random);
        const CHighTime time(value);
        const long long secondOfDay = value / kTicksPerSecond % 86400;
        // The fraction splits by decimal digits. For 7891234, dividing by 10000 gives 789
        // milliseconds, dividing by 10 and taking the last three digits gives 123 microseconds,
        // and the last digit times 100 gives 400 nanoseconds.
        const long long fraction = value % kTicksPerSecond;
        ASSERT_EQ(secondOfDay / 3600, time.GetHour());
        ASSERT_EQ(secondOfDay / 60 % 60, time.GetMinute());
        ASSERT_EQ(secondOfDay % 60, time.GetSecond());
        ASSERT_EQ(fraction / 10000, time.GetMilliSecond());
        ASSERT_EQ(fraction / 10 % 1000, time.GetMicroSecond());
        ASSERT_EQ(fraction % 10 * 100, time.GetNanoSecond());

        // Composing from the fields just read must return the same count, which proves that no
        // tick is lost between them.
        const CHighTime again = Make(time.GetYear(), time.GetMonth(), time.GetDay(), time.GetHour(), time.GetMinute(),
                                     time.GetSecond(), time.GetMilliSecond(), time.GetMicroSecond(),
                                     time.GetNanoSecond());
        ASSERT_EQ(CHighTime::valid, again.GetStatus());
        ASSERT_EQ(value, Ticks(again));
    }
}

TEST(HighTime, InstantsBefore1601DecomposeToTheProlepticCalendar)
{
    using namespace std::chrono;
    const sys_days origin = year{1601} / January / 1;
    // From far below year 0 up to the origin, in steps that visit every month
    // position; each one both composes and decomposes.
    for (sys_days day = sys_days{year{-27000} / January / 1}; day < origin; day += days{9973}) {
        const year_month_day date{day};
        const int y = static_cast<int>(date.year());
        const int m = static_cast<int>(static_cast<unsigned>(date.month()));
        const int d = static_cast<int>(static_cast<unsigned>(date.day()));
        const long long expected = (day - origin).count() * kTicksPerDay;
        const CHighTime composed = Make(y, m, d);
        ASSERT_EQ(CHighTime::valid, composed.GetStatus()) << y;
        ASSERT_EQ(expected, Ticks(composed)) << y << '-' << m << '-' << d;

        // This is the last tick of the same day, one before the next midnight. Negative counts
        // must be divided rounding down: for -1, truncation would give day 0, 1601-01-01, where
        // the right answer is the last tick of 1600-12-31.
        const CHighTime justBefore(expected + kTicksPerDay - 1);
        ASSERT_EQ(y, justBefore.GetYear());
        ASSERT_EQ(m, justBefore.GetMonth());
        ASSERT_EQ(d, justBefore.GetDay());
        ASSERT_EQ(weekday{day}.c_encoding() + 1, justBefore.GetDayOfWeek());
        ASSERT_EQ(23, justBefore.GetHour());
        ASSERT_EQ(999, justBefore.GetMilliSecond());
        ASSERT_EQ(900, justBefore.GetNanoSecond());
    }
}

// Shifting the earliest counts into range used to overflow a 64-bit product.
TEST(HighTime, EarliestCountDecomposes)
{
    using namespace std::chrono;
    const sys_days origin = year{1601} / January / 1;
    const long long value = LLONG_MIN;
    // Integer division truncates towards zero, giving -10675199 days with a remainder, so one more
    // day is taken off to reach -10675200.
    const long long wholeDays = value / kTicksPerDay - 1; // rounded down
    const year_month_day date{origin + days{wholeDays}};
    const CHighTime earliest(value);
    EXPECT_EQ(static_cast<int>(date.year()), earliest.GetYear());
    EXPECT_EQ(static_cast<int>(static_cast<unsigned>(date.month())), earliest.GetMonth());
    EXPECT_EQ(static_cast<int>(static_cast<unsigned>(date.day())), earliest.GetDay());
    // The remainder is negative, about minus 2:48:05, and adding a day turns it into the time
    // since that day's midnight: 21:11:54.5224192, so hour 21 and 200 nanoseconds.
    const long long tickOfDay = value % kTicksPerDay + kTicksPerDay;
    EXPECT_EQ(tickOfDay / kTicksPerSecond / 3600, earliest.GetHour());
    EXPECT_EQ(tickOfDay % 10 * 100, earliest.GetNanoSecond());
}

TEST(HighTime, UnixEpochIsTheFileTimeOf1970)
{
    CHighTime time;
    ASSERT_EQ(1, time.SetDateTime(1970, 1, 1, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(kTicks1970, Ticks(time));
}

TEST(HighTime, LeapDayWithAllFractions)
{
    CHighTime time;
    ASSERT_EQ(1, time.SetDateTime(2004, 2, 29, 12, 34, 56, 789, 123, 450));
    EXPECT_EQ(2004, time.GetYear());
    EXPECT_EQ(2, time.GetMonth());
    EXPECT_EQ(29, time.GetDay());
    EXPECT_EQ(789, time.GetMilliSecond());
    EXPECT_EQ(123, time.GetMicroSecond());
    // Nanoseconds are rounded to whole ticks with halves going up, so 450 is stored as 500.
    EXPECT_EQ(500, time.GetNanoSecond());
    // January's 31 days plus 29.
    EXPECT_EQ(60, time.GetDayOfYear());
    EXPECT_EQ(1, time.GetDayOfWeek());
}

// Every field except year and month may lie outside its usual range and carries into the larger
// ones. Day 0 is the last day of the month before, and day -30 of January 2001 is 31 days before
// January 1, so December 1.
TEST(HighTime, OutOfRangeFieldsCarry)
{
    struct Row {
        CHighTime composed;
        CHighTime expected;
    };
    // The first three rows pin the rounding: 49 nanoseconds vanish, 50 make one tick, and 950
    // round up to a full microsecond that carries through each field into the next year.
    const Row rows[] = {
        {Make(2000, 1, 1, 0, 0, 0, 0, 0, 49), Make(2000, 1, 1)},
        {Make(2000, 1, 1, 0, 0, 0, 0, 0, 50), CHighTime(Ticks(Make(2000, 1, 1)) + 1)},
        {Make(2000, 12, 31, 23, 59, 59, 999, 999, 950), Make(2001, 1, 1)},
        {Make(2004, 3, 0), Make(2004, 2, 29)},
        {Make(2003, 12, 31, 25), Make(2004, 1, 1, 1)},
        {Make(1900, 2, 29), Make(1900, 3, 1)},
        {Make(2001, 1, -30), Make(2000, 12, 1)},
        {Make(2001, 1, 1, 0, 0, 86400), Make(2001, 1, 2)},
        {Make(2001, 1, 1, 0, 0, 0, 0, 1000000), Make(2001, 1, 1, 0, 0, 1)},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CHighTime::valid, row.composed.GetStatus());
        EXPECT_EQ(Ticks(row.expected), Ticks(row.composed)) << row.expected.Format("%Y-%m-%d %H:%M:%S").Str();
    }
}

// Years run from -29000 to 29000 and months from 1 to 12. Unlike days, a month outside its range
// is refused and not carried: the setter returns 0 and leaves the time invalid.
TEST(HighTime, YearAndMonthLimits)
{
    CHighTime time;
    EXPECT_EQ(1, time.SetDate(29000, 12, 31));
    EXPECT_EQ(29000, time.GetYear());
    EXPECT_EQ(0, time.SetDate(29001, 1, 1));
    EXPECT_EQ(0, time.SetDate(-29001, 1, 1));
    EXPECT_EQ(0, time.SetDate(2000, 0, 1));
    EXPECT_EQ(0, time.SetDate(2000, 13, 1));
    EXPECT_EQ(0, time.SetDate(2000, -1, 1));
    EXPECT_EQ(CHighTime::invalid, time.GetStatus());
}

// A 64-bit count reaches back only to about the year -27600; composition near
// -29000 used to overflow a signed product.
TEST(HighTime, CompositionOutsideTheTickRangeIsInvalidNotUndefined)
{
    // 2147483647 days are about 1.9e21 ticks, far beyond the 9.2e18 that a signed 64-bit count can
    // hold, so a day or hour count alone can leave the range although the year is allowed.
    const CHighTime rows[] = {
        Make(-29000, 1, 1),
        Make(29000, 12, INT_MAX),
        Make(2000, 1, INT_MIN),
        Make(29000, 12, 31, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX),
    };
    for (const CHighTime& time : rows)
        EXPECT_EQ(CHighTime::invalid, time.GetStatus());
    // Year -27000 lies about 9.03e18 ticks before the origin, still just inside the range, so the
    // limit is the count and not the sign of the year.
    EXPECT_EQ(CHighTime::valid, Make(-27000, 1, 1).GetStatus());
}

TEST(HighTime, FailedCompositionKeepsTheValue)
{
    CHighTime time = Make(2010, 6, 15, 8, 30);
    const long long before = Ticks(time);
    EXPECT_EQ(0, time.SetDateTime(2010, 13, 1, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(CHighTime::invalid, time.GetStatus());
    // A failed setter changes the status alone. Setting it back to valid brings the earlier count
    // into view again.
    time.SetStatus(CHighTime::valid);
    EXPECT_EQ(before, Ticks(time));
    EXPECT_EQ(-1, Make(2010, 13, 1).GetYear());
}

// Each setter composes a whole new time and doesn't merge with the old one: SetDate clears the
// time of day, SetTime goes back to 1601-01-01, and SetFracTime keeps nothing but the fraction.
TEST(HighTime, SettersResetTheFieldsTheyDoNotTake)
{
    CHighTime time = Make(2010, 6, 15, 8, 30, 10, 1, 2, 300);
    ASSERT_EQ(1, time.SetDate(2011, 7, 16));
    EXPECT_EQ(Ticks(Make(2011, 7, 16)), Ticks(time));
    ASSERT_EQ(1, time.SetTime(13, 14, 15));
    EXPECT_EQ(Ticks(Make(1601, 1, 1, 13, 14, 15)), Ticks(time));
    ASSERT_EQ(1, time.SetFracTime(7, 8, 900));
    EXPECT_EQ(7 * 10000 + 8 * 10 + 9, Ticks(time));
}

TEST(HighTime, FieldsOfANonValidTimeAreMinusOne)
{
    CHighTime time = Make(2010, 6, 15);
    for (CHighTime::HighTimeStatus status : {CHighTime::invalid, CHighTime::null}) {
        time.SetStatus(status);
        EXPECT_EQ(-1, time.GetYear());
        EXPECT_EQ(-1, time.GetDayOfWeek());
        EXPECT_EQ(-1, time.GetNanoSecond());
        // Nonzero values in the structure reveal a failed GetAsSystemTime that writes to it
        // anyway.
        np::SYSTEMTIME untouched{1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(0, time.GetAsSystemTime(untouched));
        EXPECT_EQ(1, untouched.wYear);
    }
}

// -- comparison --------------------------------------------------------------

TEST(HighTime, EqualityLooksAtStatusOrderingDoesNot)
{
    const CHighTime good = Make(2005, 5, 5);
    CHighTime bad = good;
    bad.SetStatus(CHighTime::invalid);
    EXPECT_FALSE(bad == good);
    EXPECT_TRUE(bad != good);
    EXPECT_FALSE(bad < good);
    EXPECT_FALSE(bad > good);
    EXPECT_TRUE(bad <= good);
    EXPECT_TRUE(bad >= good);
    const CHighTime later = Make(2005, 5, 6);
    EXPECT_TRUE(good < later);
    EXPECT_TRUE(CHighTime(-1LL) < CHighTime(0LL));
}

// -- conversions -------------------------------------------------------------

TEST(HighTime, SystemTimeInAndOut)
{
    // The day of the week comes before the day in SYSTEMTIME, so 6 is the weekday and 14 the day.
    // It contradicts the date, a Sunday, to show that the date alone decides.
    const np::SYSTEMTIME in{2021, 3, 6 /* ignored */, 14, 15, 9, 26, 535};
    const CHighTime time(in);
    EXPECT_EQ(Ticks(Make(2021, 3, 14, 15, 9, 26, 535)), Ticks(time));
    np::SYSTEMTIME out{};
    ASSERT_EQ(1, time.GetAsSystemTime(out));
    EXPECT_EQ(2021, out.wYear);
    EXPECT_EQ(3, out.wMonth);
    EXPECT_EQ(14, out.wDay);
    EXPECT_EQ(0, out.wDayOfWeek); // a Sunday
    EXPECT_EQ(15, out.wHour);
    EXPECT_EQ(9, out.wMinute);
    EXPECT_EQ(26, out.wSecond);
    EXPECT_EQ(535, out.wMilliseconds);
}

TEST(HighTime, FileTimeDropsDigitsBelowTheMillisecond)
{
    const long long ticks = Ticks(Make(2022, 8, 9, 10, 11, 12, 345, 678, 900));
    // The low half comes first, and the cast keeps only the lower 32 bits of the count.
    const np::FILETIME fileTime{static_cast<np::DWORD>(ticks), static_cast<np::DWORD>(ticks >> 32)};
    const CHighTime time(fileTime);
    EXPECT_EQ(CHighTime::valid, time.GetStatus());
    // The 678.9 microseconds are cut off, not rounded, or the result would be 346 milliseconds.
    EXPECT_EQ(Ticks(Make(2022, 8, 9, 10, 11, 12, 345)), Ticks(time));

    CHighTime assigned = Make(2000, 1, 1);
    // The top bit of the high half makes the 64-bit value negative, which the conversion refuses
    // while keeping the old count.
    const np::FILETIME negative{0, 0x80000000u};
    assigned = negative;
    EXPECT_EQ(CHighTime::invalid, assigned.GetStatus());
    assigned.SetStatus(CHighTime::valid);
    EXPECT_EQ(Ticks(Make(2000, 1, 1)), Ticks(assigned));
}

TEST(HighTime, TimeTIsBrokenDownAsLocalTime)
{
    {
        // The inner scopes end each zone before the next one starts, so every LocalZone restores
        // what it found.
        const LocalZone zone("UTC0");
        const CHighTime epoch(0L);
        EXPECT_EQ(kTicks1970, Ticks(epoch));
        CHighTime assigned;
        // One day plus 1:01:01 after the epoch, written as long so that the time_t assignment is
        // chosen.
        assigned = 86400L + 3661L;
        EXPECT_EQ(kTicks1970 + (86400LL + 3661) * kTicksPerSecond, Ticks(assigned));
        assigned = np::CTime(60);
        EXPECT_EQ(kTicks1970 + 60 * kTicksPerSecond, Ticks(assigned));
    }
    {
        // Five hours west of UTC, with no daylight saving.
        const LocalZone zone("EST5");
        EXPECT_EQ(Ticks(Make(1969, 12, 31, 19)), Ticks(CHighTime(0L)));
    }
}

TEST(HighTime, NamedConstructorsSayWhichIntegerIsMeant)
{
    const LocalZone zone("UTC0");
    const std::int64_t zero = 0;
    // The trap they are for: here std::int64_t is long, the type of a time_t.
    if constexpr (std::is_same_v<std::int64_t, long>) {
        EXPECT_EQ(kTicks1970, Ticks(CHighTime(zero)));
    }
    const CHighTime ticks = CHighTime::FromTicks(zero);
    EXPECT_EQ(CHighTime::valid, ticks.GetStatus());
    EXPECT_EQ(0, Ticks(ticks));
    EXPECT_EQ(1601, ticks.GetYear());
    EXPECT_EQ(-1, Ticks(CHighTime::FromTicks(std::int64_t{-1})));

    const CHighTime seconds = CHighTime::FromTimeT(std::int64_t{86400 + 61});
    EXPECT_EQ(CHighTime::valid, seconds.GetStatus());
    EXPECT_EQ(kTicks1970 + (86400LL + 61) * kTicksPerSecond, Ticks(seconds));
    EXPECT_EQ(kTicks1970, Ticks(CHighTime::FromTimeT(std::time_t{0})));
    // That many seconds reach billions of years ahead, well past year 29000, so the result must be
    // invalid and not a wrapped count.
    EXPECT_EQ(CHighTime::invalid, CHighTime::FromTimeT(LLONG_MAX).GetStatus());
}

TEST(HighTime, UnrepresentableTimeTIsInvalid)
{
    CHighTime time = Make(2000, 1, 1);
    // With a 64-bit long this lies far past the last composable year. Assignment reports it
    // through the status, as the named constructor does.
    time = LONG_MAX;
    EXPECT_EQ(CHighTime::invalid, time.GetStatus());
    CHighTime fromCTime = Make(2000, 1, 1);
    fromCTime = np::CTime(LLONG_MIN);
    EXPECT_EQ(CHighTime::invalid, fromCTime.GetStatus());
}

TEST(HighTime, PresentTimeIsValidAndNear)
{
    const CHighTime before = CHighTime::GetPresentTime();
    EXPECT_EQ(CHighTime::valid, before.GetStatus());
    // The present time carries whole milliseconds only, so both smaller fields are zero.
    EXPECT_EQ(0, before.GetMicroSecond());
    EXPECT_EQ(0, before.GetNanoSecond());
    const int year = before.GetYear();
    EXPECT_GE(year, 2020);
    np::SYSTEMTIME now{};
    np::GetLocalTime(&now);
    // Both readings are local time, the later minus the earlier. The five seconds leave room for a
    // slow machine, but a clock set back between the two would fail the test.
    const CHighTimeSpan gap = CHighTime(now) - before;
    EXPECT_GE(gap.GetTotalSeconds(), 0);
    EXPECT_LT(gap.GetTotalSeconds(), 5);
}

TEST(HighTime, OleDateTimeInAndOut)
{
    const np::COleDateTime ole(1999, 12, 31, 23, 59, 30);
    const CHighTime time(ole);
    EXPECT_EQ(Ticks(Make(1999, 12, 31, 23, 59, 30)), Ticks(time));

    np::COleDateTime notValid;
    notValid.SetStatus(np::COleDateTime::invalid);
    EXPECT_EQ(CHighTime::invalid, CHighTime(notValid).GetStatus());

    const CHighTime late = Make(1999, 12, 31, 23, 59, 59, 500);
    // The argument chooses between rounding to the nearest second and cutting: 23:59:59.500 rounds
    // up into the year 2000, while false leaves 23:59:59 of 1999.
    const np::COleDateTime rounded = late.GetCOleDateTime(true);
    EXPECT_EQ(np::COleDateTime::valid, rounded.GetStatus());
    EXPECT_EQ(2000, rounded.GetYear());
    EXPECT_EQ(1, rounded.GetMonth());
    EXPECT_EQ(1, rounded.GetDay());
    EXPECT_EQ(0, rounded.GetSecond());
    const np::COleDateTime cut = late.GetCOleDateTime(false);
    EXPECT_EQ(1999, cut.GetYear());
    EXPECT_EQ(59, cut.GetSecond());

    CHighTime bad = late;
    bad.SetStatus(CHighTime::null);
    // A time that is not valid converts to the zero date with status value 0, so the caller can't
    // detect it from the result and must check the source first.
    const np::COleDateTime zero = bad.GetCOleDateTime(true);
    EXPECT_EQ(0.0, zero.m_dt);
    EXPECT_EQ(0, static_cast<int>(zero.GetStatus()));
}

// -- text --------------------------------------------------------------------

TEST(HighTime, FormatRows)
{
    struct Row {
        CHighTime time;
        const char* format;
        const char* expected;
    };
    const CHighTime noon = Make(2004, 2, 29, 12, 34, 56, 5, 7, 300);
    const Row rows[] = {
        {noon, "%H:%M:%S.%s", "12:34:56.005"},
        {noon, "%H:%M:%S.%#s", "12:34:56.5"},
        {noon, "%s|%s", "005|005"},
        {noon, "%u %#u %n %#n", "007 7 300 300"},
        {Make(2004, 2, 29, 0, 0, 0, 0, 0, 0), "%s%u%n %#s%#u%#n", "000000000 000"},
        {noon, "%Y-%m-%d %j", "2004-02-29 060"},
        {noon, "%#c", "Sunday, February 29, 2004, 12:34:56"},
        {noon, "%#x", "Sunday, February 29, 2004"},
        {Make(2009, 3, 5, 7, 8, 9), "%#d/%#m/%#y %#H:%#M:%#S %#j", "5/3/9 7:8:9 64"},
        {Make(2009, 3, 5, 7, 8, 9), "%d/%m/%y %H:%M:%S", "05/03/09 07:08:09"},
        {noon, "%a %b %#A %#B", "Sun Feb Sunday February"},
        // No escape: the second percent sign and the s form the millisecond code.
        {noon, "%%s", "%005"},
        {noon, "100%", "100%"},
        {noon, "", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, FormatBuffer(row.time, row.format)) << row.format;
}

TEST(HighTime, FormatStatusesAndBadArguments)
{
    CHighTime time = Make(2004, 2, 29);
    char buffer[32];
    // The filler shows that none of the refused calls below, including the one on a null time,
    // touched the buffer.
    std::memset(buffer, 'k', sizeof buffer);
    EXPECT_EQ(nullptr, time.Format(nullptr, 32, "%Y"));
    EXPECT_EQ(nullptr, time.Format(buffer, 0, "%Y"));
    EXPECT_EQ(nullptr, time.Format(buffer, -5, "%Y"));
    EXPECT_EQ(nullptr, time.Format(buffer, 32, nullptr));
    time.SetStatus(CHighTime::null);
    EXPECT_EQ(nullptr, time.Format(buffer, 32, "%Y"));
    EXPECT_EQ('k', buffer[0]);

    time.SetStatus(CHighTime::invalid);
    EXPECT_EQ("Invalid datetime", FormatBuffer(time, "%Y"));
    // The text for an invalid time is cut to fit, seven characters and the terminator in 8 bytes,
    // whereas a valid time whose text is too long gives an empty string.
    EXPECT_EQ("Invalid", FormatBuffer(time, "%Y", 8));
    EXPECT_EQ("", FormatBuffer(time, "%Y", 1));
}

// Formats used to be copied into the buffer and expanded with no regard to its
// size; every byte past the given size must stay as it was.
TEST(HighTime, FormatNeverWritesPastTheBuffer)
{
    const CHighTime time = Make(2004, 2, 29, 12, 34, 56, 789, 123, 400);
    struct Row {
        const char* format;
        int size;
        const char* expected;
    };
    // Sizes include the terminator: the date is 10 characters, so 11 bytes hold it and 10 give an
    // empty text. The result is still the buffer and not null, which is kept for bad arguments and
    // null times.
    const Row rows[] = {
        {"%Y-%m-%d", 11, "2004-02-29"},
        {"%Y-%m-%d", 10, ""},               // the text does not fit
        {"a much longer format than fits", 8, ""}, // the format does not fit
        {"%#c", 20, ""},
        {"%n", 4, "400"},
        // "400" does not fit in 3 bytes, so the code stays and strftime reads
        // it as its own newline code.
        {"%n", 3, "\n"},
        {"%#s", 4, "789"},
    };
    for (const Row& row : rows) {
        char buffer[64];
        std::memset(buffer, 'k', sizeof buffer);
        const char* result = time.Format(buffer, row.size, row.format);
        ASSERT_EQ(buffer, result) << row.format;
        EXPECT_STREQ(row.expected, result) << row.format << " in " << row.size;
        // Starts at the first byte beyond the size passed to Format, so the 64-byte array serves
        // as a guard area behind the smaller buffer.
        for (std::size_t i = static_cast<std::size_t>(row.size); i < sizeof buffer; ++i)
            ASSERT_EQ('k', buffer[i]) << row.format << " in " << row.size << " wrote byte " << i;
    }
}

TEST(HighTime, FormatIntoAString)
{
    const CHighTime time = Make(2004, 2, 29, 12, 34, 56, 5, 7, 300);
    EXPECT_EQ("12:34:56.005 5", time.Format("%H:%M:%S.%s %#s").Str());
    // The cast is needed because a bare nullptr would not say which type of argument is meant.
    EXPECT_EQ("", time.Format(static_cast<const char*>(nullptr)).Str());

    // The codes are replaced without a capacity limit, but the expansion has
    // 128 bytes: 127 characters fit, 128 do not.
    const std::string fits(127, 'x');
    EXPECT_EQ(fits, time.Format(fits.c_str()).Str());
    EXPECT_EQ("", time.Format((fits + "x").c_str()).Str());

    CHighTime nullTime = time;
    nullTime.SetStatus(CHighTime::null);
    EXPECT_TRUE(nullTime.Format("%Y").IsEmpty());

    CHighTime invalidTime = time;
    invalidTime.SetStatus(CHighTime::invalid);
    EXPECT_EQ("Invalid date and time", invalidTime.Format("%Y").Str());
    // A registered resource replaces the built-in text. It is shared by the whole process, so it
    // must be reset below or later tests would see it.
    np::SetStringResource(np::kInvalidTimeTextId, "no time");
    EXPECT_EQ("no time", invalidTime.Format("%Y").Str());
    np::ResetStringResource(np::kInvalidTimeTextId);
}

TEST(HighTime, FormatFromAStringResourceExpandsIt)
{
    constexpr unsigned int kId = 4711;
    np::SetStringResource(kId, "%Y/%m/%d %s");
    EXPECT_EQ("2004/02/29 005", Make(2004, 2, 29, 0, 0, 0, 5).Format(kId).Str());
    np::ResetStringResource(kId);
    // Once the resource is gone the id yields no format, and the result is empty.
    EXPECT_EQ("", Make(2004, 2, 29).Format(kId).Str());
}

TEST(HighTime, StreamsTheLongForm)
{
    std::ostringstream stream;
    stream << Make(2004, 2, 29, 12, 34, 56);
    EXPECT_EQ("Sunday, February 29, 2004, 12:34:56", stream.str());

    CHighTime nothing;
    // A null time writes nothing to the stream, matching the empty string that Format returns for
    // it.
    nothing.SetStatus(CHighTime::null);
    std::ostringstream empty;
    empty << nothing;
    EXPECT_EQ("", empty.str());
}
