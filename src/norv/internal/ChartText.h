// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace lorvat::internal {

// The figures the SVG charts write: numbers with a fixed count of decimals,
// durations in the unit that suits them, and the round tick steps of an axis.

// value with the given count of decimals ("12.50").
std::string Fixed(double value, int decimals = 2);

// A duration in ns, µs, ms or s, whichever keeps it between 1 and 1000, to
// three significant digits: "830 ns", "12.3 µs", "1.25 ms".
std::string DurationText(double ns);

// The ticks of a linear axis from 0 to span: a round step (1, 2 or 5 times a
// power of ten) giving at most maxTicks intervals, and the values from 0 in
// that step up to span.
struct LinearTicks {
    double step = 1;
    std::vector<double> values;
};
LinearTicks RoundTicks(double span, int maxTicks);

} // namespace lorvat::internal
