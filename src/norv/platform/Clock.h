// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/platform/WinTypes.h"

namespace norv::platform {

/// \file
/// High-resolution and millisecond counters. Both read the monotonic clock:
/// they never jump when the system time is set, and they count on while nobody
/// reads them. Every function is thread-safe.

/// Writes the counter, in ticks of QueryPerformanceFrequency (nanoseconds since
/// an arbitrary start). Returns false, with GetLastError = EINVAL, for a null
/// pointer.
NORV_EXPORT bool QueryPerformanceCounter(LARGE_INTEGER* count);

/// Writes the counter's ticks per second: always 1,000,000,000. Returns false,
/// with GetLastError = EINVAL, for a null pointer.
NORV_EXPORT bool QueryPerformanceFrequency(LARGE_INTEGER* frequency);

/// Milliseconds since an arbitrary start, in 32 bits: it wraps to 0 after about
/// 49.7 days, so intervals must be taken as unsigned differences.
NORV_EXPORT DWORD timeGetTime();

/// The result of timeBeginPeriod and timeEndPeriod for a period they accept.
inline constexpr unsigned TIMERR_NOERROR = 0;
/// The result of timeBeginPeriod and timeEndPeriod for a period of 0.
inline constexpr unsigned TIMERR_NOCANDO = 97;

/// timeBeginPeriod asks for a finer timer resolution, timeEndPeriod gives it
/// back. The monotonic clock already counts in nanoseconds, so both do
/// nothing; they return TIMERR_NOERROR, or TIMERR_NOCANDO for a period of 0,
/// which names no resolution.
///@{
NORV_EXPORT unsigned timeBeginPeriod(unsigned periodMs);
NORV_EXPORT unsigned timeEndPeriod(unsigned periodMs);
///@}

} // namespace norv::platform
