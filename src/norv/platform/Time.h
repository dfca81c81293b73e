// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <ctime>

namespace norv::platform {

/// \file
/// Whole-second instants and spans, which the high-resolution time values
/// convert from and to.

/// An instant as whole seconds since 1970-01-01 00:00:00 UTC.
///
/// Threads: a plain value; callers that share one between threads guard it
/// themselves.
class NORV_EXPORT CTime {
public:
    /// 1970-01-01 00:00:00 UTC.
    CTime() = default;
    /// The instant secondsSince1970 seconds after 1970-01-01 00:00:00 UTC.
    explicit CTime(long long secondsSince1970) : m_time(secondsSince1970) {}

    /// Now, from the system clock, to the second. Thread-safe.
    static CTime GetCurrentTime();

    /// Seconds since 1970-01-01 00:00:00 UTC.
    long long GetTime() const { return m_time; }

    /// Fills *out with the local broken-down time and returns out; returns a
    /// null pointer when out is null or the C library cannot represent the
    /// instant. Thread-safe.
    std::tm* GetLocalTm(std::tm* out) const;

private:
    long long m_time = 0;
};

/// A signed duration in whole seconds.
///
/// Threads: a plain value; callers that share one between threads guard it
/// themselves.
class NORV_EXPORT CTimeSpan {
public:
    /// Zero seconds.
    CTimeSpan() = default;
    /// That many seconds.
    explicit CTimeSpan(long long seconds) : m_span(seconds) {}
    /// The sum of the components, which may have any sign and size; a sum
    /// beyond 64 bits wraps.
    CTimeSpan(long days, int hours, int minutes, int seconds);

    /// The whole span in seconds.
    long long GetTotalSeconds() const { return m_span; }
    /// Whole days, truncated towards zero.
    long long GetDays() const { return m_span / 86400; }
    /// The hours, minutes and seconds below the day, below the hour and below
    /// the minute; each takes the sign of the span.
    ///@{
    int GetHours() const { return static_cast<int>(m_span / 3600 % 24); }
    int GetMinutes() const { return static_cast<int>(m_span / 60 % 60); }
    int GetSeconds() const { return static_cast<int>(m_span % 60); }
    ///@}

private:
    long long m_span = 0;
};

} // namespace norv::platform
