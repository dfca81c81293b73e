// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <functional>

namespace norv::platform {

// Receives every text written to the debugger output. Called on whichever
// thread writes; it must not block for long.
using DebugOutputHandler = std::function<void(const char* text)>;

// Replaces the debugger-output sink and returns the previous one. An empty
// handler restores the default, which writes the text to stderr. Thread-safe.
NORV_EXPORT DebugOutputHandler SetDebugOutputHandler(DebugOutputHandler handler);

// Writes the text, as it is, to the current sink. Thread-safe.
NORV_EXPORT void OutputDebugString(const char* text);

} // namespace norv::platform
