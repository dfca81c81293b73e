// SPDX-License-Identifier: MIT
#include "norv/time/HighTime.h"

#include "norv/platform/CivilDate.h"
#include "norv/platform/LocalTime.h"
#include "norv/platform/Strftime.h"
#include "norv/platform/StringTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

namespace np = norv::platform;

namespace {

constexpr long long kTicksPerSecond = 10000000;
constexpr long long kSecondsPerDay = 86400;
constexpr long long kTicksPerDay = kTicksPerSecond * kSecondsPerDay;
constexpr int kTextBufferSize = 128;

} // namespace

const char* const CHighTime::s_InvalidText = "Invalid datetime";

// -- construction ------------------------------------------------------------

CHighTime::CHighTime(int year, int month, int day, int hour, int minute, int second, int milliSecond,
                     int microSecond, int nanoSecond)
{
    SetDateTime(year, month, day, hour, minute, second, milliSecond, microSecond, nanoSecond);
}

CHighTime::CHighTime(const np::COleDateTime& dateTime)
{
    *this = dateTime;
}

CHighTime::CHighTime(const np::SYSTEMTIME& systemTime)
{
    *this = systemTime;
}

CHighTime::CHighTime(const np::FILETIME& fileTime)
{
    *this = fileTime;
}

CHighTime::CHighTime(long secondsSince1970)
{
    *this = secondsSince1970;
}

CHighTime CHighTime::FromTimeT(long long secondsSince1970)
{
    CHighTime time;
    time.ComposeLocal(secondsSince1970);
    return time;
}

CHighTime& CHighTime::operator=(np::__int64 ticks)
{
    m_Status = valid;
    m_Value.QuadPart = ticks;
    return *this;
}

CHighTime& CHighTime::operator=(np::LARGE_INTEGER ticks)
{
    m_Status = valid;
    m_Value = ticks;
    return *this;
}

CHighTime& CHighTime::operator=(const np::COleDateTime& dateTime)
{
    // A platform value that is not valid reports -1 for its month, which the
    // month test refuses.
    Compose({dateTime.GetYear(), dateTime.GetMonth(), dateTime.GetDay(), dateTime.GetHour(), dateTime.GetMinute(),
             dateTime.GetSecond(), 0, 0, 0, 0, 0});
    return *this;
}

CHighTime& CHighTime::operator=(const np::CTime& time)
{
    std::tm local{};
    if (time.GetLocalTm(&local))
        ComposeBrokenDown(local);
    else
        m_Status = invalid;
    return *this;
}

CHighTime& CHighTime::operator=(const np::SYSTEMTIME& systemTime)
{
    Compose({systemTime.wYear, systemTime.wMonth, systemTime.wDay, systemTime.wHour, systemTime.wMinute,
             systemTime.wSecond, systemTime.wMilliseconds, 0, 0, 0, 0});
    return *this;
}

CHighTime& CHighTime::operator=(const np::FILETIME& fileTime)
{
    np::SYSTEMTIME systemTime{};
    if (!np::FileTimeToSystemTime(&fileTime, &systemTime)) {
        m_Status = invalid;
        return *this;
    }
    return *this = systemTime;
}

CHighTime& CHighTime::operator=(const long& secondsSince1970)
{
    ComposeLocal(secondsSince1970);
    return *this;
}

void CHighTime::ComposeLocal(long long secondsSince1970)
{
    std::tm local{};
    if (np::LocalTime(secondsSince1970, local))
        ComposeBrokenDown(local);
    else
        m_Status = invalid;
}

void CHighTime::ComposeBrokenDown(const std::tm& local)
{
    Compose({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, 0, 0,
             0, 0, 0});
}

CHighTime CHighTime::GetPresentTime()
{
    np::SYSTEMTIME now{};
    np::GetLocalTime(&now);
    return CHighTime(now);
}

// -- composition -------------------------------------------------------------

