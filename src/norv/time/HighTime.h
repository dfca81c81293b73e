// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/platform/OleDateTime.h"
#include "norv/platform/String.h"
#include "norv/platform/Time.h"
#include "norv/platform/WinTypes.h"
#include "norv/time/HighTimeSpan.h"

#include <ctime>
#include <iosfwd>

/// A calendar date and time of day with a resolution of 100 nanoseconds, and a
/// status: a count of ticks since 1601-01-01 00:00:00 in the proleptic
/// Gregorian calendar, in whatever clock its source was in (no time zone is
/// kept). Nothing here throws: a failed composition shows in the status, a
/// failed read in a sentinel result.
///
/// Threads: a plain value with no heap parts, copied bitwise; callers that
/// share one between threads guard it themselves.
class NORV_EXPORT CHighTime {
public:
    /// Whether a time is usable.
    enum HighTimeStatus {
        valid = 0,   ///< the value is usable
        invalid = 1, ///< the last composition or conversion failed
        null = 2     ///< no value; only SetStatus produces it
    };

    /// The broken-down form. Composition reads the first nine fields and lets
    /// the time fields carry into the next unit; decomposition fills all
    /// eleven, the nanoseconds as a multiple of 100.
    struct _HighTimeFormat {
        int nYear;      ///< the year, -29000 to 29000
        int nMonth;     ///< 1 to 12
        int nDay;       ///< day of the month
        int nHour;      ///< hour of the day
        int nMinute;    ///< minute of the hour
        int nSecond;    ///< second of the minute
        int nMilli;     ///< millisecond of the second
        int nMicro;     ///< microsecond of the millisecond
        int nNano;      ///< nanosecond of the microsecond
        int nDayOfYear; ///< 1 to 366; decomposition only
        int nDayOfWeek; ///< 1 = Sunday to 7 = Saturday; decomposition only
    };

    // -- construction ------------------------------------------------------
    /// The tick count as it is, status valid.
    ///
    /// A bare integer is read by its type: __int64 (long long) is a tick count,
    /// long a time_t. On Linux std::int64_t, and time_t itself, are long, so
    /// CHighTime(std::int64_t{0}) and assignment from a std::int64_t mean
    /// 1970-01-01 in local time, not 1601. Where the type of a value does not
    /// say which it is, use FromTicks or FromTimeT.
    static CHighTime FromTicks(long long ticks) { return CHighTime(static_cast<norv::platform::__int64>(ticks)); }
    /// Seconds since 1970-01-01 UTC (a time_t), as local time; status invalid
    /// when the C library has no local time for it. \see FromTicks
    static CHighTime FromTimeT(long long secondsSince1970);

    /// Status valid, 1601-01-01 00:00:00.
    CHighTime() = default;
    /// A copy of the status and the value.
    CHighTime(const CHighTime&) = default;
    /// The tick count as it is, status valid. \see FromTicks
    explicit CHighTime(norv::platform::__int64 ticks) : m_Status(valid), m_Value{ticks} {}
    /// The tick count as it is, status valid.
    explicit CHighTime(norv::platform::LARGE_INTEGER ticks) : m_Status(valid), m_Value(ticks) {}
    /// Composes the nine fields as SetDateTime does.
    CHighTime(int year, int month, int day, int hour, int minute, int second, int milliSecond, int microSecond,
              int nanoSecond);
    /// Year to second as the platform value reports them; a platform value
    /// that is not valid gives status invalid.
    explicit CHighTime(const norv::platform::COleDateTime& dateTime);
    /// Year to millisecond; the day of the week is ignored.
    explicit CHighTime(const norv::platform::SYSTEMTIME& systemTime);
    /// Through FileTimeToSystemTime, so the digits below the millisecond go;
    /// a negative count gives status invalid.
    explicit CHighTime(const norv::platform::FILETIME& fileTime);
    /// Seconds since 1970-01-01 UTC (a time_t), as local time; status invalid
    /// when the C library has no local time for it. \see FromTimeT
    explicit CHighTime(long secondsSince1970);

