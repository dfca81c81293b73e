// SPDX-License-Identifier: MIT
#include "norv/time/HighTimeSpan.h"

#include "norv/platform/StringTable.h"
#include "norv/time/HighTime.h"

#include <cstdint>
#include <cstdlib>

namespace np = norv::platform;

namespace {

// A tick is 100 nanoseconds, so a day is 864,000,000,000 ticks. Dividing by the two constants in
// turn truncates to the same result as one division by their product.
constexpr long long kTicksPerSecond = 10000000;
constexpr long long kSecondsPerDay = 86400;

} // namespace

// -- construction ------------------------------------------------------------

CHighTimeSpan::CHighTimeSpan(long days, int hours, int minutes, int seconds, int milliSeconds, int microSeconds,
                             int nanoSeconds)
{
    SetHighTimeSpan(days, hours, minutes, seconds, milliSeconds, microSeconds, nanoSeconds);
}

CHighTimeSpan::CHighTimeSpan(const np::COleDateTimeSpan& span)
{
    *this = span;
}

CHighTimeSpan::CHighTimeSpan(const np::CTimeSpan& span)
{
    *this = span;
}

CHighTimeSpan& CHighTimeSpan::operator=(np::__int64 ticks)
{
    // Assigning a plain count makes an invalid or null span usable again, because the status is
    // reset along with the value.
    m_Status = valid;
    m_Value.QuadPart = ticks;
    return *this;
}

CHighTimeSpan& CHighTimeSpan::operator=(np::LARGE_INTEGER ticks)
{
    m_Status = valid;
    m_Value = ticks;
    return *this;
}

CHighTimeSpan& CHighTimeSpan::operator=(const np::COleDateTimeSpan& span)
{
    // The platform span is read only down to the second, so the three finer components are zero.
    SetHighTimeSpan(span.GetDays(), span.GetHours(), span.GetMinutes(), span.GetSeconds(), 0, 0, 0);
    return *this;
}

CHighTimeSpan& CHighTimeSpan::operator=(const np::CTimeSpan& span)
{
    const long long s = span.GetTotalSeconds();
    // Each unit is the total in that unit less what the next larger one already covers. For 93784
    // seconds: 1 day, 26 - 24 = 2 hours, 1563 - 1560 = 3 minutes and 93784 - 93780 = 4 seconds.
    // Division truncates towards zero, so a negative total gives parts that are negative or zero,
    // and they still add up to it.
    SetHighTimeSpan(static_cast<long>(s / 86400), static_cast<int>(s / 3600 - (s / 86400) * 24),
                    static_cast<int>(s / 60 - (s / 3600) * 60), static_cast<int>(s - (s / 60) * 60), 0, 0, 0);
    return *this;
}

void CHighTimeSpan::SetHighTimeSpan(long days, int hours, int minutes, int seconds, int milliSeconds,
                                    int microSeconds, int nanoSeconds)
{
    // Carrying unit by unit only regroups the components, so the value is
    // their plain weighted sum. It is summed in 128 bits, where no choice of
    // components can overflow, and then kept to 64 bits by wrapping, like the
    // rest of the span arithmetic.
    const long long hundreds = nanoSeconds >= 0 ? (nanoSeconds + 50LL) / 100 : (nanoSeconds - 50LL) / 100;
    // The cast sits on the innermost operand, so the whole chain of products is widened before
    // anything is multiplied. Example: 1 second, 2 milliseconds, 3 microseconds and 449
    // nanoseconds give 10000000 + 20000 + 30 + 4 = 10020034 ticks, as (449 + 50) / 100 is 4.
    const __int128 total = ((((static_cast<__int128>(days) * 24 + hours) * 60 + minutes) * 60 + seconds) *
                                kTicksPerSecond +
                            static_cast<__int128>(milliSeconds) * 10000 + static_cast<__int128>(microSeconds) * 10 +
                            hundreds);
    // Going through unsigned types keeps the low 64 bits, a reduction modulo 2^64 that is well
    // defined for negative sums too.
    m_Value.QuadPart = static_cast<long long>(static_cast<unsigned long long>(static_cast<unsigned __int128>(total)));
    m_Status = valid;
}

// -- totals and components ---------------------------------------------------

np::__int64 CHighTimeSpan::GetTotalDays() const
{
    return m_Value.QuadPart / kTicksPerSecond / kSecondsPerDay;
}

np::__int64 CHighTimeSpan::GetTotalHours() const
{
    return m_Value.QuadPart / kTicksPerSecond / 3600;
}