int CHighTime::SetDateTime(int year, int month, int day, int hour, int minute, int second, int milliSecond,
                           int microSecond, int nanoSecond)
{
    return Compose({year, month, day, hour, minute, second, milliSecond, microSecond, nanoSecond, 0, 0});
}

int CHighTime::SetDate(int year, int month, int day)
{
    return Compose({year, month, day, 0, 0, 0, 0, 0, 0, 0, 0});
}

int CHighTime::SetTime(int hour, int minute, int second)
{
    return Compose({1601, 1, 1, hour, minute, second, 0, 0, 0, 0, 0});
}

int CHighTime::SetFracTime(int milliSecond, int microSecond, int nanoSecond)
{
    return Compose({1601, 1, 1, 0, 0, 0, milliSecond, microSecond, nanoSecond, 0, 0});
}

int CHighTime::Compose(const _HighTimeFormat& fields)
{
    if (!ConvertTimeToLongLong(fields, m_Value)) {
        m_Status = invalid;
        return 0;
    }
    m_Status = valid;
    return 1;
}

int CHighTime::ConvertTimeToLongLong(const _HighTimeFormat& in, np::LARGE_INTEGER& out)
{
    if (in.nYear > 29000 || in.nYear < -29000)
        return 0;
    const unsigned month = static_cast<unsigned>(in.nMonth);
    if (month < 1 || month > 12)
        return 0;

    // The carries run in unsigned 32-bit arithmetic: it wraps by definition, so
    // no field value, however large, is undefined behaviour.
    using U32 = unsigned int;
    const U32 n = static_cast<U32>(in.nNano) + 50;
    const U32 tickDigit = n / 100 % 10;
    const U32 micro = static_cast<U32>(in.nMicro) + n / 1000;
    const U32 milli = static_cast<U32>(in.nMilli) + micro / 1000;
    const U32 second = static_cast<U32>(in.nSecond) + milli / 1000;
    const U32 minute = static_cast<U32>(in.nMinute) + second / 60;
    const U32 hour = static_cast<U32>(in.nHour) + minute / 60;
    const U32 day = static_cast<U32>(in.nDay) + hour / 24;

    // The day is read back as signed: day 0 and negative days count back from
    // the first of the month.
    const long long days = np::DaysFromCivil(in.nYear, month, static_cast<int>(day)) + np::kDays1601To1970;
    const long long secondOfDay = (hour % 24) * 3600LL + (minute % 60) * 60LL + second % 60;
    const long long belowSecond = (milli % 1000) * 10000LL + (micro % 1000) * 10LL + tickDigit;
    long long ticks = 0;
    // Years near -29000 (and huge carried days) fall outside the 64-bit range.
    if (__builtin_mul_overflow(days * kSecondsPerDay + secondOfDay, kTicksPerSecond, &ticks) ||
        __builtin_add_overflow(ticks, belowSecond, &ticks))
        return 0;
    out.QuadPart = ticks;
    return 1;
}

// -- decomposition -----------------------------------------------------------

int CHighTime::ConvertLongLongToTime(const np::LARGE_INTEGER& in, _HighTimeFormat& out)
{
    // Floor division: before 1601 the time of day still counts forwards from
    // the day's midnight, as for any other day.
    const long long daysFrom1970 = np::FloorDivide(in.QuadPart, kTicksPerDay) - np::kDays1601To1970;
    const long long tickOfDay = np::FloorModulo(in.QuadPart, kTicksPerDay);
    const np::CivilDate date = np::CivilFromDays(daysFrom1970);
    out.nYear = static_cast<int>(date.year);
    out.nMonth = static_cast<int>(date.month);
    out.nDay = static_cast<int>(date.day);
    out.nDayOfYear = static_cast<int>(np::DayOfYear(daysFrom1970));
    out.nDayOfWeek = static_cast<int>(np::Weekday(daysFrom1970)) + 1;

    const int secondOfDay = static_cast<int>(tickOfDay / kTicksPerSecond);
    out.nHour = secondOfDay / 3600;
    out.nMinute = secondOfDay / 60 % 60;
    out.nSecond = secondOfDay % 60;

    const int fraction = static_cast<int>(tickOfDay % kTicksPerSecond);
    out.nMilli = fraction / 10000;
    out.nMicro = fraction / 10 % 1000;
    out.nNano = fraction % 10 * 100;
    return 1;
}

