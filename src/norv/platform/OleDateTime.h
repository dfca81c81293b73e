// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

namespace norv::platform {

// A calendar date and time of day to the second, stored as days since
// 1899-12-30 00:00 (a double: whole days, then the time as a fraction of a
// day), with a status. Years 100 to 9999. For a date before the origin the
// whole part counts days backwards and the fraction still counts the time
// forwards from that day's midnight: -1.25 is 1899-12-29 06:00. Plain value.
class NORV_EXPORT COleDateTime {
public:
    enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

    // Day 0.0, status valid.
    COleDateTime() = default;
    COleDateTime(int year, int month, int day, int hour, int minute, int second);

    // Checks every field against its range and composes. A second of 60 is
    // accepted and counts as the first second of the next minute, so a caller
    // that rounds 59.5 seconds up gets the next minute rather than a failure.
    // Returns the new status: valid (0), or invalid (1) with the day left alone.
    int SetDateTime(int year, int month, int day, int hour, int minute, int second);

    DateTimeStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeStatus status) { m_status = status; }

    // Calendar fields; each is -1 when the status is not valid.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    // 1 = Sunday to 7 = Saturday.
    int GetDayOfWeek() const;

    double m_dt = 0.0;
    DateTimeStatus m_status = valid;

private:
    struct Fields {
        int year, month, day, hour, minute, second, dayOfWeek;
    };
    bool Decompose(Fields& out) const;
    // One field, or -1 when the value cannot be decomposed.
    int Field(int Fields::*field) const;
};

// A signed duration to the second, stored as a double number of days, with a
// status. Components take the sign of the span. Plain value.
class NORV_EXPORT COleDateTimeSpan {
public:
    enum DateTimeSpanStatus { valid = 0, invalid = 1, null = 2 };

    COleDateTimeSpan() = default;
    explicit COleDateTimeSpan(double days) : m_span(days) {}
    COleDateTimeSpan(long days, int hours, int minutes, int seconds);

    // Any signs and sizes; they add up. Status becomes valid.
    void SetDateTimeSpan(long days, int hours, int minutes, int seconds);

    DateTimeSpanStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeSpanStatus status) { m_status = status; }

    // Whole days, truncated towards zero.
    long GetDays() const;
    // The components below the day, each with the sign of the span, from the
    // span rounded to the nearest second.
    int GetHours() const;
    int GetMinutes() const;
    int GetSeconds() const;
    double GetTotalSeconds() const { return m_span * 86400.0; }

    double m_span = 0.0;
    DateTimeSpanStatus m_status = valid;

private:
    long long RoundedSeconds() const;
};

} // namespace norv::platform
