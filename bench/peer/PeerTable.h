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
};

// How many times Norv is ahead: above 1 when Norv is better, whether the row
// is a time, a rate or a size (a time or a size is better when smaller).
double TimesAhead(const Row& row);
const char* UnitName(Unit unit);

// The table as printed: operation, unit, Norv, peer, times ahead.
std::string FormatTable(const std::vector<Row>& rows, const std::string& heading);
// "operation,unit,norv,peer,times_ahead", one line per row.
std::string FormatCsv(const std::vector<Row>& rows);
// A self-contained SVG: one bar per row, its length the times-ahead figure
// on a logarithmic axis, with the line of parity (1x) drawn across.
std::string FormatSvg(const std::vector<Row>& rows, const std::string& heading);

} // namespace peerbench
