// SPDX-License-Identifier: MIT
#include "PeerTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>

namespace peerbench {

namespace {

// A Unit not named here counts as better when smaller, so a new kind of rate has to be added to
// this test or TimesAhead turns its figure upside down.
bool LowerIsBetter(Unit unit)
{
    return unit != Unit::MessagesPerSecond && unit != Unit::Ratio;
}

// The format must take exactly one double. snprintf cuts a result longer than 63 characters
// instead of running past the buffer.
std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// From 100000 up the decimal is dropped: 250000.4 is shown as 250000, while 1234.56 is shown as
// 1234.6.
std::string FormatValue(double value)
{
    if (value >= 100000)
        return Format("%.0f", value);
    return Format("%.1f", value);
}

// Quotes are added only when the text holds a comma or a quote, and inner quotes are doubled: a
// "b", c becomes "a ""b"", c". CsvFields undoes this.
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Quote characters pass through unchanged, so the result fits between tags but not inside an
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

// Takes its argument by value because it sorts it. An even count gives the mean of the two middle
// values: 1, 2, 4, 10 gives 3.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A positive median is the mark of a combined row, as the field stays 0 for one run.
bool SeveralRuns(const Row& row)
{
    return row.aheadMedian > 0;
}

} // namespace

double TimesAhead(const Row& row)
{
    // The stored median comes first because it cannot be had back from norv and peer: the median
    // of the runs' ratios is not the ratio of the two medians.
    if (SeveralRuns(row))
        return row.aheadMedian;
    // 0 stands for "no figure" and avoids a division by zero. RatioAxis leaves such figures out of
    // its range.
    if (row.norv <= 0 || row.peer <= 0)
        return 0;
    // Turned so that above 1 means Norv is better: 50 ns against 200 ns gives 4, and 300
    // messages/s against 100 gives 3.
    return LowerIsBetter(row.unit) ? row.peer / row.norv : row.norv / row.peer;
}

std::vector<Row> CombineRuns(const std::vector<std::vector<Row>>& runs)
{
    // A single run goes back without ahead figures, so SeveralRuns stays false for it and no
    // min-max is shown.
    if (runs.size() < 2)
        return runs.empty() ? std::vector<Row>{} : runs.front();
    std::vector<Row> combined;
    for (const Row& first : runs.front()) {
        std::vector<double> norv, peer, ahead;
        for (const std::vector<Row>& run : runs) {
            // Rows are matched by operation name, not by position, so the names must be unique
            // within a run. A run that lacks the row is passed over, and a row that the first run
            // lacks is left out of the result.
            const auto row = std::find_if(run.begin(), run.end(),
                                          [&](const Row& r) { return r.operation == first.operation; });
            if (row == run.end())
                continue;
            norv.push_back(row->norv);
            peer.push_back(row->peer);
            ahead.push_back(TimesAhead(*row));
        }
        // In nanoseconds, Norv's 10, 20, 40 against the peer's 40, 20, 40 have medians 20 and 40,
        // a ratio of 2, yet the runs' own ratios 4, 1, 1 have the median 1. The latter is what
        // gets stored as aheadMedian.
        Row row{first.operation, first.unit, Median(norv), Median(peer)};
        row.aheadMedian = Median(ahead);
        // ahead holds at least one figure, since the first run finds its own row, so the iterators
        // can be dereferenced here.
        row.aheadLow = *std::min_element(ahead.begin(), ahead.end());
        row.aheadHigh = *std::max_element(ahead.begin(), ahead.end());
        combined.push_back(row);
    }
    return combined;
}

// These names are also what ParseCsv compares the unit column with, so changing one makes the rows
// of saved tables that use the old name drop out.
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
    char line[256];
    const bool anyRuns = std::any_of(rows.begin(), rows.end(), SeveralRuns);
    std::snprintf(line, sizeof line, "%-58s %-14s %14s %14s %12s%s\n", "operation", "unit", "Norv", "CAF 0.17",
                  "times ahead", anyRuns ? "  min-max of the runs" : "");
    // 116 is the sum of the columns, 58 + 14 + 14 + 14 + 12, and the four spaces between them. The
    // wider rule also runs under the min-max heading.
    out << line << std::string(anyRuns ? 138 : 116, '-') << "\n";
    for (const Row& row : rows) {
        std::snprintf(line, sizeof line, "%-58s %-14s %14s %14s %11.2fx", row.operation.c_str(),
                      UnitName(row.unit), FormatValue(row.norv).c_str(), FormatValue(row.peer).c_str(),
                      TimesAhead(row));
        out << line;
        if (SeveralRuns(row))
            out << Format("  %.2f", row.aheadLow) << Format("-%.2f", row.aheadHigh);
        out << "\n";
    }
    return out.str();
}