    /// A copy of the status and the value.
    CHighTime& operator=(const CHighTime&) = default;
    /// The tick count as it is, status valid. \see FromTicks
    CHighTime& operator=(norv::platform::__int64 ticks);
    /// The tick count as it is, status valid.
    CHighTime& operator=(norv::platform::LARGE_INTEGER ticks);
    /// Composes from the platform value as the constructor does.
    ///
    /// This and the other assignments that compose leave the previous value
    /// in place, and set status invalid, when the composition fails.
    CHighTime& operator=(const norv::platform::COleDateTime& dateTime);
    /// The local broken-down time of the instant, to the second; status
    /// invalid, value kept, when there is none.
    CHighTime& operator=(const norv::platform::CTime& time);
    /// Composes from the record as the constructor does; value kept on failure.
    CHighTime& operator=(const norv::platform::SYSTEMTIME& systemTime);
    /// Composes from the tick count as the constructor does; value kept on
    /// failure.
    CHighTime& operator=(const norv::platform::FILETIME& fileTime);
    /// Composes from a time_t as the constructor does; value kept on failure.
    /// \see FromTimeT
    CHighTime& operator=(const long& secondsSince1970);

    /// The present local time, to the millisecond. Thread-safe.
    static CHighTime GetPresentTime();

    // -- composition -----------------------------------------------------------
    /// Composes the nine fields.
    ///
    /// This and the three setters below return 1 when the result is valid and
    /// 0 when it is invalid (the value then stays as it was). Years -29000 to
    /// 29000 and months 1 to 12 are accepted; the other fields may exceed their
    /// ranges and carry (day 0 is the last day of the previous month); negative
    /// time fields are not supported. A result outside the 64-bit tick range is
    /// invalid.
    int SetDateTime(int year, int month, int day, int hour, int minute, int second, int milliSecond,
                    int microSecond, int nanoSecond);
    /// The date at midnight; 1 when valid, 0 when invalid.
    int SetDate(int year, int month, int day);
    /// 1601-01-01 at that time of day (the previous date is not kept); 1 when
    /// valid, 0 when invalid.
    int SetTime(int hour, int minute, int second);
    /// 1601-01-01 00:00:00 plus the fractions (the previous date and time are
    /// not kept); 1 when valid, 0 when invalid.
    int SetFracTime(int milliSecond, int microSecond, int nanoSecond);

    /// Whether the value is usable.
    HighTimeStatus GetStatus() const { return m_Status; }
    /// Sets the status and leaves the value alone.
    void SetStatus(HighTimeStatus status) { m_Status = status; }

    // -- fields ------------------------------------------------------------
    /// One calendar field of the time, decomposed afresh on each call; -1 when
    /// the status is not valid.
    ///@{
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetMilliSecond() const;
    int GetMicroSecond() const;
    /// The nanosecond of the microsecond, a multiple of 100; -1 when the
    /// status is not valid.
    int GetNanoSecond() const;
    /// The day of the week, 1 = Sunday; -1 when the status is not valid.
    int GetDayOfWeek() const;
    /// The day of the year, 1 = 1 January; -1 when the status is not valid.
    int GetDayOfYear() const;
    ///@}

    // -- conversions out ---------------------------------------------------------
    /// Year to millisecond and the day of the week (0 = Sunday). Returns 0,
    /// leaving the record alone, when the status is not valid; 1 otherwise.
    int GetAsSystemTime(norv::platform::SYSTEMTIME& systemTime) const;
    /// Year to second; with roundToSecond, 500 milliseconds and more count as
    /// one more second. A zero value (day 0.0, status 0) when not valid.
    norv::platform::COleDateTime GetCOleDateTime(bool roundToSecond) const;

    // -- comparison ----------------------------------------------------------
    /// == and != compare status and value; the ordering operators compare the
    /// values alone, as signed 64-bit tick counts.
    ///@{
    bool operator==(const CHighTime& other) const;
    bool operator!=(const CHighTime& other) const;
    bool operator<(const CHighTime& other) const { return m_Value.QuadPart < other.m_Value.QuadPart; }
    bool operator<=(const CHighTime& other) const { return m_Value.QuadPart <= other.m_Value.QuadPart; }
    bool operator>(const CHighTime& other) const { return m_Value.QuadPart > other.m_Value.QuadPart; }
    bool operator>=(const CHighTime& other) const { return m_Value.QuadPart >= other.m_Value.QuadPart; }
    ///@}

    // -- arithmetic with spans -------------------------------------------------
    /// Arithmetic with spans. The result's status is null when either
    /// operand's is, else invalid when either operand's is, and its value is
    /// then 0; the 64-bit result is unchecked and wraps around.
    ///@{
    CHighTime operator+(const CHighTimeSpan& span) const;
    CHighTime operator-(const CHighTimeSpan& span) const;
    /// The span from other to this time.
    CHighTimeSpan operator-(const CHighTime& other) const;
    const CHighTime& operator+=(CHighTimeSpan span);
    const CHighTime& operator-=(CHighTimeSpan span);
    ///@}