np::__int64 CHighTimeSpan::GetTotalMinutes() const
{
    return m_Value.QuadPart / kTicksPerSecond / 60;
}

np::__int64 CHighTimeSpan::GetTotalSeconds() const
{
    return m_Value.QuadPart / kTicksPerSecond;
}

np::__int64 CHighTimeSpan::GetTotalMilliSeconds() const
{
    return m_Value.QuadPart / 10000;
}

np::__int64 CHighTimeSpan::GetTotalMicroSeconds() const
{
    return m_Value.QuadPart / 10;
}

np::__int64 CHighTimeSpan::GetTotalNanoSeconds() const
{
    // Past about 29 000 years the product leaves 64 bits; it wraps.
    return static_cast<long long>(static_cast<unsigned long long>(m_Value.QuadPart) * 100ULL);
}

int CHighTimeSpan::GetDays() const
{
    // The narrowing loses nothing: the largest 64-bit tick count is about 10.7 million days.
    return static_cast<int>(GetTotalDays());
}

int CHighTimeSpan::GetHours() const
{
    // The remainder takes the sign of the dividend, which is how each component gets the span's
    // sign. For -90000 seconds, GetDays gives -1, the remainder is -3600 and the hours are -1.
    return static_cast<int>(m_Value.QuadPart / kTicksPerSecond % kSecondsPerDay / 3600);
}

int CHighTimeSpan::GetMinutes() const
{
    return static_cast<int>(m_Value.QuadPart / kTicksPerSecond % 3600 / 60);
}

int CHighTimeSpan::GetSeconds() const
{
    return static_cast<int>(m_Value.QuadPart / kTicksPerSecond % 60);
}

int CHighTimeSpan::GetMilliSeconds() const
{
    // The remainder drops the whole seconds before the division. With 10020034 ticks this leaves
    // 20034 and gives 2; GetMicroSeconds then gets 34 / 10 = 3, and GetNanoSeconds 4 * 100 = 400.
    return static_cast<int>(m_Value.QuadPart % kTicksPerSecond / 10000);
}

int CHighTimeSpan::GetMicroSeconds() const
{
    return static_cast<int>(m_Value.QuadPart % 10000 / 10);
}

int CHighTimeSpan::GetNanoSeconds() const
{
    return static_cast<int>(m_Value.QuadPart % 10) * 100;
}

const np::COleDateTimeSpan CHighTimeSpan::GetCOleDateTimeSpan(bool roundToSecond) const
{
    // The carry is 0 or 1: 500 to 999 milliseconds give 1, while a negative part, at least -999,
    // gives -499 / 1000 = 0 at the lowest.
    const int carry = roundToSecond ? (GetMilliSeconds() + 500) / 1000 : 0;
    np::COleDateTimeSpan span;
    // With the carry the seconds passed on can be 60; this method does not move them up into the
    // minutes.
    span.SetDateTimeSpan(GetDays(), GetHours(), GetMinutes(), GetSeconds() + carry);
    return span;
}

// -- comparison and arithmetic -----------------------------------------------

bool CHighTimeSpan::operator==(const CHighTimeSpan& other) const
{
    // SetStatus leaves the value alone, so two null spans with different leftover values are
    // unequal.
    return m_Status == other.m_Status && m_Value.QuadPart == other.m_Value.QuadPart;
}

bool CHighTimeSpan::operator!=(const CHighTimeSpan& other) const
{
    return !(*this == other);
}

CHighTimeSpan CHighTimeSpan::operator+(const CHighTimeSpan& other) const
{
    CHighTimeSpan result;
    // The cast works because both classes number valid, invalid and null alike, which lets them
    // share CombinedStatus; the numbers must stay in step.
    result.m_Status = static_cast<HighTimeSpanStatus>(CHighTime::CombinedStatus(m_Status, other.m_Status));
    result.m_Value.QuadPart =
        result.m_Status == valid ? CHighTime::WrappingAdd(m_Value.QuadPart, other.m_Value.QuadPart) : 0;
    return result;
}

CHighTimeSpan CHighTimeSpan::operator-(const CHighTimeSpan& other) const
{
    CHighTimeSpan result;
    result.m_Status = static_cast<HighTimeSpanStatus>(CHighTime::CombinedStatus(m_Status, other.m_Status));
    result.m_Value.QuadPart =
        result.m_Status == valid ? CHighTime::WrappingSubtract(m_Value.QuadPart, other.m_Value.QuadPart) : 0;
    return result;
}

