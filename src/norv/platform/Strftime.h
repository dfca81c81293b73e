// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <cstddef>
#include <ctime>

namespace norv::platform {

/// \file
/// Time formatting with the Win32 meaning of the flag '#'.

/// Formats a broken-down time as the C library's strftime does, with the
/// Win32 meaning of the flag '#' right after the percent sign.
///
/// With the flag:
/// - `%#c`: the long date and time, weekday and month written out
///   ("Tuesday, March 14, 1995, 12:41:29" in the C locale);
/// - `%#x`: the long date ("Tuesday, March 14, 1995");
/// - `%#d %#D %#e %#F %#H %#I %#j %#m %#M %#r %#R %#S %#T %#U %#V %#W %#y %#Y`:
///   the same text without leading zeros or spaces in any number;
/// - '#' before any other code is ignored.
///
/// Every code without '#' goes to the C library as written (its own flags,
/// widths and E/O modifiers included), in the current C locale. A percent
/// sign that ends the format, or a code the C library does not know, is
/// copied as it stands.
///
/// Writes at most size bytes, terminator included, and returns the length of
/// the text. When the text does not fit it returns 0 and leaves an empty,
/// terminated buffer (when size is at least 1), never a partial text. Fields
/// of the record outside their ranges give unspecified text but never read or
/// write outside the buffer. Thread-safe.
NORV_EXPORT std::size_t Strftime(char* buffer, std::size_t size, const char* format, const std::tm& time);

} // namespace norv::platform
