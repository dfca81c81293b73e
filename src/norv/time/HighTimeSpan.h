// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/platform/OleDateTime.h"
#include "norv/platform/String.h"
#include "norv/platform/Time.h"
#include "norv/platform/WinTypes.h"

#include <ctime>

/// A signed duration in ticks of 100 nanoseconds, with a status: the span that
/// goes with CHighTime, with the same layout. Nothing here throws: failure is
/// carried by the status.
///
/// Arithmetic is 64-bit and unchecked: a sum, a difference, a negation or a
/// total that leaves the 64-bit range wraps around, as two's complement does.
///
/// Threads: a plain value with no heap parts, copied bitwise; callers that
/// share one between threads guard it themselves.
class NORV_EXPORT CHighTimeSpan {
public:
    /// Whether a span is usable.
    enum HighTimeSpanStatus {
        valid = 0,   ///< the value is usable
        invalid = 1, ///< set by SetStatus, and handed on by arithmetic
        null = 2     ///< no value; set by SetStatus, and handed on by arithmetic
    };

    // -- construction ------------------------------------------------------
    /// Status valid, length 0.
    CHighTimeSpan() = default;
    /// A copy of the status and the value.
    CHighTimeSpan(const CHighTimeSpan&) = default;
    /// The tick count as it is, status valid.
    explicit CHighTimeSpan(norv::platform::__int64 ticks) : m_Status(valid), m_Value{ticks} {}
    /// The tick count as it is, status valid.
    explicit CHighTimeSpan(norv::platform::LARGE_INTEGER ticks) : m_Status(valid), m_Value(ticks) {}
    /// The sum of the components, as SetHighTimeSpan.
    CHighTimeSpan(long days, int hours, int minutes, int seconds, int milliSeconds, int microSeconds,
                  int nanoSeconds);
    /// The span's whole days (truncated towards zero), hours, minutes and seconds.
    explicit CHighTimeSpan(const norv::platform::COleDateTimeSpan& span);
    /// The span's whole seconds.
    explicit CHighTimeSpan(const norv::platform::CTimeSpan& span);

    /// A copy of the status and the value.
    CHighTimeSpan& operator=(const CHighTimeSpan&) = default;
    /// The tick count as it is, status valid.
    CHighTimeSpan& operator=(norv::platform::__int64 ticks);
    /// The tick count as it is, status valid.
    CHighTimeSpan& operator=(norv::platform::LARGE_INTEGER ticks);
    /// As the constructor from the platform span; status valid.
    CHighTimeSpan& operator=(const norv::platform::COleDateTimeSpan& span);
    /// As the constructor from the platform span; status valid.
    CHighTimeSpan& operator=(const norv::platform::CTimeSpan& span);

    /// Sets the span to the sum of the components, which may have any sign and
    /// size; the nanoseconds are rounded to the nearest 100, halves away from
    /// zero. The status becomes valid.
    void SetHighTimeSpan(long days, int hours, int minutes, int seconds, int milliSeconds, int microSeconds,
                         int nanoSeconds);

    /// Whether the value is usable.
    HighTimeSpanStatus GetStatus() const { return m_Status; }
    /// Sets the status and leaves the value alone.
    void SetStatus(HighTimeSpanStatus status) { m_Status = status; }

    // -- totals and components (the status is not looked at) ---------------
    /// The whole span in one unit, truncated towards zero; the status is not
    /// looked at.
    ///@{
    norv::platform::__int64 GetTotalDays() const;
    norv::platform::__int64 GetTotalHours() const;
    norv::platform::__int64 GetTotalMinutes() const;
    norv::platform::__int64 GetTotalSeconds() const;
    norv::platform::__int64 GetTotalMilliSeconds() const;
    norv::platform::__int64 GetTotalMicroSeconds() const;
    /// The whole span in nanoseconds, a multiple of 100; wraps for spans of
    /// more than about 29 000 years.
    norv::platform::__int64 GetTotalNanoSeconds() const;
    ///@}