// Figures keep three decimals, so a chart drawn from the saved table works with the rounded
// values.
std::string FormatCsv(const std::vector<Row>& rows)
{
    std::ostringstream out;
    out << "operation,unit,norv,peer,times_ahead,ahead_low,ahead_high\n";
    for (const Row& row : rows)
        out << CsvField(row.operation) << ',' << UnitName(row.unit) << ',' << Format("%.3f", row.norv) << ','
            << Format("%.3f", row.peer) << ',' << Format("%.3f", TimesAhead(row)) << ','
            << Format("%.3f", row.aheadLow) << ',' << Format("%.3f", row.aheadHigh) << "\n";
    return out.str();
}

namespace {

// The CSV fields of one line, quotes undone.
std::vector<std::string> CsvFields(const std::string& line)
{
    // Starts with one empty field, so an empty line gives one field and ParseCsv skips it for
    // having fewer than four.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        // Inside quotes a doubled quote stands for one, and the extra step of at passes over the
        // second. This test has to come before the plain quote test, which would take the pair for
        // an end and a new start.
        if (quoted && c == '"' && at + 1 < line.size() && line[at + 1] == '"')
            fields.back() += c, ++at;
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// Labels end left of x = 380 and bars can reach 860, which leaves 140 pixels for the figures
// written after them.
constexpr int kChartWidth = 1000;
constexpr int kLabelWidth = 380;
constexpr int kBarArea = 480;
constexpr int kRowHeight = 22;
constexpr int kCharWidth = 7; // of the 12-pixel font, generously
constexpr const char* kAheadColour = "#3a7";
constexpr const char* kBehindColour = "#c54";

// A logarithmic axis of times ahead whose ends are the round figures (1, 2
// or 5 times a power of ten) just outside the rows' figures and 1x.
class RatioAxis {
public:
    explicit RatioAxis(const std::vector<Row>& rows)
    {
        // Both ends start at 1, so the line of parity lies on the axis even when the rows are all
        // ahead or all behind.
        double low = 1, high = 1;
        for (const Row& row : rows) {
            for (double ratio : {TimesAhead(row), row.aheadLow, row.aheadHigh}) {
                if (ratio > 0) {
                    low = std::min(low, ratio);
                    high = std::max(high, ratio);
                }
            }
        }
        for (int exponent = -6; exponent <= 6; ++exponent)
            for (double multiple : {1.0, 2.0, 5.0})
                m_Ticks.push_back(multiple * std::pow(10.0, exponent));
        // A hair of room, so that a figure on a tick is not drawn on the edge.
        const auto first = std::upper_bound(m_Ticks.begin(), m_Ticks.end(), low / 1.0001);
        // With figures from 1 to 3.4, the lower search stops at 1 and steps back to 0.5, and this
        // one stops at 5, giving the ticks 0.5, 1, 2, 5. At least 0.5, 1 and 2 remain in any case,
        // so the two ends differ and X does not divide by zero.
        const auto last = std::lower_bound(m_Ticks.begin(), m_Ticks.end(), high * 1.0001);
        m_Ticks = std::vector<double>(first == m_Ticks.begin() ? first : first - 1,
                                      last == m_Ticks.end() ? last : last + 1);
        m_LogLow = std::log10(m_Ticks.front());
        m_LogHigh = std::log10(m_Ticks.back());
    }

    double X(double ratio) const
    {
        // The floor of 1e-9 keeps a ratio of 0 away from the logarithm, and the clamp then puts it
        // at the left edge. On an axis from 0.5 to 5, 1x lies at 0.301 of the width, about x =
        // 524.5.
        const double position = (std::log10(std::max(ratio, 1e-9)) - m_LogLow) / (m_LogHigh - m_LogLow);
        return kLabelWidth + std::clamp(position, 0.0, 1.0) * kBarArea;
    }
    const std::vector<double>& Ticks() const { return m_Ticks; }

private:
    std::vector<double> m_Ticks;
    double m_LogLow = 0;
    double m_LogHigh = 1;
};

std::string TickLabel(double ratio)
{
    return Format(ratio >= 1 ? "%.0fx" : ratio >= 0.1 ? "%.1fx" : "%gx", ratio);
}

// Words laid into lines that fit the chart's width.
std::vector<std::string> Wrapped(const std::string& text, size_t width)
{
    // The width counts bytes. A word longer than it gets a line of its own, uncut, and runs of
    // white space shrink to one space.
    std::vector<std::string> lines;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        if (!lines.empty() && lines.back().size() + 1 + word.size() <= width)
            lines.back() += " " + word;
        else
            lines.push_back(word);
    }
    return lines;
}

} // namespace

