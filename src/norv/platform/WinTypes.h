// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The plain Win32 value types that the time values take and give. Only their
// shapes matter here: field names, widths and order are those callers expect.
namespace norv::platform {

using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using __int64 = long long;

// A signed 64-bit count. Only the whole-count view is kept: reading the halves
// through a union would be type punning, which C++ does not allow.
struct LARGE_INTEGER {
    long long QuadPart;
};

// A broken-down calendar time; wDayOfWeek counts from 0 = Sunday.
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// 100-nanosecond ticks since 1601-01-01 00:00:00, split into two 32-bit halves.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

} // namespace norv::platform
