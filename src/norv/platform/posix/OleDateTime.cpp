// SPDX-License-Identifier: MIT
#include "norv/platform/OleDateTime.h"

#include "norv/platform/CivilDate.h"

#include <cmath>

namespace norv::platform {
namespace {

// Converts between calendar fields and a date held as a double, whose whole part counts days from
// 1899-12-30 and whose fraction is the time of day. Setting a date checks the fields and stores
// the number with a status; each getter decomposes that number afresh. Spans are also held in
// days, but their getters split one rounded count of seconds.
constexpr long long kSecondsPerDay = 86400;
// Day numbers (from 1899-12-30) of 0100-01-01 and 9999-12-31.
constexpr long long kFirstDay = -657434;
constexpr long long kLastDay = 2958465;

// Days from 1899-12-30, the origin of the day numbers, to 1970-01-01.
constexpr long long kDays1899To1970 = -DaysFromCivil(1899, 12, 30);

} // namespace

COleDateTime::COleDateTime(int year, int month, int day, int hour, int minute, int second)
{
    SetDateTime(year, month, day, hour, minute, second);
}

int COleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second)
{
    // The month is checked before DaysInMonth is called with it, so the order of these tests
    // matters.
    const bool dateInRange = year >= 100 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
                             static_cast<unsigned>(day) <= DaysInMonth(year, static_cast<unsigned>(month));
    const bool inRange = dateInRange && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 &&
                         second <= 60;
    // A rejected date changes the status only; the number keeps its earlier value, which Decompose
    // then refuses to read.
    if (!inRange) {
        m_status = invalid;
        return m_status;
    }
    long long dayNumber =
        DaysFromCivil(year, static_cast<unsigned>(month), day) + kDays1899To1970;
    long long secondOfDay = (hour * 60LL + minute) * 60 + second;
    // Second 60 is accepted, so 23:59:60 adds up to 86400 and becomes midnight of the next day. On
    // 9999-12-31 that passes the last day, which the next check rejects.
    if (secondOfDay == kSecondsPerDay) {
        ++dayNumber;
        secondOfDay = 0;
    }
    if (dayNumber > kLastDay) {
        m_status = invalid;
        return m_status;
    }
    // Six in the morning is 0.25; on day -1 it is stored as -1.25, which Decompose reads back as
    // 1899-12-29 06:00.
    const double fraction = static_cast<double>(secondOfDay) / kSecondsPerDay;
    // Before the origin the time still counts forwards from the day's midnight.
    m_dt = dayNumber >= 0 ? static_cast<double>(dayNumber) + fraction : static_cast<double>(dayNumber) - fraction;
    m_status = valid;
    return m_status;
}

bool COleDateTime::Decompose(Fields& out) const
{
    if (m_status != valid || !std::isfinite(m_dt))
        return false;
    const double whole = std::trunc(m_dt);
    const double fraction = std::fabs(m_dt - whole);
    // Rounded to the nearest second, so that 0.9999999 of a day is midnight.
    long long dayNumber = static_cast<long long>(whole);
    if (dayNumber < kFirstDay - 1 || dayNumber > kLastDay + 1)
        return false;
    long long secondOfDay = std::llround(fraction * kSecondsPerDay);
    // For -2.9999999 the whole part is -2 and the fraction rounds to 86400 seconds, so the day
    // becomes -1 at midnight.
    if (secondOfDay >= kSecondsPerDay) {
        // The next day, counted in the direction of the calendar.
        ++dayNumber;
        secondOfDay -= kSecondsPerDay;
    }
    const CivilDate date = CivilFromDays(dayNumber - kDays1899To1970);
    out.year = static_cast<int>(date.year);
    out.month = static_cast<int>(date.month);
    out.day = static_cast<int>(date.day);
    out.hour = static_cast<int>(secondOfDay / 3600);
    out.minute = static_cast<int>(secondOfDay / 60 % 60);
    out.second = static_cast<int>(secondOfDay % 60);
    // Shifted to count from 1, unlike the wDayOfWeek of a SYSTEMTIME, which starts at 0 for
    // Sunday.
    out.dayOfWeek = static_cast<int>(Weekday(dayNumber - kDays1899To1970)) + 1;
    return true;
}

// One reader for all getters, picked by member pointer; -1 means that the date is invalid or out
// of range.
int COleDateTime::Field(int Fields::*field) const
{
    Fields fields{};
    return Decompose(fields) ? fields.*field : -1;
}

int COleDateTime::GetYear() const { return Field(&Fields::year); }
int COleDateTime::GetMonth() const { return Field(&Fields::month); }
int COleDateTime::GetDay() const { return Field(&Fields::day); }
int COleDateTime::GetHour() const { return Field(&Fields::hour); }
int COleDateTime::GetMinute() const { return Field(&Fields::minute); }
int COleDateTime::GetSecond() const { return Field(&Fields::second); }
int COleDateTime::GetDayOfWeek() const { return Field(&Fields::dayOfWeek); }

COleDateTimeSpan::COleDateTimeSpan(long days, int hours, int minutes, int seconds)
{
    SetDateTimeSpan(days, hours, minutes, seconds);
}

void COleDateTimeSpan::SetDateTimeSpan(long days, int hours, int minutes, int seconds)
{
    // Parts may exceed their usual range or be negative: 36 hours make 1.5 days. Working in double
    // keeps large values from overflowing an int.
    const double secondsBelowDay = (static_cast<double>(hours) * 60.0 + minutes) * 60.0 + seconds;
    m_span = static_cast<double>(days) + secondsBelowDay / kSecondsPerDay;
    m_status = valid;
}

// All span getters start from this one rounded count, so their parts agree. A span of 93784
// seconds reads as 1 day, 2 hours, 3 minutes and 4 seconds.
long long COleDateTimeSpan::RoundedSeconds() const
{
    const double seconds = m_span * kSecondsPerDay;
    // Beyond what a long long holds the span means nothing as seconds.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.2e18)
        return 0;
    return std::llround(seconds);
}

long COleDateTimeSpan::GetDays() const
{
    return static_cast<long>(RoundedSeconds() / kSecondsPerDay);
}

int COleDateTimeSpan::GetHours() const
{
    // Division and remainder truncate towards zero, so a negative span has no positive parts: -1.5
    // days gives -1 day and -12 hours.
    return static_cast<int>(RoundedSeconds() % kSecondsPerDay / 3600);
}

int COleDateTimeSpan::GetMinutes() const
{
    return static_cast<int>(RoundedSeconds() % 3600 / 60);
}

int COleDateTimeSpan::GetSeconds() const
{
    return static_cast<int>(RoundedSeconds() % 60);
}

} // namespace norv::platform