std::vector<Row> ParseCsv(const std::string& text)
{
    // A unit missing from this list can be written by FormatCsv, but its rows are skipped when
    // read back.
    static const Unit kUnits[] = {Unit::NsPerOperation, Unit::NsPerRoundTrip, Unit::MessagesPerSecond,
                                  Unit::BytesPerObject, Unit::Ratio};
    std::vector<Row> rows;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line); // the heading
    while (std::getline(lines, line)) {
        const std::vector<std::string> fields = CsvFields(line);
        if (fields.size() < 4)
            continue;
        const auto unit = std::find_if(std::begin(kUnits), std::end(kUnits),
                                       [&](Unit u) { return fields[1] == UnitName(u); });
        if (unit == std::end(kUnits))
            continue;
        // atof gives 0 for text that is no number, so such a row is kept and its times-ahead
        // figure is 0.
        Row row{fields[0], *unit, std::atof(fields[2].c_str()), std::atof(fields[3].c_str())};
        // The times_ahead column is filled for a single run too, so it cannot tell the two kinds
        // apart. Only a positive ahead_high marks several runs; taking the median without it would
        // make SeveralRuns true for a single run.
        if (fields.size() >= 7 && std::atof(fields[6].c_str()) > 0) {
            row.aheadMedian = std::atof(fields[4].c_str());
            row.aheadLow = std::atof(fields[5].c_str());
            row.aheadHigh = std::atof(fields[6].c_str());
        }
        rows.push_back(row);
    }
    return rows;
}

