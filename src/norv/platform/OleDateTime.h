// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

namespace norv::platform {

/// \file
/// The platform's date-time and span values to the second, which the
/// high-resolution time values convert from and to.

/// A calendar date and time of day to the second, stored as days since
/// 1899-12-30 00:00 (a double: whole days, then the time as a fraction of a
/// day), with a status. Years 100 to 9999. For a date before the origin the
/// whole part counts days backwards and the fraction still counts the time
/// forwards from that day's midnight: -1.25 is 1899-12-29 06:00.
///
/// Threads: a plain value; callers that share one between threads guard it
/// themselves.
class NORV_EXPORT COleDateTime {
public:
    /// Whether a date and time is usable.
    enum DateTimeStatus {
        valid = 0,   ///< the value is usable
        invalid = 1, ///< the last composition failed
        null = 2     ///< no value; only SetStatus produces it
    };

    /// Day 0.0, status valid.
    COleDateTime() = default;
    /// Composes the fields as SetDateTime does.
    COleDateTime(int year, int month, int day, int hour, int minute, int second);

    /// Checks every field against its range and composes. A second of 60 is
    /// accepted and counts as the first second of the next minute, so a caller
    /// that rounds 59.5 seconds up gets the next minute rather than a failure.
    /// Returns the new status: valid (0), or invalid (1) with the day left alone.
    int SetDateTime(int year, int month, int day, int hour, int minute, int second);

    /// Whether the value is usable.
    DateTimeStatus GetStatus() const { return m_status; }
    /// Sets the status and leaves the day alone.
    void SetStatus(DateTimeStatus status) { m_status = status; }

    /// Calendar fields, the time rounded to the nearest second; each is -1
    /// when the status is not valid or the day number is not a date the type
    /// can hold.
    ///@{
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    /// The day of the week, 1 = Sunday to 7 = Saturday; -1 as for the other
    /// fields.
    int GetDayOfWeek() const;
    ///@}

    /// The day number: days since 1899-12-30 00:00, the time as a fraction.
    double m_dt = 0.0;
    /// The status GetStatus reports.
    DateTimeStatus m_status = valid;

private:
    struct Fields {
        int year, month, day, hour, minute, second, dayOfWeek;
    };
    bool Decompose(Fields& out) const;
    // One field, or -1 when the value cannot be decomposed.
    int Field(int Fields::*field) const;
};

/// A signed duration to the second, stored as a double number of days, with a
/// status. Components take the sign of the span.
///
/// Threads: a plain value; callers that share one between threads guard it
/// themselves.
class NORV_EXPORT COleDateTimeSpan {
public:
    /// Whether a span is usable.
    enum DateTimeSpanStatus {
        valid = 0,   ///< the value is usable
        invalid = 1, ///< marked unusable by SetStatus
        null = 2     ///< no value; only SetStatus produces it
    };

    /// Zero days, status valid.
    COleDateTimeSpan() = default;
    /// That many days, fractions included; status valid.
    explicit COleDateTimeSpan(double days) : m_span(days) {}
    /// The sum of the components, as SetDateTimeSpan.
    COleDateTimeSpan(long days, int hours, int minutes, int seconds);

    /// Sets the span to the sum of the components: any signs and sizes; they
    /// add up. Status becomes valid.
    void SetDateTimeSpan(long days, int hours, int minutes, int seconds);

    /// Whether the value is usable.
    DateTimeSpanStatus GetStatus() const { return m_status; }
    /// Sets the status and leaves the span alone.
    void SetStatus(DateTimeSpanStatus status) { m_status = status; }

    /// Whole days of the span rounded to the nearest second, truncated towards
    /// zero.
    long GetDays() const;
    /// The components below the day, each with the sign of the span, from the
    /// span rounded to the nearest second.
    ///@{
    int GetHours() const;
    int GetMinutes() const;
    int GetSeconds() const;
    ///@}
    /// The whole span in seconds, fractions included, not rounded.
    double GetTotalSeconds() const { return m_span * 86400.0; }

    /// The span in days, the time as a fraction; negative for a negative span.
    double m_span = 0.0;
    /// The status GetStatus reports.
    DateTimeSpanStatus m_status = valid;

private:
    long long RoundedSeconds() const;
};

} // namespace norv::platform