CHighTimeSpan CHighTimeSpan::operator-() const
{
    // Negating the lowest 64-bit count directly would overflow, which is undefined for signed
    // integers; the wrapping subtraction returns that same count. The constructor sets the status
    // to valid whatever it was here.
    return CHighTimeSpan(CHighTime::WrappingSubtract(0, m_Value.QuadPart));
}

const CHighTimeSpan& CHighTimeSpan::operator+=(CHighTimeSpan other)
{
    // A failed operand replaces this span's value by 0 as well as its status, so the earlier
    // length is lost.
    return *this = *this + other;
}

const CHighTimeSpan& CHighTimeSpan::operator-=(CHighTimeSpan other)
{
    return *this = *this - other;
}

// -- text --------------------------------------------------------------------

template <class TextCode>
void CHighTimeSpan::PrepareText(TextCode* codes, std::tm& standard) const
{
    // The length is decomposed without its sign, so that %H:%M:%S of a
    // negative span shows the same digits as the extra codes, which are
    // printed without a sign too. The most negative count has no positive
    // twin; one tick less changes none of the fields strftime sees.
    const long long value = m_Value.QuadPart;
    const long long length = value >= 0 ? value : (value == INT64_MIN ? INT64_MAX : -value);
    CHighTime::_HighTimeFormat fields{};
    CHighTime::ConvertLongLongToTime(np::LARGE_INTEGER{length}, fields);

    const int days = std::abs(static_cast<int>(value / kTicksPerSecond / kSecondsPerDay));
    // The day codes take the first two slots and FractionCodes fills the next six, which makes up
    // kSpanCodeCount. They have to be replaced before strftime runs, since strftime has a `%D` of
    // its own, a date.
    codes[0] = {"%D", false, days};
    codes[1] = {"%#D", false, days};
    // Each component carries the span's sign, so each needs its own abs: -1.5 milliseconds splits
    // into -1 and -500 microseconds and prints as 1 and 500.
    CHighTime::FractionCodes(std::abs(GetMilliSeconds()), std::abs(GetMicroSeconds()), std::abs(GetNanoSeconds()),
                             codes + 2);

    standard = std::tm{};
    // The record holds years since 1601, so it is 0 for a span under 365 days. A 25-hour span
    // decomposes as 1601-01-02 01:00:00, giving tm_mday 2 and tm_hour 1, while the day codes say
    // 1.
    standard.tm_year = fields.nYear - 1601;
    standard.tm_mon = fields.nMonth - 1;
    standard.tm_mday = fields.nDay;
    standard.tm_hour = fields.nHour;
    standard.tm_min = fields.nMinute;
    standard.tm_sec = fields.nSecond;
    // Weekday and day of the year count from 1 in the decomposed fields but from 0 in std::tm,
    // like the month above.
    standard.tm_wday = fields.nDayOfWeek - 1;
    standard.tm_yday = fields.nDayOfYear - 1;
    standard.tm_isdst = 0;
}

char* CHighTimeSpan::Format(char* buffer, int size, const char* format) const
{
    // These checks come first because ExpandIntoBuffer relies on its caller for them, and so that
    // a null status leaves the buffer untouched.
    if (!buffer || !format || size <= 0 || m_Status == null)
        return nullptr;
    if (m_Status == invalid) {
        CHighTime::CopyCut(buffer, size, CHighTime::s_InvalidText);
        return buffer;
    }
    // PrepareText takes a bare pointer and writes all eight slots, so the array must have this
    // size.
    CHighTime::TextCode codes[kSpanCodeCount];
    std::tm standard{};
    PrepareText(codes, standard);
    CHighTime::ExpandIntoBuffer(buffer, size, format, codes, kSpanCodeCount, standard);
    return buffer;
}

np::CString CHighTimeSpan::Format(const char* format) const
{
    if (!format || m_Status == null)
        return {};
    if (m_Status == invalid) {
        np::CString text;
        text.LoadString(np::kInvalidTimeSpanTextId);
        return text;
    }
    CHighTime::TextCode codes[kSpanCodeCount];
    std::tm standard{};
    PrepareText(codes, standard);
    return CHighTime::ExpandToString(format, codes, kSpanCodeCount, standard);
}

np::CString CHighTimeSpan::Format(unsigned int formatId) const
{
    np::CString format;
    format.LoadString(formatId);
    // The pointer stays good for the call because the local string outlives it. The status is
    // handled by the called overload, so an invalid span gives the invalid text whatever the
    // identifier.
    return Format(format.GetString());
}
