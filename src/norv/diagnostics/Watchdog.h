// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <cstdint>
#include <string_view>

namespace lorvat {

// Reports slow message handlers on the debug output: every handler that ran
// longer than the threshold once it returns, and a handler still running
// past it (a stuck handler) once while it runs, from a watchdog thread that
// sleeps while nothing is being handled. Off (threshold 0) by default.
// Thread-safe.
class NORV_EXPORT SlowHandlerWatchdog {
public:
    SlowHandlerWatchdog() = delete;

    // 0 turns the watchdog off; the thread ends.
    static void SetThresholdMs(uint32_t thresholdMs);
    static uint32_t GetThresholdMs();
    // The setting from NORV_SLOW_HANDLER_MS, when that is a number; returns
    // whether it was.
    static bool ApplyEnvironment();

    // Around one handler, on its thread, while the watchdog is on. The names
    // are copied (cut to a fixed length) before Begin returns.
    static void Begin(std::string_view component, std::string_view messageClass, int64_t startNs);
    static void End(int64_t endNs);
};

} // namespace lorvat
