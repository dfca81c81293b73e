// SPDX-License-Identifier: MIT
#pragma once

/// \file
/// How much the framework's start tells on the debug output. Failures are
/// always told; the level decides about the rest.

#include "norv/NorvExport.h"

#include <optional>

namespace lorvat {

/// The levels, from the fewest lines to the most.
enum class LogLevel {
    /// Failures only.
    Error,
    /// Failures and warnings (a class registered twice, say): the default.
    Warning,
    /// Everything above and what the start does: a "loading <file>" line
    /// before each module it loads.
    Info,
};

/// Sets the level for the starts that follow; std::nullopt takes the setting
/// back, so NORV_LOG_LEVEL ("error", "warning" or "info") decides again.
/// Thread-safe.
NORV_EXPORT void SetLogLevel(std::optional<LogLevel> level) noexcept;

/// The level in force: the one set with SetLogLevel, else NORV_LOG_LEVEL,
/// else LogLevel::Warning. An environment value that is no level is told on
/// the debug output and the default used. Thread-safe.
NORV_EXPORT LogLevel GetLogLevel();

} // namespace lorvat
