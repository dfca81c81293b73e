// SPDX-License-Identifier: MIT
#include "norv/benchmark/BenchmarkFiles.h"

#include "norv/internal/XmlText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <utility>
#include <vector>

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
    std::string header = "==== Norv system benchmark, ";
    header += run.startedAt;
    header += " ====\n";
    header += run.resolutionText;
    header += "\n";
    // The build is said once, by the summary's "Build:" line, which knows
    // the real one: the run's fixed label "Release" is kept but not shown.
    header += run.systemSummary;
    header += "\n";
    header += FormatLogHeading();
    return header;
}

std::string FormatLogHeading()
{
    return "       ns/op | report line (milliseconds clock)\n";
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

// -- the chart ---------------------------------------------------------------------

namespace {

// The sections fall into three families by what they time; each family is a
// group of rows with a colour of its own.
struct Family {
    const char* prefix; // of the section names
    const char* title;
    const char* colour;
};
constexpr Family kFamilies[] = {
    {"Create", "create", "#2e86c1"},
    {"Dispatch", "dispatch", "#239b56"},
    {"Shout", "shout", "#8e44ad"},
    {"", "other", "#7f8c8d"},
};

const Family& FamilyOf(const BenchmarkSection& section)
{
    for (const Family& family : kFamilies)
        if (section.name.rfind(family.prefix, 0) == 0)
            return family;
    return kFamilies[std::size(kFamilies) - 1];
}

constexpr int kChartWidth = 1000;
constexpr int kLabelWidth = 380;
constexpr int kValueWidth = 90;
constexpr int kBarArea = kChartWidth - kLabelWidth - kValueWidth - 30;
constexpr int kRow = 22;
constexpr int kGroupHead = 22;
constexpr int kPlotTop = 112;
constexpr const char* kMicrosecondColour = "#c0392b";

// The decades the axis spans: the figures run from tens of nanoseconds to
// tens of microseconds, which a linear axis would squash into one bar.
struct Decades {
    int low = 0;
    int high = 3;
    double X(double ns) const
    {
        const double position = (std::log10(std::max(ns, 1.0)) - low) / (high - low);
        return kLabelWidth + std::clamp(position, 0.0, 1.0) * kBarArea;
    }
};

Decades DecadesOf(const BenchmarkRun& run)
{
    const DecadeSpan span = MeasuredDecades(run.sections);
    Decades decades;
    decades.low = span.low;
    decades.high = span.high;
    // One microsecond stays on the axis, the line every figure is read against.
    decades.low = std::min(decades.low, 2);
    decades.high = std::max({decades.high, decades.low + 1, 4});
    return decades;
}

// The families in the order their first section ran, each with its sections.
std::vector<std::pair<const Family*, std::vector<const BenchmarkSection*>>> Groups(const BenchmarkRun& run)
{
    std::vector<std::pair<const Family*, std::vector<const BenchmarkSection*>>> groups;
    for (const BenchmarkSection& section : run.sections) {
        const Family* family = &FamilyOf(section);
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == family; });
        if (group == groups.end())
            group = groups.insert(groups.end(), {family, {}});
        group->second.push_back(&section);
    }
    return groups;
}

void AxisSvg(std::ostringstream& svg, const Decades& decades, int bottom)
{
    svg << "<g class=\"value-axis\">\n";
    for (int exponent = decades.low; exponent <= decades.high; ++exponent) {
        for (int step = 2; step <= 9 && exponent < decades.high; ++step) {
            const double x = decades.X(step * std::pow(10.0, exponent));
            svg << "<line x1=\"" << x << "\" y1=\"" << kPlotTop << "\" x2=\"" << x << "\" y2=\"" << bottom
                << "\" stroke=\"#f0f0f0\"/>\n";
        }
        const double x = decades.X(std::pow(10.0, exponent));
        const bool microsecond = exponent == 3;
        svg << "<line x1=\"" << x << "\" y1=\"" << kPlotTop - 6 << "\" x2=\"" << x << "\" y2=\"" << bottom
            << "\" stroke=\"" << (microsecond ? kMicrosecondColour : "#cfcfcf") << "\""
            << (microsecond ? " stroke-width=\"1.5\" stroke-dasharray=\"5 3\"" : "") << "/>\n"
            << "<text x=\"" << x << "\" y=\"" << kPlotTop - 10 << "\" text-anchor=\"middle\" fill=\""
            << (microsecond ? kMicrosecondColour : "#444") << "\">" << DecadeLabel(exponent) << "</text>\n";
    }
    svg << "<text class=\"axis-title\" x=\"" << kLabelWidth + kBarArea / 2 << "\" y=\"" << bottom + 22
        << "\" text-anchor=\"middle\" fill=\"#444\">time per operation, logarithmic scale: each labelled line is "
           "ten times the one before</text>\n</g>\n";
}

