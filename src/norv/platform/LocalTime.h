// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/platform/WinTypes.h"

#include <ctime>

/// \file
/// The clock and calendar services the time values rest on.
///
/// They are the present local time, the C library's local broken-down time,
/// and the conversion from a FILETIME tick count to calendar fields. All are
/// thread-safe: none uses the C library's shared static tm.
namespace norv::platform {

/// Fills the record with the present local time, to the millisecond (in UTC
/// when the C library has no local time for it); a null pointer is ignored.
NORV_EXPORT void GetLocalTime(SYSTEMTIME* systemTime);

/// Turns a tick count (100 ns since 1601-01-01) into calendar fields, in the
/// same clock, with no time-zone shift; the digits below the millisecond are
/// dropped. Returns false, leaving the record alone, for a null pointer or a
/// count with the top bit set (a negative instant), as Win32 does.
NORV_EXPORT bool FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);

/// The local broken-down form of seconds since 1970-01-01 UTC. Returns false
/// when the C library cannot represent it (the year does not fit, for one).
NORV_EXPORT bool LocalTime(long long secondsSince1970, std::tm& out);

/// Seconds since 1970-01-01 UTC, now, from the system clock.
NORV_EXPORT long long CurrentTime();

} // namespace norv::platform
