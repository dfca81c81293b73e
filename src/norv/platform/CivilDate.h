// SPDX-License-Identifier: MIT
#pragma once

/// \file
/// The one calendar of the framework.
///
/// The proleptic Gregorian calendar as a count of days from 1970-01-01. Every conversion between dates and day or
/// tick counts goes through these few functions, so that leap years are
/// decided in one place. Plain arithmetic, exact for every count a long long
/// day number can hold a year of; no state, thread-safe.

namespace norv::platform {

/// A date of the proleptic Gregorian calendar. Plain value.
struct CivilDate {
    long long year; ///< astronomical numbering: year 0 is 1 BC
    unsigned month; ///< 1 to 12
    unsigned day;   ///< 1 to 31
};

// Both conversions work by eras of 400 years (146097 days, a whole number of
// weeks), so that the arithmetic stays exact on both sides of year 0.

/// Division rounding towards minus infinity, for a positive divisor. Safe for
/// every dividend, the most negative one included.
constexpr long long FloorDivide(long long a, long long b)
{
    const long long quotient = a / b;
    return a % b < 0 ? quotient - 1 : quotient;
}

/// The remainder that goes with FloorDivide: 0 to b - 1.
constexpr long long FloorModulo(long long a, long long b)
{
    const long long remainder = a % b;
    return remainder < 0 ? remainder + b : remainder;
}

/// Days from 1970-01-01 to the date. The day may lie outside its month (day 0
/// is the last day of the month before, day 32 of January is 1 February).
constexpr long long DaysFromCivil(long long year, unsigned month, long long day)
{
    year -= month <= 2;
    const long long era = FloorDivide(year, 400);
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5; // from 1 March
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468 + (day - 1);
}

/// The date of a day count from 1970-01-01.
constexpr CivilDate CivilFromDays(long long days)
{
    days += 719468; // shift the origin to 0000-03-01
    const long long era = FloorDivide(days, 146097);
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153; // 0 = March
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return {static_cast<long long>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

/// The number of days of the month (1 to 12) in that year.
constexpr unsigned DaysInMonth(long long year, unsigned month)
{
    const long long first = DaysFromCivil(year, month, 1);
    const long long next = month == 12 ? DaysFromCivil(year + 1, 1, 1) : DaysFromCivil(year, month + 1, 1);
    return static_cast<unsigned>(next - first);
}

/// The day of the year, 1 for 1 January, of a day count from 1970-01-01.
constexpr unsigned DayOfYear(long long days)
{
    return static_cast<unsigned>(days - DaysFromCivil(CivilFromDays(days).year, 1, 1) + 1);
}

/// The day of the week, 0 for Sunday, of a day count from 1970-01-01 (a
/// Thursday).
constexpr unsigned Weekday(long long days)
{
    return static_cast<unsigned>(FloorModulo(days + 4, 7));
}

/// Days from 1601-01-01, where the 100-nanosecond tick counts of FILETIME and
/// of CHighTime begin, to 1970-01-01.
inline constexpr long long kDays1601To1970 = -DaysFromCivil(1601, 1, 1);

} // namespace norv::platform
