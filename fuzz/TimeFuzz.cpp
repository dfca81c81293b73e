// SPDX-License-Identifier: MIT
// Any field values, tick counts, statuses, buffer sizes and format strings:
// the time values must answer through their status and sentinel results,
// never crash, never write past the buffer, and never trip a sanitizer.
#include "norv/time/HighTime.h"
#include "norv/time/HighTimeSpan.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Field values: mostly plausible ones, where the arithmetic is exact and the
// round trip can be checked, sometimes anything at all.
int Field(FuzzedDataProvider& input, int low, int high)
{
    return input.ConsumeBool() ? input.ConsumeIntegralInRange(low, high) : input.ConsumeIntegral<int>();
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Formats into a heap block of exactly the given size, so that AddressSanitizer
// sees any byte written past it.
template <class Value>
void FormatBoth(const Value& value, int size, const char* format)
{
    if (size > 0) {
        std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(size)]);
        std::memset(buffer.get(), 'k', static_cast<std::size_t>(size));
        const char* result = value.Format(buffer.get(), size, format);
        if (result) {
            Check(result == buffer.get());
            Check(strnlen(result, static_cast<std::size_t>(size)) < static_cast<std::size_t>(size));
        }
    } else {
        char untouched = 'k';
        Check(value.Format(&untouched, size, format) == nullptr);
        Check(untouched == 'k');
    }
    Check(value.Format(format).GetLength() <= 127 || value.GetStatus() == Value::invalid);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);

    const int year = Field(input, -29000, 29000);
    const int month = Field(input, 1, 12);
    const int day = Field(input, 1, 31);
    const int hour = Field(input, 0, 23);
    const int minute = Field(input, 0, 59);
    const int second = Field(input, 0, 59);
    const int milli = Field(input, 0, 999);
    const int micro = Field(input, 0, 999);
    const int nano = Field(input, 0, 999);
    const long long ticks = input.ConsumeIntegral<long long>();
    const auto status = static_cast<CHighTime::HighTimeStatus>(input.ConsumeIntegralInRange(0, 2));
    const int bufferSize = input.ConsumeIntegralInRange(-2, 300);
    const bool nullFormat = input.ConsumeProbability<double>() < 0.02;
    const std::string formatText = input.ConsumeRemainingBytesAsString();
    const char* format = nullFormat ? nullptr : formatText.c_str();

    CHighTime composed(year, month, day, hour, minute, second, milli, micro, nano);
    if (composed.GetStatus() == CHighTime::valid) {
        // Whatever composes must decompose to fields that compose back to it.
        const CHighTime again(composed.GetYear(), composed.GetMonth(), composed.GetDay(), composed.GetHour(),
                              composed.GetMinute(), composed.GetSecond(), composed.GetMilliSecond(),
                              composed.GetMicroSecond(), composed.GetNanoSecond());
        if (composed.GetYear() >= -29000 && composed.GetYear() <= 29000)
            Check(again == composed);
        Check(composed.GetDayOfWeek() >= 1 && composed.GetDayOfWeek() <= 7);
        Check(composed.GetDayOfYear() >= 1 && composed.GetDayOfYear() <= 366);
    } else {
        Check(composed.GetYear() == -1);
    }
    FormatBoth(composed, bufferSize, format);

    CHighTime raw(ticks);
    raw.SetStatus(status);
    FormatBoth(raw, bufferSize, format);
    norv::platform::SYSTEMTIME systemTime{};
    raw.GetAsSystemTime(systemTime);
    (void)raw.GetCOleDateTime(true);
    const norv::platform::FILETIME fileTime{static_cast<norv::platform::DWORD>(ticks),
                                            static_cast<norv::platform::DWORD>(static_cast<unsigned long long>(ticks) >> 32)};
    const CHighTime fromFileTime(fileTime);
    // Negative counts fail the conversion; years past 29000 fail composition.
    if (ticks < 0)
        Check(fromFileTime.GetStatus() == CHighTime::invalid);

    CHighTimeSpan span(static_cast<long>(ticks), hour, minute, second, milli, micro, nano);
    span.SetStatus(static_cast<CHighTimeSpan::HighTimeSpanStatus>(status));
    FormatBoth(span, bufferSize, format);
    const CHighTimeSpan rawSpan(ticks);
    FormatBoth(rawSpan, bufferSize, format);
    FormatBoth(-rawSpan, bufferSize, format);
    (void)rawSpan.GetCOleDateTimeSpan(true);
    (void)rawSpan.GetTotalNanoSeconds();

    const CHighTime moved = raw + rawSpan;
    (void)(moved - composed);
    return 0;
}
