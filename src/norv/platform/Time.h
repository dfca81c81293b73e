// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <ctime>

namespace norv::platform {

// An instant as whole seconds since 1970-01-01 00:00:00 UTC. Plain value.
class NORV_EXPORT CTime {
public:
    CTime() = default;
    explicit CTime(long long secondsSince1970) : m_time(secondsSince1970) {}

    static CTime GetCurrentTime();

    long long GetTime() const { return m_time; }

    // Fills *out with the local broken-down time and returns out; returns a
    // null pointer when out is null or the C library cannot represent the
    // instant. Thread-safe.
    std::tm* GetLocalTm(std::tm* out) const;

private:
    long long m_time = 0;
};

// A signed duration in whole seconds. Plain value.
class NORV_EXPORT CTimeSpan {
public:
    CTimeSpan() = default;
    explicit CTimeSpan(long long seconds) : m_span(seconds) {}
    CTimeSpan(long days, int hours, int minutes, int seconds);

    long long GetTotalSeconds() const { return m_span; }
    long long GetDays() const { return m_span / 86400; }
    int GetHours() const { return static_cast<int>(m_span / 3600 % 24); }
    int GetMinutes() const { return static_cast<int>(m_span / 60 % 60); }
    int GetSeconds() const { return static_cast<int>(m_span % 60); }

private:
    long long m_span = 0;
};

} // namespace norv::platform