    /// One component of the span (days, then each unit within the next
    /// larger); each takes the sign of the span, and the status is not looked
    /// at.
    ///@{
    int GetDays() const;
    int GetHours() const;
    int GetMinutes() const;
    int GetSeconds() const;
    int GetMilliSeconds() const;
    int GetMicroSeconds() const;
    /// The nanoseconds within the microsecond, a multiple of 100, with the
    /// sign of the span.
    int GetNanoSeconds() const;
    ///@}

    /// True for a span shorter than zero, whatever the status.
    bool IsNegative() const { return m_Value.QuadPart < 0; }

    /// Days, hours, minutes and seconds of the platform span; with roundToSecond
    /// the milliseconds round the seconds (500 up, towards zero below that).
    const norv::platform::COleDateTimeSpan GetCOleDateTimeSpan(bool roundToSecond) const;

    // -- comparison ----------------------------------------------------------
    /// == and != compare status and value; the ordering operators compare the
    /// values alone, as signed 64-bit tick counts.
    ///@{
    bool operator==(const CHighTimeSpan& other) const;
    bool operator!=(const CHighTimeSpan& other) const;
    bool operator<(const CHighTimeSpan& other) const { return m_Value.QuadPart < other.m_Value.QuadPart; }
    bool operator<=(const CHighTimeSpan& other) const { return m_Value.QuadPart <= other.m_Value.QuadPart; }
    bool operator>(const CHighTimeSpan& other) const { return m_Value.QuadPart > other.m_Value.QuadPart; }
    bool operator>=(const CHighTimeSpan& other) const { return m_Value.QuadPart >= other.m_Value.QuadPart; }
    ///@}

    // -- arithmetic --------------------------------------------------------------
    /// Sums and differences of spans. The result's status is null when either
    /// operand's is, else invalid when either operand's is, and its value is
    /// then 0.
    ///@{
    CHighTimeSpan operator+(const CHighTimeSpan& other) const;
    CHighTimeSpan operator-(const CHighTimeSpan& other) const;
    /// The negated value, always valid.
    CHighTimeSpan operator-() const;
    const CHighTimeSpan& operator+=(CHighTimeSpan other);
    const CHighTimeSpan& operator-=(CHighTimeSpan other);
    ///@}

    // -- text -----------------------------------------------------------------
    /// Formats the span, strftime-style, into the caller's buffer of size bytes.
    ///
    /// The format may use the extra codes `%D` / `%#D` (whole days), `%s` /
    /// `%#s` (milliseconds), `%u` / `%#u` (microseconds) and `%n` / `%#n`
    /// (nanoseconds); the '#' forms drop leading zeros, and every number is
    /// printed without its sign. `%H`, `%M` and `%S` give the hours, minutes
    /// and seconds within the day; `%d` gives the day of the month of
    /// 1601-01-01 plus the span, not a count of days. Never writes past size
    /// bytes: text that does not fit leaves a terminated, possibly empty
    /// buffer. Status invalid gives "Invalid datetime", cut to fit.
    /// \return the buffer, or a null pointer (buffer untouched) for a null
    ///         buffer or format, size 0 or less, or status null.
    char* Format(char* buffer, int size, const char* format) const;
    /// The same into a string of at most 127 characters. Empty for a null
    /// format or status null; string resource 61594 for status invalid.
    norv::platform::CString Format(const char* format) const;
    /// Formats with the text of the string resource with that identifier, as
    /// Format(const char*) does; an unknown identifier gives an empty text.
    norv::platform::CString Format(unsigned int formatId) const;

private:
    friend class CHighTime;

    static constexpr int kSpanCodeCount = 8;
    // Fills the day and fraction codes and the strftime record, decomposing
    // the span's length as if it were a time since 1601-01-01.
    template <class TextCode>
    void PrepareText(TextCode* codes, std::tm& standard) const;

    HighTimeSpanStatus m_Status = valid;
    norv::platform::LARGE_INTEGER m_Value{0};
};