std::string FormatSvg(const std::vector<Row>& rows, const ChartHeading& heading)
{
    const RatioAxis axis(rows);
    const std::vector<std::string> notes =
        Wrapped(heading.stamp + ". " + heading.notes, (kChartWidth - 20) / kCharWidth);
    // The height grows with the wrapped notes, 16 pixels a line, with 40 more for the tick labels:
    // two notes put the first row at 40 + 32 + 40 = 112.
    const int top = 40 + 16 * static_cast<int>(notes.size()) + 40;
    const int bottom = top + kRowHeight * static_cast<int>(rows.size());
    const int height = bottom + 50;
    bool anyWhisker = false;
    for (const Row& row : rows)
        anyWhisker = anyWhisker || row.aheadHigh > row.aheadLow;

    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\""
        << kChartWidth << "\" height=\"" << height << "\" viewBox=\"0 0 " << kChartWidth << ' ' << height
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text class=\"title\" x=\"10\" y=\"24\" font-size=\"16\" font-weight=\"bold\">" << XmlEscaped(heading.title)
        << "</text>\n";
    for (size_t i = 0; i < notes.size(); ++i)
        svg << "<text class=\"note\" x=\"10\" y=\"" << 44 + 16 * static_cast<int>(i) << "\" fill=\"#555\">"
            << XmlEscaped(notes[i]) << "</text>\n";

    // The axis is written before the bars because SVG paints in document order, so the grid lines
    // lie beneath them.
    svg << "<g class=\"ratio-axis\">\n";
    for (double tick : axis.Ticks()) {
        const double x = axis.X(tick);
        // The exact comparison holds because this tick is 1.0 times ten to the power 0, which is
        // exactly 1.
        const bool parity = tick == 1;
        svg << "<line x1=\"" << x << "\" y1=\"" << top - 6 << "\" x2=\"" << x << "\" y2=\"" << bottom << "\" stroke=\""
            << (parity ? "#222" : "#e0e0e0") << "\"/>\n<text x=\"" << x << "\" y=\"" << top - 10
            << "\" text-anchor=\"middle\"" << (parity ? " font-weight=\"bold\"" : "") << ">" << TickLabel(tick)
            << "</text>\n";
    }
    svg << "<text class=\"axis-title\" x=\"" << kLabelWidth + kBarArea / 2 << "\" y=\"" << bottom + 20
        << "\" text-anchor=\"middle\" fill=\"#444\">times Norv is ahead, logarithmic scale: right of 1x Norv is "
           "ahead, left of it behind</text>\n";
    if (anyWhisker)
        svg << "<text x=\"" << kLabelWidth + kBarArea / 2 << "\" y=\"" << bottom + 36
            << "\" text-anchor=\"middle\" fill=\"#444\">whiskers: the lowest and highest figure of the runs; "
               "bars: the median</text>\n";
    svg << "</g>\n";

    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const double ratio = TimesAhead(row);
        const int y = top + kRowHeight * static_cast<int>(i);
        // A bar runs from parity to the row's figure, to the right when ahead and to the left when
        // behind. Its width is at least one pixel, so a row at exactly 1x still shows.
        const double from = axis.X(1), to = axis.X(ratio);
        double end = std::max(from, to);
        svg << "<text x=\"" << kLabelWidth - 8 << "\" y=\"" << y + 15 << "\" text-anchor=\"end\">"
            << XmlEscaped(row.operation) << "</text>\n"
            << "<rect class=\"bar\" x=\"" << std::min(from, to) << "\" y=\"" << y + 4 << "\" width=\""
            << std::max(std::abs(to - from), 1.0) << "\" height=\"14\" fill=\""
            << (ratio >= 1 ? kAheadColour : kBehindColour) << "\"><title>" << XmlEscaped(row.operation) << ": Norv "
            << FormatValue(row.norv) << ", CAF " << FormatValue(row.peer) << " " << UnitName(row.unit)
            << "</title></rect>\n";
        if (row.aheadHigh > row.aheadLow) {
            const double low = axis.X(row.aheadLow), high = axis.X(row.aheadHigh), middle = y + 11;
            svg << "<g class=\"whisker\" stroke=\"#222\"><line x1=\"" << low << "\" y1=\"" << middle << "\" x2=\""
                << high << "\" y2=\"" << middle << "\"/><line x1=\"" << low << "\" y1=\"" << middle - 5 << "\" x2=\""
                << low << "\" y2=\"" << middle + 5 << "\"/><line x1=\"" << high << "\" y1=\"" << middle - 5
                << "\" x2=\"" << high << "\" y2=\"" << middle + 5 << "\"/></g>\n";
            // Moves the figure's text past the whisker's right end, which may lie beyond the bar,
            // so that the two do not overlap.
            end = std::max(end, high);
        }
        svg << "<text x=\"" << end + 4 << "\" y=\"" << y + 15 << "\">" << Format("%.2fx", ratio);
        if (row.aheadHigh > row.aheadLow)
            svg << " (" << Format("%.2f", row.aheadLow) << Format("-%.2f", row.aheadHigh) << ")";
        svg << "</text>\n";
    }
    svg << "</svg>\n";
    return svg.str();
}

} // namespace peerbench