void LegendSvg(std::ostringstream& svg, int y)
{
    int x = 16;
    for (const Family& family : kFamilies) {
        if (family.prefix[0] == '\0')
            continue;
        svg << "<rect x=\"" << x << "\" y=\"" << y - 10 << "\" width=\"12\" height=\"12\" fill=\"" << family.colour
            << "\"/><text x=\"" << x + 16 << "\" y=\"" << y << "\">" << family.title << "</text>\n";
        x += 100;
    }
    svg << "<line x1=\"" << x << "\" y1=\"" << y - 4 << "\" x2=\"" << x + 26 << "\" y2=\"" << y - 4
        << "\" stroke=\"" << kMicrosecondColour << "\" stroke-width=\"1.5\" stroke-dasharray=\"5 3\"/><text x=\""
        << x + 32 << "\" y=\"" << y << "\">1 µs: an operation whose bar ends past this line takes longer than a "
           "microsecond</text>\n";
}

std::string Subtitle(const BenchmarkRun& run)
{
    std::string subtitle = run.startedAt;
    for (const char* key : {"Norv", "Processor", "Build"})
        if (const std::string value = FirstLineValue(run.systemSummary, key); !value.empty())
            subtitle += std::string(" · ") + (std::string(key) == "Norv" ? "Norv " : "") + value;
    return subtitle;
}

} // namespace

std::string FormatSvgChart(const BenchmarkRun& run)
{
    const Decades decades = DecadesOf(run);
    const auto groups = Groups(run);
    const int plotBottom = kPlotTop + static_cast<int>(groups.size()) * kGroupHead +
                           static_cast<int>(run.sections.size()) * kRow + 4;
    const int height = plotBottom + 40;

    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kChartWidth << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << kChartWidth << ' ' << height << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"16\" y=\"24\" font-size=\"16\" font-weight=\"bold\">Norv system benchmark: time per operation, "
           "by section</text>\n"
        << "<text class=\"subtitle\" x=\"16\" y=\"44\" fill=\"#555\">" << EscapedXml(Subtitle(run)) << "</text>\n";
    LegendSvg(svg, 70);
    AxisSvg(svg, decades, plotBottom);

    int y = kPlotTop;
    for (const auto& [family, sections] : groups) {
        svg << "<text class=\"group\" x=\"16\" y=\"" << y + 16 << "\" font-weight=\"bold\" fill=\"" << family->colour
            << "\">" << family->title << "</text>\n";
        y += kGroupHead;
        for (const BenchmarkSection* section : sections) {
            const double ns = section->NsPerOperation();
            svg << "<text x=\"" << kLabelWidth - 8 << "\" y=\"" << y + 15 << "\" text-anchor=\"end\">"
                << EscapedXml(section->name) << "</text>\n";
            if (!section->measured) {
                svg << "<text x=\"" << kLabelWidth + 4 << "\" y=\"" << y + 15 << "\" fill=\"" << kMicrosecondColour
                    << "\">not measured (" << EscapedXml(section->notMeasuredBecause) << ")</text>\n";
            } else if (ns <= 0) {
                svg << "<text x=\"" << kLabelWidth + 4 << "\" y=\"" << y + 15 << "\" fill=\"#555\">no data</text>\n";
            } else {
                const double width = std::max(1.0, decades.X(ns) - kLabelWidth);
                svg << "<rect class=\"bar\" x=\"" << kLabelWidth << "\" y=\"" << y + 3 << "\" width=\"" << width
                    << "\" height=\"" << kRow - 6 << "\" fill=\"" << family->colour << "\"><title>"
                    << EscapedXml(section->line.substr(0, section->line.find('\n'))) << "</title></rect>\n"
                    << "<text x=\"" << kLabelWidth + width + 6 << "\" y=\"" << y + 15 << "\">" << ValueLabel(ns)
                    << "</text>\n";
            }
            y += kRow;
        }
    }
    svg << "</svg>\n";
    return svg.str();
}

} // namespace lorvat
