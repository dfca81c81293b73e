// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <functional>

namespace norv::platform {

/// \file
/// Tells the user interface, if there is one, that the program is busy. The core
/// has no windows: the default handler does nothing, and a GUI module installs
/// one that shows the wait cursor.

/// Receives true when a busy stretch begins and false when it ends. Called on
/// the thread that calls BeginWaitCursor/EndWaitCursor; a handler that touches
/// widgets carries the change to its own thread.
using WaitCursorHandler = std::function<void(bool busy)>;

/// Replaces the handler and returns the previous one (empty for the default).
/// An empty handler restores the default. Thread-safe.
NORV_EXPORT WaitCursorHandler SetWaitCursorHandler(WaitCursorHandler handler);

/// Calls the current handler with true (Begin) or false (End). Calls are passed
/// on one for one; pairing them is the caller's affair. Thread-safe.
///@{
NORV_EXPORT void BeginWaitCursor();
NORV_EXPORT void EndWaitCursor();
///@}

} // namespace norv::platform