void CHighTime::ConvertToStandardFormat(_HighTimeFormat& in, std::tm& out)
{
    out = std::tm{};
    out.tm_year = in.nYear - 1900;
    out.tm_mon = in.nMonth - 1;
    out.tm_mday = in.nDay;
    out.tm_hour = in.nHour;
    out.tm_min = in.nMinute;
    out.tm_sec = in.nSecond;
    out.tm_wday = in.nDayOfWeek - 1;
    out.tm_yday = in.nDayOfYear - 1;
    out.tm_isdst = 0;
}

// -- fields ------------------------------------------------------------------

// Every accessor decomposes the whole value again: a time keeps no cache.
int CHighTime::Field(int _HighTimeFormat::*field) const
{
    if (m_Status != valid)
        return -1;
    _HighTimeFormat fields{};
    ConvertLongLongToTime(m_Value, fields);
    return fields.*field;
}

int CHighTime::GetYear() const { return Field(&_HighTimeFormat::nYear); }
int CHighTime::GetMonth() const { return Field(&_HighTimeFormat::nMonth); }
int CHighTime::GetDay() const { return Field(&_HighTimeFormat::nDay); }
int CHighTime::GetHour() const { return Field(&_HighTimeFormat::nHour); }
int CHighTime::GetMinute() const { return Field(&_HighTimeFormat::nMinute); }
int CHighTime::GetSecond() const { return Field(&_HighTimeFormat::nSecond); }
int CHighTime::GetMilliSecond() const { return Field(&_HighTimeFormat::nMilli); }
int CHighTime::GetMicroSecond() const { return Field(&_HighTimeFormat::nMicro); }
int CHighTime::GetNanoSecond() const { return Field(&_HighTimeFormat::nNano); }
int CHighTime::GetDayOfWeek() const { return Field(&_HighTimeFormat::nDayOfWeek); }
int CHighTime::GetDayOfYear() const { return Field(&_HighTimeFormat::nDayOfYear); }

// -- conversions out ---------------------------------------------------------

int CHighTime::GetAsSystemTime(np::SYSTEMTIME& systemTime) const
{
    if (m_Status != valid)
        return 0;
    _HighTimeFormat fields{};
    ConvertLongLongToTime(m_Value, fields);
    systemTime.wYear = static_cast<np::WORD>(fields.nYear);
    systemTime.wMonth = static_cast<np::WORD>(fields.nMonth);
    systemTime.wDayOfWeek = static_cast<np::WORD>(fields.nDayOfWeek - 1);
    systemTime.wDay = static_cast<np::WORD>(fields.nDay);
    systemTime.wHour = static_cast<np::WORD>(fields.nHour);
    systemTime.wMinute = static_cast<np::WORD>(fields.nMinute);
    systemTime.wSecond = static_cast<np::WORD>(fields.nSecond);
    systemTime.wMilliseconds = static_cast<np::WORD>(fields.nMilli);
    return 1;
}

np::COleDateTime CHighTime::GetCOleDateTime(bool roundToSecond) const
{
    np::COleDateTime result;
    if (m_Status != valid)
        return result;
    _HighTimeFormat fields{};
    ConvertLongLongToTime(m_Value, fields);
    const int carry = roundToSecond ? (fields.nMilli + 500) / 1000 : 0;
    result.SetDateTime(fields.nYear, fields.nMonth, fields.nDay, fields.nHour, fields.nMinute,
                       fields.nSecond + carry);
    return result;
}

// -- comparison and arithmetic -----------------------------------------------

bool CHighTime::operator==(const CHighTime& other) const
{
    return m_Status == other.m_Status && m_Value.QuadPart == other.m_Value.QuadPart;
}

bool CHighTime::operator!=(const CHighTime& other) const
{
    return !(*this == other);
}

