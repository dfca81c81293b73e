// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

/// \file
/// The plain Win32 value types that the time values take and give. Only their
/// shapes matter here: field names, widths and order are those callers expect.

/// The operating-system services the framework stands on, in a small layer of
/// our own.
///
/// It stands in for the services the framework was designed around: events
/// and waits, threads and critical sections, counters and local time, dynamic
/// modules and file search, message windows and their queues, message boxes
/// and debugger output, string resources, and starting programs.
///
/// Each service keeps the call shape of the one it stands in for (handles,
/// return codes rather than exceptions, the calling thread's last-error code
/// from GetLastError, here an errno value), so the framework's code reads the
/// same on any system. These headers include no OS header; one implementation
/// per system lives apart, and the sinks a host may replace (message boxes,
/// debugger output, the wait cursor) default to the console or to nothing.
namespace norv::platform {

/// An unsigned 16-bit number.
using WORD = std::uint16_t;
/// An unsigned 32-bit number.
using DWORD = std::uint32_t;
/// A signed 64-bit number.
using __int64 = long long;

/// A signed 64-bit count. Only the whole-count view is kept: reading the halves
/// through a union would be type punning, which C++ does not allow.
struct LARGE_INTEGER {
    long long QuadPart; ///< the count
};

/// A broken-down calendar time; wDayOfWeek counts from 0 = Sunday.
struct SYSTEMTIME {
    WORD wYear;         ///< the year, such as 2024
    WORD wMonth;        ///< 1 to 12
    WORD wDayOfWeek;    ///< 0 = Sunday to 6 = Saturday
    WORD wDay;          ///< day of the month, 1 to 31
    WORD wHour;         ///< 0 to 23
    WORD wMinute;       ///< 0 to 59
    WORD wSecond;       ///< 0 to 59
    WORD wMilliseconds; ///< 0 to 999
};

/// 100-nanosecond ticks since 1601-01-01 00:00:00, split into two 32-bit halves.
struct FILETIME {
    DWORD dwLowDateTime;  ///< the low 32 bits of the count
    DWORD dwHighDateTime; ///< the high 32 bits of the count
};

} // namespace norv::platform
