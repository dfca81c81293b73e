// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <cstdint>
#include <string_view>

namespace lorvat {

/// Reports slow message handlers on the debug output: every handler that ran
/// longer than the threshold once it returns, and a handler still running
/// past it (a stuck handler) once while it runs, from a watchdog thread that
/// sleeps while nothing is being handled. Off (threshold 0) by default.
/// Handlers called from a handler nest; only the eight outermost on a thread
/// are watched.
///
/// Threads: thread-safe.
class NORV_EXPORT SlowHandlerWatchdog {
public:
    SlowHandlerWatchdog() = delete;

    /// Sets the threshold in milliseconds and starts the watchdog thread if
    /// it is not running; 0 turns the watchdog off, and the thread ends
    /// before this returns.
    /// \throws std::system_error when the watchdog thread cannot be started.
    static void SetThresholdMs(uint32_t thresholdMs);
    /// The threshold in milliseconds; 0 while the watchdog is off.
    static uint32_t GetThresholdMs();
    /// Applies the setting from NORV_SLOW_HANDLER_MS, when that is a number of
    /// milliseconds; returns whether it was. A value that is set but not a
    /// number is reported on the debug output and changes nothing.
    /// \throws std::system_error when the watchdog thread cannot be started.
    static bool ApplyEnvironment();

    /// Marks the start of one handler, on its thread, while the watchdog is
    /// on; startNs is DiagnosticsNowNs() at the start. The names are copied
    /// (cut to a fixed length) before Begin returns.
    static void Begin(std::string_view component, std::string_view messageClass, int64_t startNs);
    /// Marks the end of the handler last begun on this thread, at endNs, and
    /// reports it when it ran longer than the threshold. Without a matching
    /// Begin it does nothing.
    static void End(int64_t endNs);
};

} // namespace lorvat