int CHighTime::CombinedStatus(int first, int second)
{
    if (first == null || second == null)
        return null;
    if (first == invalid || second == invalid)
        return invalid;
    return valid;
}

long long CHighTime::WrappingAdd(long long a, long long b)
{
    return static_cast<long long>(static_cast<unsigned long long>(a) + static_cast<unsigned long long>(b));
}

long long CHighTime::WrappingSubtract(long long a, long long b)
{
    return static_cast<long long>(static_cast<unsigned long long>(a) - static_cast<unsigned long long>(b));
}

CHighTime CHighTime::operator+(const CHighTimeSpan& span) const
{
    CHighTime result;
    result.m_Status = static_cast<HighTimeStatus>(CombinedStatus(m_Status, span.m_Status));
    result.m_Value.QuadPart = result.m_Status == valid ? WrappingAdd(m_Value.QuadPart, span.m_Value.QuadPart) : 0;
    return result;
}

CHighTime CHighTime::operator-(const CHighTimeSpan& span) const
{
    CHighTime result;
    result.m_Status = static_cast<HighTimeStatus>(CombinedStatus(m_Status, span.m_Status));
    result.m_Value.QuadPart =
        result.m_Status == valid ? WrappingSubtract(m_Value.QuadPart, span.m_Value.QuadPart) : 0;
    return result;
}

CHighTimeSpan CHighTime::operator-(const CHighTime& other) const
{
    CHighTimeSpan result;
    result.m_Status = static_cast<CHighTimeSpan::HighTimeSpanStatus>(CombinedStatus(m_Status, other.m_Status));
    result.m_Value.QuadPart =
        result.m_Status == CHighTimeSpan::valid ? WrappingSubtract(m_Value.QuadPart, other.m_Value.QuadPart) : 0;
    return result;
}

const CHighTime& CHighTime::operator+=(CHighTimeSpan span)
{
    return *this = *this + span;
}

const CHighTime& CHighTime::operator-=(CHighTimeSpan span)
{
    return *this = *this - span;
}

// -- text --------------------------------------------------------------------

int CHighTime::FindStr(const char* text, const char* part, int start)
{
    if (!text || !part || start < 0)
        return -1;
    if (static_cast<std::size_t>(start) > std::strlen(text))
        return -1;
    const char* found = std::strstr(text + start, part);
    return found ? static_cast<int>(found - text) : -1;
}

int CHighTime::ReplaceStr(char* buffer, int size, const char* code, const char* replacement)
{
    if (!buffer || size <= 0 || !code || !*code)
        return 0;
    if (!replacement)
        replacement = "";
    // A buffer with no terminator inside its size is left alone rather than
    // read past its end.
    const std::size_t length = strnlen(buffer, static_cast<std::size_t>(size));
    if (length == static_cast<std::size_t>(size))
        return 0;
    const long long codeLength = static_cast<long long>(std::strlen(code));
    const long long replacementLength = static_cast<long long>(std::strlen(replacement));

    int count = 0;
    for (int at = FindStr(buffer, code, 0); at >= 0; at = FindStr(buffer, code, at + static_cast<int>(codeLength)))
        ++count;
    if (count == 0)
        return 0;
    const long long newLength = static_cast<long long>(length) + count * (replacementLength - codeLength);
    if (newLength + 1 > size)
        return 0;

    std::string result;
    result.reserve(static_cast<std::size_t>(newLength));
    int copied = 0;
    for (int at = FindStr(buffer, code, 0); at >= 0; at = FindStr(buffer, code, at + static_cast<int>(codeLength))) {
        result.append(buffer + copied, static_cast<std::size_t>(at - copied));
        result += replacement;
        copied = at + static_cast<int>(codeLength);
    }
    result.append(buffer + copied);
    std::memcpy(buffer, result.c_str(), result.size() + 1);
    return count;
}

