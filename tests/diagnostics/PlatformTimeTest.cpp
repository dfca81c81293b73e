// SPDX-License-Identifier: MIT
#include "norv/platform/LocalTime.h"
#include "norv/platform/OleDateTime.h"
#include "norv/platform/Strftime.h"
#include "norv/platform/String.h"
#include "norv/platform/StringTable.h"
#include "norv/platform/Time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>

namespace np = norv::platform;

namespace {

// Checks the platform layer's time formatting, Windows-style time conversions and small text and
// time value types against fixed inputs and expected results. The formatting tests mostly build a
// broken-down time with Record and pass it through Expand, which also checks the returned length;
// the tests about buffer limits call Strftime directly so that they can inspect the bytes around
// the text. The remaining tests construct their values in place and share no fixture. The one
// piece of global state touched is the string table, whose entries are set and then reset within a
// single test.
std::tm Record(int year, int month, int day, int hour, int minute, int second)
{
    // Zeroing first leaves tm_isdst at 0, so the record counts as standard time.
    std::tm record{};
    record.tm_year = year - 1900;
    record.tm_mon = month - 1;
    record.tm_mday = day;
    record.tm_hour = hour;
    record.tm_min = minute;
    record.tm_sec = second;
    using namespace std::chrono;
    // Formatting takes the weekday and day of the year from the record and does not derive them
    // from the date, so both must agree with it. For 4 March 1995 the weekday is 6 (Saturday,
    // counting from Sunday as 0) and the day of the year is 31 + 28 + 3 = 62, which %j prints as
    // 063 because it counts from 1.
    const sys_days date = std::chrono::year{year} / month / day;
    record.tm_wday = static_cast<int>(weekday{date}.c_encoding());
    record.tm_yday = static_cast<int>((date - sys_days{std::chrono::year{year} / January / 1}).count());
    return record;
}

std::string Expand(const char* format, const std::tm& record, std::size_t size = 256)
{
    // The filler is not zero, so a missing terminator is noticed: strlen then runs on to the
    // string's own terminator and disagrees with the returned length.
    std::string buffer(size, '\x7f');
    const std::size_t length = np::Strftime(buffer.data(), size, format, record);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(length, std::strlen(buffer.c_str())) << format;
    return buffer.c_str();
}

} // namespace

// -- strftime ------------------------------------------------------------------