    // -- text -----------------------------------------------------------------
    /// Formats the time, strftime-style, into the caller's buffer of size bytes.
    ///
    /// The format may use the extra codes `%s` / `%#s` (milliseconds), `%u` /
    /// `%#u` (microseconds) and `%n` / `%#n` (nanoseconds); the '#' forms drop
    /// leading zeros, and '#' in the ordinary codes has its Win32 meaning (see
    /// norv::platform::Strftime: `%#c` is the long date and time). Never
    /// writes past size bytes: a format or text that does not fit leaves a
    /// terminated, possibly empty, buffer. Status invalid gives
    /// "Invalid datetime", cut to fit.
    /// \return the buffer, or a null pointer (buffer untouched) for a null
    ///         buffer or format, size 0 or less, or status null.
    const char* Format(char* buffer, int size, const char* format) const;
    /// The same into a string of at most 127 characters. Empty for a null
    /// format or status null; string resource 61593 for status invalid.
    norv::platform::CString Format(const char* format) const;
    /// Formats with the text of the string resource with that identifier, as
    /// Format(const char*) does; an unknown identifier gives an empty text.
    norv::platform::CString Format(unsigned int formatId) const;

    /// Writes the time as `%#c` (at most 127 characters); nothing for status
    /// null. Returns the stream.
    friend NORV_EXPORT std::ostream& operator<<(std::ostream& stream, const CHighTime& time);

private:
    friend class CHighTimeSpan;

    std::ostream& PrintOn(std::ostream& stream) const;

    // Fields to ticks; returns 1 and writes out, or 0 and leaves it alone.
    static int ConvertTimeToLongLong(const _HighTimeFormat& in, norv::platform::LARGE_INTEGER& out);
    // Ticks to fields; always returns 1.
    static int ConvertLongLongToTime(const norv::platform::LARGE_INTEGER& in, _HighTimeFormat& out);
    static void ConvertToStandardFormat(_HighTimeFormat& in, std::tm& out);
    // Index of part in text at or after start; -1 when absent or start is out
    // of the text.
    static int FindStr(const char* text, const char* part, int start);
    // Replaces every code in the buffer by the replacement when the whole
    // result fits in size bytes; returns the count, or 0 with no change.
    static int ReplaceStr(char* buffer, int size, const char* code, const char* replacement);

    // Composes into the value; sets the status and returns 1 or 0.
    int Compose(const _HighTimeFormat& fields);
    // Composes the local time of a time_t; status invalid when there is none.
    void ComposeLocal(long long secondsSince1970);
    // Composes a C library broken-down time, to the second.
    void ComposeBrokenDown(const std::tm& local);
    // One decomposed field, or -1 when the status is not valid.
    int Field(int _HighTimeFormat::*field) const;

    // -- text helpers shared with CHighTimeSpan ------------------------------
    // One extra code and the number it stands for.
    struct TextCode {
        const char* code;
        bool leadingZeros; // "%03d" rather than "%d"
        int value;
    };
    static constexpr int kFractionCodeCount = 6;
    static const char* const s_InvalidText;
    // Writes the six fraction codes, in the order they are replaced.
    static void FractionCodes(int milli, int micro, int nano, TextCode* codes);
    // Decomposes the value into the fraction codes and the strftime record.
    void PrepareText(TextCode (&codes)[kFractionCodeCount], std::tm& standard) const;
    // Copies text into the buffer, cut to fit and terminated.
    static void CopyCut(char* buffer, int size, const char* text);
    // Copies the format into the buffer, replaces the extra codes in order
    // and expands the rest with strftime. The buffer and size are checked by
    // the caller. A format or text that does not fit leaves an empty buffer.
    static void ExpandIntoBuffer(char* buffer, int size, const char* format, const TextCode* codes, int codeCount,
                                 const std::tm& fields);
    // The same into a dynamic string, with no capacity limit for the codes
    // and a 128-byte limit for the expansion.
    static norv::platform::CString ExpandToString(const char* format, const TextCode* codes, int codeCount,
                                                  const std::tm& fields);
    // The status of a two-operand result: null wins, then invalid.
    static int CombinedStatus(int first, int second);
    static long long WrappingAdd(long long a, long long b);
    static long long WrappingSubtract(long long a, long long b);

    HighTimeStatus m_Status = valid;
    norv::platform::LARGE_INTEGER m_Value{0};
};

NORV_EXPORT std::ostream& operator<<(std::ostream& stream, const CHighTime& time);
