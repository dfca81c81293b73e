// SPDX-License-Identifier: MIT
#include "norv/internal/ChartText.h"

#include <cmath>
#include <cstdio>

namespace lorvat::internal {

// Turns numbers and nanosecond durations into short label text and picks round axis ticks;
// DurationText chooses unit and decimals, then leaves the printing to Fixed.
std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string DurationText(double ns)
{
    static const char* const kUnits[] = {"ns", "\xc2\xb5s", "ms", "s"};
    int unit = 0;
    double value = ns;
    // The limit is 999.5 rather than 1000 because 999.7 ns would print as "1000 ns"; it becomes
    // "1.00 µs" instead.
    while (unit < 3 && std::abs(value) >= 999.5) {
        value /= 1000;
        ++unit;
    }
    const int decimals = unit == 0 || std::abs(value) >= 99.95 ? 0 : std::abs(value) >= 9.995 ? 1 : 2;
    return Fixed(value, decimals) + " " + kUnits[unit];
}

LinearTicks RoundTicks(double span, int maxTicks)
{
    LinearTicks ticks;
    // Negated so that a NaN span, too, gets the single tick 0.
    if (!(span > 0) || maxTicks < 1) {
        ticks.values.push_back(0);
        return ticks;
    }
    const double rough = span / maxTicks;
    const double decade = std::pow(10.0, std::floor(std::log10(rough)));
    // For span 70 and maxTicks 5, rough is 14 and decade 10: 10 is too small, so the step is 20,
    // with ticks 0, 20, 40 and 60.
    for (double multiple : {1.0, 2.0, 5.0, 10.0}) {
        ticks.step = multiple * decade;
        if (ticks.step >= rough)
            break;
    }
    // A hair over, so that rounding does not lose the last tick on the span.
    for (int i = 0; i * ticks.step <= span * (1 + 1e-9); ++i)
        ticks.values.push_back(i * ticks.step);
    return ticks;
}

} // namespace lorvat::internal
