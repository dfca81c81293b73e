// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace peerbench {

// What a row's figures count, and so which way is better.
enum class Unit { NsPerOperation, NsPerRoundTrip, MessagesPerSecond, BytesPerObject, Ratio };

struct Row {
    std::string operation;
    Unit unit = Unit::NsPerOperation;
    double norv = 0;
    double peer = 0;
    // With several runs, the median, the lowest and the highest times-ahead
    // figure of the row's runs (norv and peer are then each side's median);
    // 0 for one run.
    double aheadMedian = 0;
    double aheadLow = 0;
    double aheadHigh = 0;
};

// What the chart says above its bars: a short title, when the suite ran
// ("2026-12-25 03:35:34"), and notes on how it ran, wrapped to the width.
struct ChartHeading {
    std::string title;
    std::string stamp;
    std::string notes;
};

// How many times Norv is ahead: above 1 when Norv is better, whether the row
// is a time, a rate or a size (a time or a size is better when smaller). For
// a row of several runs, the median of the runs' figures.
double TimesAhead(const Row& row);
// The rows of several runs of the same rows, in the first run's order: each
// side's median figure, and the median, lowest and highest times ahead of
// the runs. One run comes back as it was.
std::vector<Row> CombineRuns(const std::vector<std::vector<Row>>& runs);
const char* UnitName(Unit unit);

// The table as printed: operation, unit, Norv, peer, times ahead, and for
// rows of several runs the lowest and highest times ahead.
std::string FormatTable(const std::vector<Row>& rows, const std::string& heading);
// "operation,unit,norv,peer,times_ahead,ahead_low,ahead_high", one line per
// row; the last two are 0 for a row of one run.
std::string FormatCsv(const std::vector<Row>& rows);
// The rows of a table as FormatCsv wrote it, so that a chart can be drawn
// again from a saved table; a line that does not parse is skipped.
std::vector<Row> ParseCsv(const std::string& text);
// A self-contained SVG: one bar per row from the line of parity (1x) to its
// times-ahead figure, on a logarithmic axis with ticks at 1, 2 and 5 times
// the powers of ten, spanning the rows' figures and no more; a row with
// several runs carries its min-max as a whisker.
std::string FormatSvg(const std::vector<Row>& rows, const ChartHeading& heading);

} // namespace peerbench
