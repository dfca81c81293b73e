// SPDX-License-Identifier: MIT
#pragma once

namespace norv::platform {

// A date of the proleptic Gregorian calendar.
struct CivilDate {
    long long year;
    unsigned month; // 1 to 12
    unsigned day;   // 1 to 31
};

// Both conversions count days from 1970-01-01 and work by eras of 400 years,
// so that the arithmetic stays exact and division-sign safe for every count.

// Division rounding towards minus infinity, for a positive divisor.
inline long long FloorDivide(long long a, long long b)
{
    return (a >= 0 ? a : a - (b - 1)) / b;
}

// Days from 1970-01-01 to the date.
inline long long DaysFromCivil(long long year, unsigned month, unsigned day)
{
    year -= month <= 2;
    const long long era = FloorDivide(year, 400);
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1; // from 1 March
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

// The date of a day count from 1970-01-01.
inline CivilDate CivilFromDays(long long days)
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

} // namespace norv::platform
