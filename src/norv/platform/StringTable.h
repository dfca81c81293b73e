// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <string>

namespace norv::platform {

/// \file
/// The application's string resources, by identifier. The host fills in what
/// it wants to show; the library itself reads only the texts below, which come
/// with readable defaults so that a host that sets nothing still shows words.

/// The text CHighTime::Format(const char*) gives for an invalid time; default
/// "Invalid date and time".
inline constexpr unsigned int kInvalidTimeTextId = 61593;
/// The text CHighTimeSpan::Format(const char*) gives for an invalid span;
/// default "Invalid time span".
inline constexpr unsigned int kInvalidTimeSpanTextId = 61594;

/// Sets (or replaces) the text of a resource. Thread-safe.
NORV_EXPORT void SetStringResource(unsigned int id, std::string text);

/// Removes a host's text; a resource with a default falls back to it.
/// Thread-safe.
NORV_EXPORT void ResetStringResource(unsigned int id);

/// Copies the resource's text into out and returns true, or returns false and
/// leaves out alone when there is no such resource. Thread-safe.
NORV_EXPORT bool LoadStringResource(unsigned int id, std::string& out);

} // namespace norv::platform
