// SPDX-License-Identifier: MIT
#pragma once

/// \file
/// The framework's version. The macros say which version of the headers a
/// program is compiled against; GetLibraryVersion() and
/// GetLibraryVersionNumber() say which library it runs with, which may be a
/// later one of the same major version (the library's SONAME carries the
/// major version, so the loader refuses any other).

#include "norv/NorvExport.h"

/// The major version of the headers: a program runs only with a library of
/// the same major version.
#define NORV_VERSION_MAJOR 1
/// The minor version of the headers: it grows with additions that keep the
/// interface of the previous minor versions.
#define NORV_VERSION_MINOR 1
/// The patch version of the headers: fixes only.
#define NORV_VERSION_PATCH 0
/// The headers' version as text, "major.minor.patch".
#define NORV_VERSION_STRING "1.1.0"
/// The headers' version as one number for comparisons in the preprocessor:
/// major * 10000 + minor * 100 + patch, so 1.1.0 is 10100.
#define NORV_VERSION (NORV_VERSION_MAJOR * 10000 + NORV_VERSION_MINOR * 100 + NORV_VERSION_PATCH)

namespace lorvat {

/// The version of the library this process runs with, as text
/// ("major.minor.patch", NORV_VERSION_STRING of the headers it was built
/// from). Never null; the text lives as long as the library is loaded.
/// Thread-safe.
NORV_EXPORT const char* GetLibraryVersion() noexcept;

/// The version of the library this process runs with as one number, in the
/// form of NORV_VERSION: GetLibraryVersionNumber() >= NORV_VERSION when the
/// library is at least as new as the headers. Thread-safe.
NORV_EXPORT int GetLibraryVersionNumber() noexcept;

} // namespace lorvat