TEST(PlatformStrftime, HashFlagRows)
{
    // Day, month, hour, minute and second are all below ten, so each one shows whether its leading
    // zero was dropped.
    const std::tm morning = Record(1995, 3, 4, 7, 8, 9);
    struct Row {
        const char* format;
        const char* expected;
    };
    // In the long %#c form the day loses its padding but the time keeps it: "March 4" beside
    // "07:08:09". The composite codes %#D, %#F, %#T and %#R drop it from every part. A format that
    // ends in the middle of a code comes out as plain text.
    const Row rows[] = {
        {"%#c", "Saturday, March 4, 1995, 07:08:09"},
        {"%#x", "Saturday, March 4, 1995"},
        {"%#d %#m %#y %#H %#M %#S %#j %#I", "4 3 95 7 8 9 63 7"},
        {"%#D", "3/4/95"},
        {"%#F", "1995-3-4"},
        {"%#T %#R", "7:8:9 7:8"},
        {"%#e|%e", "4| 4"},
        // '#' means nothing to the other codes.
        {"%#a %#A %#b %#B %#p %#%", "Sat Saturday Mar March AM %"},
        // Without '#' everything is the C library's own, flags included.
        {"%d/%m/%Y %H:%M:%S %j %a", "04/03/1995 07:08:09 063 Sat"},
        {"%-d %_m %^a", "4  3 SAT"},
        {"100%", "100%"},
        {"ends in %#", "ends in %#"},
        {"%5", "%5"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, Expand(row.format, morning)) << row.format;
}

TEST(PlatformStrftime, TextThatDoesNotFitLeavesAnEmptyBuffer)
{
    const std::tm record = Record(2000, 1, 2, 3, 4, 5);
    const char* format = "%Y-%m-%d"; // 10 characters
    // The size includes the terminator, so ten characters need 11 bytes. Sizes 1 to 10 must fail;
    // 11 is the exact fit and 12 leaves one byte spare.
    for (std::size_t size = 1; size <= 12; ++size) {
        char buffer[16];
        std::memset(buffer, 'k', sizeof buffer);
        const std::size_t length = np::Strftime(buffer, size, format, record);
        if (size > 10) {
            EXPECT_EQ(10u, length);
            EXPECT_STREQ("2000-01-02", buffer);
        } else {
            EXPECT_EQ(0u, length) << size;
            // The C library leaves the buffer's contents unspecified when the text does not fit.
            // This wrapper promises more: an empty string, so a caller that ignores the return
            // value still reads terminated text.
            EXPECT_EQ('\0', buffer[0]) << size;
        }
        for (std::size_t i = size; i < sizeof buffer; ++i)
            ASSERT_EQ('k', buffer[i]) << "size " << size << " wrote byte " << i;
    }
    // With size 0 there is no room even for the terminator, so the byte must keep its value.
    char untouched = 'k';
    EXPECT_EQ(0u, np::Strftime(&untouched, 0, format, record));
    EXPECT_EQ('k', untouched);
}

TEST(PlatformStrftime, AnEmptyExpansionIsNotAnOverflow)
{
    // %Z of a record with no zone name and no daylight-saving information
    // expands to nothing.
    std::tm record = Record(2000, 1, 2, 3, 4, 5);
    record.tm_zone = "";
    record.tm_isdst = -1;
    // strftime returns 0 both for a full buffer and for an expansion without characters. The
    // brackets show that the text on either side of such a code survives.
    EXPECT_EQ("[]", Expand("[%Z]", record));
}

TEST(PlatformStrftime, FieldsOutOfRangeAreSafe)
{
    std::tm record{};
    record.tm_wday = -7;
    record.tm_mon = 40;
    record.tm_yday = -400;
    record.tm_hour = -3;
    record.tm_year = INT_MIN;
    // The text of such a record is the C library's business; ours is to hand
    // each code to it unchanged (a '#' code as its unpadded expansion) and to
    // stay inside the buffer at every size.
    struct Row {
        const char* format;
        const char* libraryFormat;
    };
    // Each format is paired with the library format it must equal. The first row has no '#' and is
    // the same on both sides; the others spell out the long forms and use '-' for the dropped
    // padding.
    const Row rows[] = {
        {"%a %b %c %x %X %j %U %W %V %G %y %C %I %p %s", "%a %b %c %x %X %j %U %W %V %G %y %C %I %p %s"},
        {"%#c", "%A, %B %-d, %Y, %H:%M:%S"},
        {"%#x|%#j|%#y|%#I (literal text at the end)", "%A, %B %-d, %Y|%-j|%-y|%-I (literal text at the end)"},
    };
    for (const Row& row : rows) {
        char library[256];
        const std::size_t libraryLength = std::strftime(library, sizeof library, row.libraryFormat, &record);
        // A zero here would leave the reference text unspecified and make the comparisons below
        // meaningless.
        ASSERT_GT(libraryLength, 0u) << row.libraryFormat;
        EXPECT_EQ(library, Expand(row.format, record)) << row.format;
        // The last size is the only one that holds the text and its terminator; every smaller one
        // must give an empty string.
        for (std::size_t size = 1; size <= libraryLength + 1; ++size) {
            // Eight guard bytes follow the size passed to Strftime, so an overrun lands in memory
            // the test owns and is seen below.
            std::string buffer(size + 8, 'k');
            const std::size_t length = np::Strftime(buffer.data(), size, row.format, record);
            const std::string written = buffer.c_str();
            if (size > libraryLength)
                EXPECT_EQ(library, written) << row.format << " in " << size;
            else
                EXPECT_EQ("", written) << row.format << " in " << size;
            EXPECT_EQ(written.size(), length);
            EXPECT_EQ(std::string(8, 'k'), buffer.substr(size)) << row.format << " wrote past " << size;
        }
    }
}

// -- local time ----------------------------------------------------------------

TEST(PlatformLocalTime, FileTimeToSystemTimeRows)
{
    struct Row {
        long long ticks;
        np::SYSTEMTIME expected;
    };
    // Ticks are 100 nanoseconds counted from 1601, and the third field is the day of the week,
    // with Sunday as 0. In the second row 9999999 ticks are 0.9999999 seconds, which must give 999
    // milliseconds and not round up into the next second. The last row is the largest signed
    // 64-bit count.
    const Row rows[] = {
        {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
        {116444736000000000LL + 9999999, {1970, 1, 4, 1, 0, 0, 0, 999}},
        {0x7fffffffffffffffLL, {30828, 9, 4, 14, 2, 48, 5, 477}},
    };
    for (const Row& row : rows) {
        // The first member takes the low 32 bits and the second the high 32 bits.
        const np::FILETIME fileTime{static_cast<np::DWORD>(row.ticks), static_cast<np::DWORD>(row.ticks >> 32)};
        np::SYSTEMTIME out{};
        ASSERT_TRUE(np::FileTimeToSystemTime(&fileTime, &out));
        // Comparing the bytes covers all eight fields at once; this relies on the structure having
        // no padding.
        EXPECT_EQ(0, std::memcmp(&row.expected, &out, sizeof out)) << row.ticks << ": " << out.wYear << '-'
                                                                    << out.wMonth << '-' << out.wDay << " dow "
                                                                    << out.wDayOfWeek << ' ' << out.wHour << ':'
                                                                    << out.wMinute << ':' << out.wSecond << '.'
                                                                    << out.wMilliseconds;
    }
    // The top bit of the high half makes the 64-bit count negative. Such a time is refused and the
    // output is left as it was.
    const np::FILETIME negative{0, 0x80000000u};
    np::SYSTEMTIME untouched{7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_FALSE(np::FileTimeToSystemTime(&negative, &untouched));
    EXPECT_EQ(7, untouched.wYear);
    EXPECT_FALSE(np::FileTimeToSystemTime(nullptr, &untouched));
}

TEST(PlatformLocalTime, LocalTimeRefusesWhatTheCLibraryCannotHold)
{
    std::tm out{};
    EXPECT_TRUE(np::LocalTime(0, out));
    // That many seconds lead to a year far beyond what the int tm_year can hold.
    EXPECT_FALSE(np::LocalTime(LLONG_MAX, out));
    EXPECT_GT(np::CurrentTime(), 1577836800LL); // after 2020-01-01
}

// -- value types -----------------------------------------------------------------

TEST(PlatformString, ReplaceAll)
{
    struct Row {
        const char* text;
        const char* oldText;
        const char* newText;
        int count;
        const char* expected;
    };
    // Matches are taken from left to right without overlap, so "aaaa" holds "aa" twice, not three
    // times. Inserted text is not searched again; otherwise replacing "ab" with "abab" would never
    // end. A null search text matches nothing, while a null replacement deletes the match.
    const Row rows[] = {
        {"%s:%s", "%s", "005", 2, "005:005"},
        {"aaaa", "aa", "b", 2, "bb"},
        {"abc", "x", "y", 0, "abc"},
        {"abc", "", "y", 0, "abc"},
        {"abc", nullptr, "y", 0, "abc"},
        {"abc", "b", nullptr, 1, "ac"},
        {"abab", "ab", "abab", 2, "abababab"},
    };
    for (const Row& row : rows) {
        np::CString text(row.text);
        EXPECT_EQ(row.count, text.Replace(row.oldText, row.newText)) << row.text;
        EXPECT_EQ(row.expected, text.Str()) << row.text;
    }
    EXPECT_TRUE(np::CString(static_cast<const char*>(nullptr)).IsEmpty());
}

TEST(PlatformStringTable, DefaultsAndHostTexts)
{
    np::CString text;
    EXPECT_TRUE(text.LoadString(np::kInvalidTimeTextId));
    EXPECT_FALSE(text.IsEmpty());
    EXPECT_TRUE(text.LoadString(np::kInvalidTimeSpanTextId));
    EXPECT_FALSE(text.IsEmpty());

    constexpr unsigned int kId = 900001;
    EXPECT_FALSE(text.LoadString(kId));
    // The text still held the built-in message from the load before, so this shows that a failed
    // load clears it.
    EXPECT_TRUE(text.IsEmpty());
    np::SetStringResource(kId, "hello");
    EXPECT_TRUE(text.LoadString(kId));
    EXPECT_EQ("hello", text.Str());
    // Resetting removes only the host's text. This id has no built-in text to fall back on, so
    // loading fails again, whereas the invalid-time id below returns to its default.
    np::ResetStringResource(kId);
    EXPECT_FALSE(text.LoadString(kId));

    np::SetStringResource(np::kInvalidTimeTextId, "replaced");
    EXPECT_TRUE(text.LoadString(np::kInvalidTimeTextId));
    EXPECT_EQ("replaced", text.Str());
    np::ResetStringResource(np::kInvalidTimeTextId);
    EXPECT_TRUE(text.LoadString(np::kInvalidTimeTextId));
    EXPECT_NE("replaced", text.Str());
}

TEST(PlatformOleDateTime, ComposesChecksAndDecomposes)
{
    const np::COleDateTime origin(1899, 12, 30, 0, 0, 0);
    EXPECT_EQ(0.0, origin.m_dt);
    // Days of the week count from 1 for Sunday, unlike tm_wday.
    EXPECT_EQ(7, origin.GetDayOfWeek()); // a Saturday

    const np::COleDateTime evening(2000, 2, 29, 18, 0, 0);
    EXPECT_EQ(np::COleDateTime::valid, evening.GetStatus());
    // 29 February 2000 is 36585 days after the origin, and 18 of 24 hours add 0.75.
    EXPECT_DOUBLE_EQ(36585.75, evening.m_dt);
    EXPECT_EQ(2000, evening.GetYear());
    EXPECT_EQ(2, evening.GetMonth());
    EXPECT_EQ(29, evening.GetDay());
    EXPECT_EQ(18, evening.GetHour());

    // Before the origin the fraction still counts forwards from midnight.
    const np::COleDateTime before(1899, 12, 29, 6, 0, 0);
    // The whole part is day -1 and six hours are 0.25, written together as -1.25. Plain addition
    // would give -0.75, which stands for 18:00 on the origin day itself.
    EXPECT_DOUBLE_EQ(-1.25, before.m_dt);
    EXPECT_EQ(29, before.GetDay());
    EXPECT_EQ(6, before.GetHour());

    np::COleDateTime carried;
    // Second 60 is accepted and carried through minute, hour, day, month and year, giving midnight
    // on 1 January 2000.
    EXPECT_EQ(np::COleDateTime::valid, carried.SetDateTime(1999, 12, 31, 23, 59, 60));
    EXPECT_EQ(2000, carried.GetYear());
    EXPECT_EQ(0, carried.GetMinute());

    struct Bad {
        int year, month, day, hour, minute, second;
    };
    // The rows go past the limits of year, month, day, hour, minute and second in turn. The last
    // one has an acceptable second 60, but its carry would reach the year 10000.
    const Bad rows[] = {{99, 1, 1, 0, 0, 0},     {10000, 1, 1, 0, 0, 0}, {2001, 2, 29, 0, 0, 0},
                        {2000, 13, 1, 0, 0, 0},  {2000, 1, 0, 0, 0, 0},  {2000, 1, 1, 24, 0, 0},
                        {2000, 1, 1, 0, 60, 0},  {2000, 1, 1, 0, 0, 61}, {9999, 12, 31, 23, 59, 60}};
    for (const Bad& row : rows) {
        np::COleDateTime value = evening;
        EXPECT_EQ(np::COleDateTime::invalid,
                  value.SetDateTime(row.year, row.month, row.day, row.hour, row.minute, row.second))
            << row.year << '-' << row.month << '-' << row.day;
        // A refused date changes the status and keeps the old number, so callers must check the
        // status; the getters answer -1 meanwhile.
        EXPECT_DOUBLE_EQ(evening.m_dt, value.m_dt);
        EXPECT_EQ(-1, value.GetYear());
    }
}

TEST(PlatformOleDateTimeSpan, ComponentsTakeTheSign)
{
    const np::COleDateTimeSpan span(1, 2, 3, 4);
    EXPECT_EQ(1, span.GetDays());
    EXPECT_EQ(2, span.GetHours());
    EXPECT_EQ(3, span.GetMinutes());
    EXPECT_EQ(4, span.GetSeconds());
    const np::COleDateTimeSpan back(-1, -2, -3, -4);
    EXPECT_EQ(-1, back.GetDays());
    EXPECT_EQ(-2, back.GetHours());
    EXPECT_EQ(-3, back.GetMinutes());
    EXPECT_EQ(-4, back.GetSeconds());
    // A day count too large for an int gives 0; converting it directly would be undefined
    // behaviour in C++.
    EXPECT_EQ(0, np::COleDateTimeSpan(1e300).GetDays());
}

TEST(PlatformTime, CTimeAndCTimeSpan)
{
    std::tm local{};
    // The caller's own record is returned on success, and null when there is no record or the time
    // cannot be represented.
    EXPECT_EQ(&local, np::CTime(0).GetLocalTm(&local));
    EXPECT_EQ(nullptr, np::CTime(0).GetLocalTm(nullptr));
    EXPECT_EQ(nullptr, np::CTime(LLONG_MAX).GetLocalTm(&local));
    EXPECT_GT(np::CTime::GetCurrentTime().GetTime(), 1577836800LL);

    const np::CTimeSpan span(1, 2, 3, 4);
    // 86400 + 2 * 3600 + 3 * 60 + 4 = 93784. The getters below return what remains after the
    // larger units, not totals.
    EXPECT_EQ(93784, span.GetTotalSeconds());
    EXPECT_EQ(1, span.GetDays());
    EXPECT_EQ(2, span.GetHours());
    EXPECT_EQ(3, span.GetMinutes());
    EXPECT_EQ(4, span.GetSeconds());
}
