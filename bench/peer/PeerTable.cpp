// SPDX-License-Identifier: MIT
#include "PeerTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace peerbench {

namespace {

// Times and sizes are costs, rates and ratios are gains. A new unit counts as a cost unless it is
// added here.
bool LowerIsBetter(Unit unit)
{
    return unit != Unit::MessagesPerSecond && unit != Unit::Ratio;
}

// The format must take exactly one double. Longer results are cut at 63 characters.
std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Large figures such as rates drop the decimal: 2800000.4 prints as 2800000, while 153.27 prints
// as 153.3.
std::string FormatValue(double value)
{
    if (value >= 100000)
        return Format("%.0f", value);
    return Format("%.1f", value);
}

// Quotes a field only when it holds a comma or a quote, doubling inner quotes. "thread ring of 100
// components, per hop" needs it, or its comma would start a new column.
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Meant for text between tags. Quotes pass through unchanged, so the result does not suit an
// attribute value.
std::string XmlEscaped(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

} // namespace

// Returns 0 when either figure is missing, as the peer's is under --norv-only. Otherwise 50 ns
// against 200 ns gives 4, and 4000000 messages/s against 8000000 gives 0.5.
double TimesAhead(const Row& row)
{
    if (row.norv <= 0 || row.peer <= 0)
        return 0;
    return LowerIsBetter(row.unit) ? row.peer / row.norv : row.norv / row.peer;
}

const char* UnitName(Unit unit)
{
    switch (unit) {
    case Unit::NsPerOperation: return "ns/op";
    case Unit::NsPerRoundTrip: return "ns/round trip";
    case Unit::MessagesPerSecond: return "messages/s";
    case Unit::BytesPerObject: return "bytes/object";
    case Unit::Ratio: return "x";
    }
    return "";
}

std::string FormatTable(const std::vector<Row>& rows, const std::string& heading)
{
    std::ostringstream out;
    out << heading << "\n";
    // The columns and the four spaces between them add up to 116 characters, the length of the
    // dashed rule. In the rows the last number is one narrower to leave room for the "x".
    char line[256];
    std::snprintf(line, sizeof line, "%-58s %-14s %14s %14s %12s\n", "operation", "unit", "Norv", "CAF 0.17",
                  "times ahead");
    out << line << std::string(116, '-') << "\n";
    for (const Row& row : rows) {
        std::snprintf(line, sizeof line, "%-58s %-14s %14s %14s %11.2fx\n", row.operation.c_str(),
                      UnitName(row.unit), FormatValue(row.norv).c_str(), FormatValue(row.peer).c_str(),
                      TimesAhead(row));
        out << line;
    }
    return out.str();
}

// Keeps three decimals for every figure, where the table rounds to one or none.
std::string FormatCsv(const std::vector<Row>& rows)
{
    std::ostringstream out;
    out << "operation,unit,norv,peer,times_ahead\n";
    for (const Row& row : rows)
        out << CsvField(row.operation) << ',' << UnitName(row.unit) << ',' << Format("%.3f", row.norv) << ','
            << Format("%.3f", row.peer) << ',' << Format("%.3f", TimesAhead(row)) << "\n";
    return out.str();
}

std::string FormatSvg(const std::vector<Row>& rows, const std::string& heading)
{
    constexpr int labelWidth = 420, barArea = 420, rowHeight = 22, top = 48;
    // Bars run on log10 of the times-ahead figure, from 1/10x to 100x.
    constexpr double minLog = -1, maxLog = 2;
    auto x = [&](double ratio) {
        // The floor of 1e-3 keeps log10 away from 0, whose logarithm is minus infinity. A row with
        // no comparison thus ends at the left edge. For a ratio of 4, log10 is 0.602, so x is 420
        // + 1.602 / 3 * 420, about 644; parity lies at 560.
        const double clamped = std::clamp(std::log10(std::max(ratio, 1e-3)), minLog, maxLog);
        return labelWidth + (clamped - minLog) / (maxLog - minLog) * barArea;
    };
    // The extra 30 pixels hold the "1x" label under the last row; the 80 in the width hold the
    // figure beside a full-length bar.
    const int height = top + rowHeight * static_cast<int>(rows.size()) + 30;
    const int width = labelWidth + barArea + 80;
    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"10\" y=\"20\" font-size=\"14\">" << XmlEscaped(heading) << "</text>\n"
        << "<text x=\"10\" y=\"38\" fill=\"#555\">times ahead of CAF (log scale; right of the line: Norv ahead)</text>\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        const double ratio = TimesAhead(rows[i]);
        const int y = top + rowHeight * static_cast<int>(i);
        const double from = x(1), to = x(ratio);
        // A rectangle cannot have a negative width, so a bar for a ratio below 1 starts at its own
        // end and runs right to parity: 0.5 starts near 518 and is about 42 long.
        const double left = std::min(from, to), length = std::abs(to - from);
        // An exact tie still gets a bar one pixel wide. The figure beside the bar is the real
        // ratio, even where the bar was cut at the end of the axis.
        svg << "<text x=\"" << labelWidth - 8 << "\" y=\"" << y + 15 << "\" text-anchor=\"end\">"
            << XmlEscaped(rows[i].operation) << "</text>\n"
            << "<rect x=\"" << left << "\" y=\"" << y + 4 << "\" width=\"" << std::max(length, 1.0)
            << "\" height=\"14\" fill=\"" << (ratio >= 1 ? "#3a7" : "#c54") << "\"/>\n"
            << "<text x=\"" << std::max(from, to) + 4 << "\" y=\"" << y + 15 << "\">" << Format("%.2fx", ratio)
            << "</text>\n";
    }
    // Drawn after the bars so that it lies on top of them.
    svg << "<line x1=\"" << x(1) << "\" y1=\"" << top - 4 << "\" x2=\"" << x(1) << "\" y2=\"" << height - 24
        << "\" stroke=\"black\"/>\n"
        << "<text x=\"" << x(1) << "\" y=\"" << height - 10 << "\" text-anchor=\"middle\">1x</text>\n"
        << "</svg>\n";
    return svg.str();
}

} // namespace peerbench