void CHighTime::CopyCut(char* buffer, int size, const char* text)
{
    const std::size_t room = static_cast<std::size_t>(size) - 1;
    const std::size_t length = std::min(std::strlen(text), room);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

namespace {

void PrintNumber(char (&out)[16], bool leadingZeros, int value)
{
    std::snprintf(out, sizeof out, leadingZeros ? "%03d" : "%d", value);
}

} // namespace

void CHighTime::ExpandIntoBuffer(char* buffer, int size, const char* format, const TextCode* codes, int codeCount,
                                 const std::tm& fields)
{
    const std::size_t formatLength = std::strlen(format);
    // A format that does not fit is not cut: half a code would expand to
    // something else. The caller gets an empty text instead.
    if (formatLength + 1 > static_cast<std::size_t>(size)) {
        buffer[0] = '\0';
        return;
    }
    std::memmove(buffer, format, formatLength + 1);
    for (int i = 0; i < codeCount; ++i) {
        char number[16];
        PrintNumber(number, codes[i].leadingZeros, codes[i].value);
        ReplaceStr(buffer, size, codes[i].code, number);
    }
    // strftime may not read the text it is writing.
    const std::string expanded(buffer);
    np::Strftime(buffer, static_cast<std::size_t>(size), expanded.c_str(), fields);
}

np::CString CHighTime::ExpandToString(const char* format, const TextCode* codes, int codeCount,
                                      const std::tm& fields)
{
    np::CString text(format);
    for (int i = 0; i < codeCount; ++i) {
        char number[16];
        PrintNumber(number, codes[i].leadingZeros, codes[i].value);
        text.Replace(codes[i].code, number);
    }
    char expanded[kTextBufferSize];
    np::Strftime(expanded, sizeof expanded, text.GetString(), fields);
    return np::CString(expanded);
}

void CHighTime::FractionCodes(int milli, int micro, int nano, TextCode* codes)
{
    // Decomposition never gives negative fractions, and a span hands over its
    // absolute values, so the numbers are printed without a sign.
    codes[0] = {"%s", true, milli};
    codes[1] = {"%#s", false, milli};
    codes[2] = {"%u", true, micro};
    codes[3] = {"%#u", false, micro};
    codes[4] = {"%n", true, nano};
    codes[5] = {"%#n", false, nano};
}

void CHighTime::PrepareText(TextCode (&codes)[kFractionCodeCount], std::tm& standard) const
{
    _HighTimeFormat fields{};
    ConvertLongLongToTime(m_Value, fields);
    FractionCodes(fields.nMilli, fields.nMicro, fields.nNano, codes);
    ConvertToStandardFormat(fields, standard);
}

const char* CHighTime::Format(char* buffer, int size, const char* format) const
{
    if (!buffer || !format || size <= 0 || m_Status == null)
        return nullptr;
    if (m_Status == invalid) {
        CopyCut(buffer, size, s_InvalidText);
        return buffer;
    }
    TextCode codes[kFractionCodeCount];
    std::tm standard{};
    PrepareText(codes, standard);
    ExpandIntoBuffer(buffer, size, format, codes, kFractionCodeCount, standard);
    return buffer;
}

np::CString CHighTime::Format(const char* format) const
{
    if (!format || m_Status == null)
        return {};
    if (m_Status == invalid) {
        np::CString text;
        text.LoadString(np::kInvalidTimeTextId);
        return text;
    }
    TextCode codes[kFractionCodeCount];
    std::tm standard{};
    PrepareText(codes, standard);
    return ExpandToString(format, codes, kFractionCodeCount, standard);
}

np::CString CHighTime::Format(unsigned int formatId) const
{
    np::CString format;
    format.LoadString(formatId);
    return Format(format.GetString());
}

std::ostream& CHighTime::PrintOn(std::ostream& stream) const
{
    if (m_Status == null)
        return stream;
    char text[kTextBufferSize];
    if (Format(text, sizeof text, "%#c"))
        stream << text;
    return stream;
}

std::ostream& operator<<(std::ostream& stream, const CHighTime& time)
{
    return time.PrintOn(stream);
}
