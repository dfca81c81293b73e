// SPDX-License-Identifier: MIT
#include "norv/benchmark/BenchmarkFiles.h"

#include "norv/internal/XmlText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace lorvat {
namespace {

using internal::EscapedXml;

// Turns a finished benchmark run into text for a log, a CSV table and an SVG chart, without
// touching any file. The small helpers format numbers, quote CSV fields and pick lines out of the
// system summary. The three outputs share one rule: a section that was not measured shows no
// figure, so it can't be mistaken for a fast one. The chart first scans the sections to fix its
// axis, then draws the grid and finally the rows.
std::string Printf(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string CsvField(const std::string& text)
{
    // Only a comma, a quote or a line break forces quoting. Inner quotes are doubled, so a,"b"
    // becomes "a,""b""".
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}


// "1 ns" ... "100 µs", "1 ms" ... for a power of ten.
std::string DecadeLabel(int exponent)
{
    static const char* const units[] = {"ns", "µs", "ms", "s"};
    if (exponent < 0)
        return Printf("%g ns", std::pow(10.0, exponent));
    // Three decades share a unit, and the cap keeps larger exponents in seconds. Exponent 5 gives
    // unit 1 and 10^2, "100 µs"; exponent 10 gives "10 s".
    const int unit = std::min(exponent / 3, 3);
    const double value = std::pow(10.0, exponent - unit * 3);
    return Printf("%g ", value) + units[unit];
}

std::string ValueLabel(double ns)
{
    // Milliseconds are the largest unit here: 2500 ns reads "2.50 µs", and two seconds read
    // "2000.00 ms".
    if (ns >= 1e6)
        return Printf("%.2f ms", ns / 1e6);
    if (ns >= 1e3)
        return Printf("%.2f µs", ns / 1e3);
    return Printf("%.1f ns", ns);
}

std::string FirstLineValue(const std::string& summary, const std::string& key)
{
    std::istringstream lines(summary);
    std::string line;
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test. For the key "Build", the line "Build: X" yields "X"; without a match the result
    // is empty.
    while (std::getline(lines, line))
        if (line.rfind(key + ": ", 0) == 0)
            return line.substr(key.size() + 2);
    return {};
}

} // namespace

std::string FormatLogHeader(const BenchmarkRun& run)
{
    std::string header = "==== Norv system benchmark, " + run.startedAt + " ====\n";
    header += run.resolutionText + "\n";
    header += "Build label: " + run.buildLabel + "\n";
    header += run.systemSummary;
    header += "\n       ns/op | report line (milliseconds clock)\n";
    return header;
}

std::string FormatLogLine(const BenchmarkSection& section)
{
    // Twelve blanks stand in for the "%12.1f" column, which keeps the separators aligned. No line
    // break is added, so section.line has to bring its own.
    if (!section.measured)
        return std::string(12, ' ') + " | " + section.line;
    return Printf("%12.1f | ", section.NsPerOperation()) + section.line;
}

std::string FormatCsvHeader()
{
    return "run,section,iterations,total_ms,average_us,ns_per_op,status\n";
}

// The figures of a section that was not measured are left empty, so that no
// spreadsheet averages them in as times.
std::string FormatCsvRows(const BenchmarkRun& run)
{
    std::string rows;
    for (const BenchmarkSection& section : run.sections) {
        rows += CsvField(run.startedAt) + ',' + CsvField(section.name) + ',' + std::to_string(section.iterations);
        if (section.measured)
            rows += ',' + std::to_string(section.totalMs) + ',' + std::to_string(section.averageUs) + ',' +
                    Printf("%.1f", section.NsPerOperation()) + ",measured\n";
        else
            rows += ",,,," + CsvField("not measured (" + section.notMeasuredBecause + ")") + '\n';
    }
    return rows;
}

std::string FormatSvgChart(const BenchmarkRun& run)
{
    constexpr int kWidth = 980;
    constexpr int kLabelWidth = 400;
    constexpr int kValueWidth = 100;
    constexpr int kBarArea = kWidth - kLabelWidth - kValueWidth - 20;
    constexpr int kTop = 84;
    constexpr int kRow = 24;
    const int rows = static_cast<int>(run.sections.size());
    const int height = kTop + rows * kRow + 30;

    // A logarithmic axis: the figures span from tens of nanoseconds to tens
    // of microseconds, which a linear axis would squash into one bar.
    double smallest = 0;
    // Zero means "no value yet" for both extremes, which works because sections without a positive
    // time are skipped below.
    double largest = 0;
    for (const BenchmarkSection& section : run.sections) {
        const double ns = section.NsPerOperation();
        if (!section.measured || ns <= 0)
            continue;
        smallest = smallest == 0 ? ns : std::min(smallest, ns);
        largest = std::max(largest, ns);
    }
    // The axis runs over whole decades, and values below 1 ns count as 1 so that no exponent is
    // negative. Times from 40 to 25000 ns give low 1 and high 5, an axis from 10 ns to 100 µs.
    int low = smallest > 0 ? static_cast<int>(std::floor(std::log10(std::max(smallest, 1.0)))) : 0;
    int high = largest > 0 ? static_cast<int>(std::ceil(std::log10(std::max(largest, 1.0)))) : 3;
    // These limits keep exponent 3, the microsecond mark, on the axis and make high exceed low, so
    // xOf never divides by zero. If every section takes 1000 ns, low is 3 and high becomes 4; with
    // no times at all the axis is 0 to 3.
    low = std::min(low, 3);
    high = std::max({high, low + 1, 3});
    auto xOf = [&](double ns) {
        // With low 1 and high 5, 1000 ns lies at (3 - 1) / 4 = 0.5, and x is 400 + 0.5 * 460 =
        // 630.
        const double position = (std::log10(std::max(ns, 1.0)) - low) / (high - low);
        return kLabelWidth + std::clamp(position, 0.0, 1.0) * kBarArea;
    };

    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << kWidth << ' ' << height << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"16\" y=\"24\" font-size=\"16\" font-weight=\"bold\">Norv system benchmark: nanoseconds per "
           "operation</text>\n"
        << "<text x=\"16\" y=\"44\" fill=\"#555\">" << EscapedXml(run.startedAt) << " · "
        << EscapedXml(FirstLineValue(run.systemSummary, "Processor")) << " · "
        << EscapedXml(FirstLineValue(run.systemSummary, "Build")) << "</text>\n";

    const int axisBottom = kTop + rows * kRow;
    // SVG paints in document order, so the grid is written before the bars in order to lie beneath
    // them.
    for (int exponent = low; exponent <= high; ++exponent) {
        const double x = xOf(std::pow(10.0, exponent));
        const bool microsecond = exponent == 3;
        svg << "<line x1=\"" << x << "\" y1=\"" << kTop - 8 << "\" x2=\"" << x << "\" y2=\"" << axisBottom
            << "\" stroke=\"" << (microsecond ? "#c0392b" : "#ddd") << "\""
            << (microsecond ? " stroke-dasharray=\"4 3\"" : "") << "/>\n"
            << "<text x=\"" << x << "\" y=\"" << kTop - 12 << "\" text-anchor=\"middle\" fill=\""
            << (microsecond ? "#c0392b" : "#555") << "\">" << DecadeLabel(exponent) << "</text>\n";
    }

    for (int row = 0; row < rows; ++row) {
        const BenchmarkSection& section = run.sections[static_cast<size_t>(row)];
        const double ns = section.NsPerOperation();
        const int y = kTop + row * kRow;
        svg << "<text x=\"" << kLabelWidth - 8 << "\" y=\"" << y + 16 << "\" text-anchor=\"end\">"
            << EscapedXml(section.name) << "</text>\n";
        if (!section.measured) {
            svg << "<text x=\"" << kLabelWidth + 4 << "\" y=\"" << y + 16 << "\" fill=\"#c0392b\">not measured ("
                << EscapedXml(section.notMeasuredBecause) << ")</text>\n";
            continue;
        }
        // Without this test xOf would treat zero as 1 ns and a bar would appear for a time that
        // doesn't exist.
        if (ns <= 0) {
            svg << "<text x=\"" << kLabelWidth + 4 << "\" y=\"" << y + 16 << "\" fill=\"#555\">no data</text>\n";
            continue;
        }
        // A value on the lower end of the axis would get zero width; one pixel keeps it visible.
        const double width = std::max(1.0, xOf(ns) - kLabelWidth);
        svg << "<rect x=\"" << kLabelWidth << "\" y=\"" << y + 4 << "\" width=\"" << width << "\" height=\""
            << kRow - 8 << "\" fill=\"" << (ns >= 1000 ? "#e67e22" : "#2e86c1") << "\"><title>"
            << EscapedXml(section.line.substr(0, section.line.find('\n'))) << "</title></rect>\n"
            << "<text x=\"" << kLabelWidth + width + 6 << "\" y=\"" << y + 16 << "\">" << ValueLabel(ns)
            << "</text>\n";
    }
    svg << "</svg>\n";
    return svg.str();
}

} // namespace lorvat
