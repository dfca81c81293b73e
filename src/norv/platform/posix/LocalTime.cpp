// SPDX-License-Identifier: MIT
#include "norv/platform/LocalTime.h"

#include "norv/platform/CivilDate.h"

#include <time.h>

namespace norv::platform {
namespace {

// Turns clock readings, FILETIME tick counts and seconds since 1970 into calendar fields. Clock
// readings and seconds go through the C library's time zone rules, while a FILETIME is split by
// plain arithmetic with no zone applied.
constexpr long long kTicksPerSecond = 10000000;
constexpr long long kSecondsPerDay = 86400;

} // namespace

void GetLocalTime(SYSTEMTIME* systemTime)
{
    if (!systemTime)
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    const time_t seconds = now.tv_sec;
    // If the local conversion fails, the fields are filled in UTC rather than left at zero.
    if (!localtime_r(&seconds, &local))
        gmtime_r(&seconds, &local);
    systemTime->wYear = static_cast<WORD>(local.tm_year + 1900);
    systemTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
    systemTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    systemTime->wDay = static_cast<WORD>(local.tm_mday);
    systemTime->wHour = static_cast<WORD>(local.tm_hour);
    systemTime->wMinute = static_cast<WORD>(local.tm_min);
    // A leap second is shown as the last ordinary one, as Win32 never shows 60.
    systemTime->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
    systemTime->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

bool FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime)
{
    if (!fileTime || !systemTime)
        return false;
    const unsigned long long raw =
        (static_cast<unsigned long long>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
    // With the top bit set the count would turn negative as a signed number. The largest count let
    // through falls in the year 30828, which still fits a WORD.
    if (raw >> 63)
        return false;
    const long long ticks = static_cast<long long>(raw);
    const long long seconds = ticks / kTicksPerSecond;
    const long long days = seconds / kSecondsPerDay;
    // The remainder holds the time of day: 55845 gives 55845 / 3600 = 15 hours, 930 % 60 = 30
    // minutes and 45 seconds.
    const long long secondOfDay = seconds % kSecondsPerDay;
    const CivilDate date = CivilFromDays(days - kDays1601To1970);
    systemTime->wYear = static_cast<WORD>(date.year);
    systemTime->wMonth = static_cast<WORD>(date.month);
    systemTime->wDayOfWeek = static_cast<WORD>(Weekday(days - kDays1601To1970));
    systemTime->wDay = static_cast<WORD>(date.day);
    systemTime->wHour = static_cast<WORD>(secondOfDay / 3600);
    systemTime->wMinute = static_cast<WORD>(secondOfDay / 60 % 60);
    systemTime->wSecond = static_cast<WORD>(secondOfDay % 60);
    // A tick is 100 nanoseconds, so 10000 make a millisecond: a remainder of 2500000 ticks gives
    // 250.
    systemTime->wMilliseconds = static_cast<WORD>(ticks % kTicksPerSecond / 10000);
    return true;
}

bool LocalTime(long long secondsSince1970, std::tm& out)
{
    const time_t seconds = static_cast<time_t>(secondsSince1970);
    std::tm local{};
    // On failure out keeps its old contents, since the conversion goes to a local copy first.
    if (!localtime_r(&seconds, &local))
        return false;
    out = local;
    return true;
}

long long CurrentTime()
{
    return static_cast<long long>(::time(nullptr));
}

} // namespace norv::platform
