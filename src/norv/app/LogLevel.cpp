// SPDX-License-Identifier: MIT
#include "norv/app/LogLevel.h"

#include "norv/diagnostics/Debug.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace lorvat {

namespace {

constexpr int kUnset = -1;
std::atomic<int> s_LogLevel{kUnset};

LogLevel LevelFromEnvironment()
{
    const char* text = std::getenv("NORV_LOG_LEVEL");
    if (!text || !*text)
        return LogLevel::Warning;
    const std::string name = text;
    if (name == "error")
        return LogLevel::Error;
    if (name == "warning")
        return LogLevel::Warning;
    if (name == "info")
        return LogLevel::Info;
    CDebug::OutToDebugWindow("NORV_LOG_LEVEL=" + name + " is not error, warning or info; warning is used");
    return LogLevel::Warning;
}

} // namespace

void SetLogLevel(std::optional<LogLevel> level) noexcept
{
    s_LogLevel.store(level ? static_cast<int>(*level) : kUnset, std::memory_order_release);
}

LogLevel GetLogLevel()
{
    const int set = s_LogLevel.load(std::memory_order_acquire);
    return set == kUnset ? LevelFromEnvironment() : static_cast<LogLevel>(set);
}

} // namespace lorvat
