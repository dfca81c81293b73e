// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <functional>

namespace norv::platform {

/// \file
/// The debugger output, where diagnostic lines go.
///
/// CDebug::OutToDebugWindow, the slow-handler watchdog and the failed platform
/// calls that are only reported write there. By default the lines go to
/// stderr; a host or a test may take them instead.

/// Receives every text written to the debugger output. Called on whichever
/// thread writes, with no lock held, so it may itself write; it must not
/// block for long.
using DebugOutputHandler = std::function<void(const char* text)>;

/// Replaces the debugger-output sink and returns the previous one (empty for
/// the default). An empty handler restores the default, which writes the text
/// to stderr. Thread-safe.
NORV_EXPORT DebugOutputHandler SetDebugOutputHandler(DebugOutputHandler handler);

/// Writes the text, as it is (no line end is added), to the current sink; a
/// null text counts as empty. Thread-safe.
NORV_EXPORT void OutputDebugString(const char* text);

} // namespace norv::platform
