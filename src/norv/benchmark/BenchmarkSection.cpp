// SPDX-License-Identifier: MIT
#include "norv/benchmark/BenchmarkSection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lorvat {

// For example, 1500 ms over 10000 iterations is 1500000 / 10000 = 150 microseconds. The product
// fits 32 bits up to 4294967 ms; one millisecond more wraps it to 704.
uint32_t SectionAverageMicroseconds(uint32_t totalMs, int32_t iterations)
{
    // Keeps zero out of the division and a negative count out of the unsigned cast, which would
    // turn it into a huge divisor.
    if (iterations < 1)
        return 0;
    const uint32_t product = totalMs * 1000u;
    return product / static_cast<uint32_t>(iterations);
}

namespace {

// snprintf into the report's buffer of 1024 characters; a longer text is cut
// there.
template <class... Args>
std::string FormatLine(const char* format, Args... arguments)
{
    char line[1024];
    const int length = std::snprintf(line, sizeof line, format, arguments...);
    if (length < 0)
        return {};
    // snprintf returns the length the whole text needs, not what it stored. A text of 1500
    // characters therefore yields the first 1023, the last byte being the terminator, and loses
    // its closing line feed.
    return std::string(line, static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length) : sizeof line - 1);
}

} // namespace

size_t BenchmarkRun::UnmeasuredCount() const
{
    size_t count = 0;
    for (const BenchmarkSection& section : sections)
        if (!section.measured)
            ++count;
    return count;
}

std::string FormatSectionLine(const std::string& name, int32_t iterations, uint32_t totalMs)
{
    // The casts match %lu, since variadic arguments are not converted to the type the format
    // names.
    return FormatLine("%s -- %d iterations -- Total : %lu milliseconds -- Average %lu microsecs\n", name.c_str(),
                      iterations, static_cast<unsigned long>(totalMs),
                      static_cast<unsigned long>(SectionAverageMicroseconds(totalMs, iterations)));
}

BenchmarkSection MakeBenchmarkSection(const std::string& name, int32_t iterations, uint32_t startMs,
                                      uint32_t endMs, uint64_t elapsedNs)
{
    BenchmarkSection section;
    section.name = name;
    section.iterations = iterations;
    // Unsigned subtraction survives a clock wrap: a start of 4294967290 and an end of 10 give 16
    // ms.
    section.totalMs = endMs - startMs;
    section.averageUs = SectionAverageMicroseconds(section.totalMs, iterations);
    section.elapsedNs = elapsedNs;
    section.line = FormatSectionLine(name, iterations, section.totalMs);
    return section;
}

// The time figures are left at the struct's defaults of 0; only the flag, the reason and the line
// set this section apart.
BenchmarkSection MakeUnmeasuredSection(const std::string& name, int32_t iterations, const std::string& why)
{
    BenchmarkSection section;
    section.name = name;
    section.iterations = iterations;
    section.measured = false;
    section.notMeasuredBecause = why;
    section.line = FormatLine("%s -- %d iterations -- not measured (%s)\n", name.c_str(), iterations, why.c_str());
    return section;
}

DecadeSpan MeasuredDecades(const std::vector<BenchmarkSection>& sections)
{
    double smallest = 0;
    double largest = 0;
    for (const BenchmarkSection& section : sections) {
        const double ns = section.NsPerOperation();
        if (!section.measured || ns <= 0)
            continue;
        // Zero means no figure seen yet, which is unambiguous because figures of 0 or less were
        // skipped above.
        smallest = smallest == 0 ? ns : std::min(smallest, ns);
        largest = std::max(largest, ns);
    }
    DecadeSpan span;
    // Figures of 45 and 2300 ns give low 1 and high 4. Raising a figure to at least 1 keeps the
    // logarithm from going negative. With no figures both tests fail and the defaults stand. A
    // lone figure of exactly 100 ns gives 2 for both ends, so callers must allow for a span of no
    // width.
    if (smallest > 0)
        span.low = static_cast<int>(std::floor(std::log10(std::max(smallest, 1.0))));
    if (largest > 0)
        span.high = static_cast<int>(std::ceil(std::log10(std::max(largest, 1.0))));
    return span;
}

} // namespace lorvat
