// SPDX-License-Identifier: MIT
// The trace as a picture for any browser: a lane per thread on a time axis
// that spans the busy part of the trace, from its first handling to the end
// of its last. A lane with few enough handlings draws each as a bar; one
// with more than the pixels could tell apart (a benchmark's hundred thousand
// in 75 ms) draws, per pixel column, how busy the thread was and with what,
// and keeps the figures of each column for hover.
#include "norv/diagnostics/internal/TraceFormat.h"

#include "norv/internal/ChartText.h"
#include "norv/internal/Utf8Text.h"
#include "norv/internal/XmlText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

namespace lorvat {

namespace {

using internal::DurationText;
using internal::EscapedXml;
using internal::Fixed;

// Builds one SVG document as a string. FormatTraceSvg pairs the starts and ends of all threads,
// derives one time axis and one palette from the pairs, and hands both to each lane, so that
// positions and colours mean the same in every lane. Bars and Density are the two ways to draw a
// lane, and the number of its handlings chooses between them; the legend then reads the same
// palette. The helpers only return text and keep no shared state, so the order of appending is the
// painting order.
constexpr double kWidth = 1200;
constexpr double kLabelWidth = 200;
constexpr double kPlotLeft = kLabelWidth + 12;
constexpr double kPlotWidth = kWidth - kPlotLeft - 24;
constexpr double kTitleHeight = 64;
constexpr double kAxisHeight = 30;
constexpr double kLane = 30;
constexpr double kLaneGap = 6;
constexpr double kLegendRow = 18;
constexpr size_t kLegendColumns = 4;
// The components with a colour of their own, by handlings, most first; the
// rest share one grey.
constexpr size_t kColours = 11;
constexpr const char* kOthersColour = "#9a9a9a";
// A lane draws its handlings one by one while each could have a few pixels.
constexpr size_t kMostBarsInALane = static_cast<size_t>(kPlotWidth / 3);
// The plot width is a whole number, 964, so the cast drops nothing and columns one unit wide fill
// the plot exactly.
constexpr size_t kColumns = static_cast<size_t>(kPlotWidth);

// The k-th colour: a hue of its own, the golden angle from the last, at one
// saturation and lightness, so that neighbours differ and every bar stands
// out from the lane behind it.
std::string ColourOf(size_t index)
{
    // The hue is counted in sixths of the colour circle. Index 1 gives 137.508 / 60 = 2.2918, so
    // sector 2 with second = 0.65 * 0.2918 = 0.190; with kLow added to each channel the colour is
    // #2cd25c.
    const double hue = std::fmod(static_cast<double>(index) * 137.508, 360.0) / 60.0;
    constexpr double kChroma = 0.65, kLow = 0.175; // saturation 65 %, lightness 50 %
    const double second = kChroma * (1.0 - std::abs(std::fmod(hue, 2.0) - 1.0));
    const double sector[6][3] = {{kChroma, second, 0}, {second, kChroma, 0}, {0, kChroma, second},
                                 {0, second, kChroma}, {second, 0, kChroma}, {kChroma, 0, second}};
    const double* rgb = sector[static_cast<int>(hue) % 6];
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", static_cast<int>((rgb[0] + kLow) * 255),
                  static_cast<int>((rgb[1] + kLow) * 255), static_cast<int>((rgb[2] + kLow) * 255));
    return colour;
}

std::string Count(size_t count)
{
    const std::string digits = std::to_string(count);
    std::string grouped;
    // A comma goes before a digit when the digits left, itself included, are a multiple of three:
    // 1234567 gets one before the 2 and one before the 5.
    for (size_t at = 0; at < digits.size(); ++at) {
        if (at > 0 && (digits.size() - at) % 3 == 0)
            grouped += ',';
        grouped += digits[at];
    }
    return grouped;
}

// Components ranked by their handlings; a colour slot for each of the first
// kColours, and kColours (the others' grey) for the rest.
class Palette {
public:
    explicit Palette(const std::vector<TraceHandling>& handlings)
    {
        // Counted by name, so components that share a name share a colour. The keys are views of
        // the trace's names, which must outlive the palette.
        std::map<std::string_view, size_t> counts;
        for (const TraceHandling& handling : handlings)
            ++counts[handling.start->ComponentName()];
        m_Ranked.assign(counts.begin(), counts.end());
        // The map yields the names in order and the sort is stable, so components with equal
        // counts stay in name order and a trace gets the same colours each time it is drawn.
        std::stable_sort(m_Ranked.begin(), m_Ranked.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        for (size_t rank = 0; rank < m_Ranked.size(); ++rank)
            m_Slot[m_Ranked[rank].first] = std::min(rank, kColours);
    }

    size_t SlotOf(std::string_view component) const { return m_Slot.at(component); }
    static std::string Colour(size_t slot) { return slot < kColours ? ColourOf(slot) : kOthersColour; }
    const std::vector<std::pair<std::string_view, size_t>>& Ranked() const { return m_Ranked; }

private:
    std::vector<std::pair<std::string_view, size_t>> m_Ranked;
    std::map<std::string_view, size_t> m_Slot;
};

// The time axis: where a time goes, and the ticks in the unit that suits
// the span.
class TimeAxis {
public:
    // A span of at least 1 keeps Scale from dividing by zero when every handling starts and ends
    // at the same nanosecond.
    TimeAxis(int64_t beginNs, int64_t endNs) : m_Begin(beginNs), m_SpanNs(std::max<int64_t>(endNs - beginNs, 1))
    {
        m_Ticks = internal::RoundTicks(static_cast<double>(m_SpanNs), 10);
        const double step = m_Ticks.step;
        // The unit follows the distance between ticks, not the span: with a step of 200,000 ns
        // over 2 ms the labels read 200, 400 and so on in microseconds, not fractions of a
        // millisecond.
        m_Unit = step >= 1e9 ? 1e9 : step >= 1e6 ? 1e6 : step >= 1e3 ? 1e3 : 1;
        m_UnitName = step >= 1e9 ? "s" : step >= 1e6 ? "ms" : step >= 1e3 ? "\xc2\xb5s" : "ns";
        // Decimals are needed only for steps below a nanosecond, as any other step is at least one
        // of its unit. A step of 0.1 needs one; the 1e-9 keeps a rounding error in the logarithm
        // from making that two.
        m_Decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step / m_Unit) - 1e-9)));
    }

    // The times are subtracted as integers before the conversion, because a large counter value
    // may not fit a double to the nanosecond while the difference does.
    double X(int64_t ns) const { return kPlotLeft + static_cast<double>(ns - m_Begin) * Scale(); }
    double Scale() const { return kPlotWidth / static_cast<double>(m_SpanNs); }
    int64_t SpanNs() const { return m_SpanNs; }
    int64_t Begin() const { return m_Begin; }
    // A time from the start of the span, in the axis's unit.
    std::string Text(double fromBeginNs) const { return Fixed(fromBeginNs / m_Unit, m_Decimals + 1); }

    std::string Svg(double top, double bottom) const
    {
        std::string svg = "<g class=\"grid\" stroke=\"#e2e2e2\">\n";
        for (double tick : m_Ticks.values) {
            // A tick is already an offset from the start of the span, so it is scaled directly; X
            // would subtract m_Begin from it.
            const std::string x = Fixed(kPlotLeft + tick * Scale());
            svg += "<line x1=\"" + x + "\" y1=\"" + Fixed(top) + "\" x2=\"" + x + "\" y2=\"" + Fixed(bottom) + "\"/>\n";
        }
        svg += "</g>\n<g class=\"time-axis\">\n";
        const double y = top - 4;
        svg += "<line x1=\"" + Fixed(kPlotLeft) + "\" y1=\"" + Fixed(y) + "\" x2=\"" + Fixed(kPlotLeft + kPlotWidth) +
               "\" y2=\"" + Fixed(y) + "\" stroke=\"#555\"/>\n";
        for (double tick : m_Ticks.values) {
            const std::string x = Fixed(kPlotLeft + tick * Scale());
            // The label at 0 starts at its tick instead of being centred on it, so that it does
            // not reach left towards the axis title, which ends 12 units before the plot.
            svg += "<line x1=\"" + x + "\" y1=\"" + Fixed(y - 5) + "\" x2=\"" + x + "\" y2=\"" + Fixed(y) +
                   "\" stroke=\"#555\"/>\n<text x=\"" + x + "\" y=\"" + Fixed(y - 8) + "\" text-anchor=\"" +
                   (tick == 0 ? "start" : "middle") + "\">" + Fixed(tick / m_Unit, m_Decimals) + " " + m_UnitName + "</text>\n";
        }
        svg += "<text class=\"axis-title\" x=\"" + Fixed(kLabelWidth) + "\" y=\"" + Fixed(y - 8) +
               "\" text-anchor=\"end\" font-weight=\"bold\">time since the first handling</text>\n</g>\n";
        return svg;
    }

private:
    int64_t m_Begin;
    int64_t m_SpanNs;
    internal::LinearTicks m_Ticks;
    double m_Unit = 1;
    const char* m_UnitName = "ns";
    int m_Decimals = 0;
};

// The element is left open after its attributes: the caller adds more of them and closes it, or
// puts a hover title inside.
std::string Rect(double x, double y, double width, double height, const std::string& fill)
{
    return "<rect x=\"" + Fixed(x) + "\" y=\"" + Fixed(y) + "\" width=\"" + Fixed(width) + "\" height=\"" +
           Fixed(height) + "\" fill=\"" + fill + "\"";
}

// A bar per handling, with its figures on hover and its message class
// written in it where there is room.
std::string Bars(const std::vector<const TraceHandling*>& lane, double top, const TimeAxis& axis,
                 const Palette& palette)
{
    std::string svg;
    for (const TraceHandling* handling : lane) {
        const TraceEvent& start = *handling->start;
        const double x = axis.X(start.timeNs);
        const double durationNs = static_cast<double>(handling->endNs - start.timeNs);
        // At least one unit wide, so that a handling too short for the scale can still be seen and
        // hovered.
        const double width = std::max(1.0, durationNs * axis.Scale());
        // Depths 0 to 3 give heights of 26, 18, 10 and 2. The cap at 3 matters, since a fourth
        // step would make the height negative.
        const double inset = 4.0 * static_cast<double>(std::min<size_t>(handling->depth, 3));
        const double y = top + 2 + inset;
        svg += Rect(x, y, width, kLane - 4 - 2 * inset, palette.Colour(palette.SlotOf(start.ComponentName()))) +
               " class=\"handling\"><title>" + EscapedXml(start.ComponentName()) + " : " +
               EscapedXml(start.MessageClass()) + ", " + DurationText(durationNs) + ", at " +
               DurationText(static_cast<double>(start.timeNs - axis.Begin())) + "</title></rect>\n";
        // Cut first and escaped afterwards: a cut through an escape sequence would break the XML,
        // and the escaped length would overstate the room the text needs.
        const std::string label = internal::Utf8Head(start.MessageClass(), 40);
        // The room is estimated at 6.5 units a byte plus margins, so a label of 10 bytes needs a
        // bar wider than 73. Names outside ASCII have more bytes than characters and so ask for
        // more than they fill. The text ignores the pointer, so that hovering it still reaches the
        // bar's title.
        if (handling->depth == 0 && width > 6.5 * static_cast<double>(label.size()) + 8)
            svg += "<text x=\"" + Fixed(x + 4) + "\" y=\"" + Fixed(top + 19) +
                   "\" fill=\"white\" pointer-events=\"none\">" + EscapedXml(label) + "</text>\n";
    }
    return svg;
}

// Per pixel column: the time the thread spent in handlers by colour slot,
// each instant counted for the innermost handler (a handling inside
// another's handler takes its time from its parent, so that none is counted
// twice and a benchmark's one long handler does not hide what ran inside it),
// and the handlings that began in it.
struct Column {
    std::array<double, kColours + 1> busyNs{};
    size_t began = 0;
    double Busy() const
    {
        double sum = 0;
        for (double ns : busyNs)
            sum += ns;
        return sum;
    }
};

std::string Density(const std::vector<const TraceHandling*>& lane, double top, const TimeAxis& axis,
                    const Palette& palette)
{
    const double columnNs = static_cast<double>(axis.SpanNs()) / kColumns;
    std::vector<Column> columns(kColumns);
    auto columnOf = [&](double fromBeginNs) {
        // The end of the last handling falls on 964, one past the last column, and is brought back
        // to 963. The lower bound comes before the cast because converting a negative double to
        // size_t is undefined.
        return std::min(kColumns - 1, static_cast<size_t>(std::max(0.0, fromBeginNs / columnNs)));
    };
    for (const TraceHandling* handling : lane) {
        const double begin = static_cast<double>(handling->start->timeNs - axis.Begin());
        columns[columnOf(begin)].began += 1;
        const double end = static_cast<double>(handling->endNs - axis.Begin());
        const size_t slot = palette.SlotOf(handling->start->ComponentName());
        // The 0 for a handling without a parent is never used: the loop tests parent before it
        // touches that slot.
        const size_t parentSlot = handling->parent ? palette.SlotOf(handling->parent->ComponentName()) : 0;
        for (size_t c = columnOf(begin); c <= columnOf(end); ++c) {
            // The part of the handling inside column c. With columns of 100 ns, a handling from
            // 150 to 320 adds 50, 100 and 20 to columns 1, 2 and 3; one that ends exactly at 300
            // adds 0 to column 3.
            const double overlap =
                std::max(0.0, std::min(end, static_cast<double>(c + 1) * columnNs) - std::max(begin, c * columnNs));
            columns[c].busyNs[slot] += overlap;
            if (handling->parent)
                columns[c].busyNs[parentSlot] -= overlap;
        }
    }
    std::string svg;
    for (size_t c = 0; c < kColumns; ++c) {
        const Column& column = columns[c];
        const double busy = std::min(1.0, column.Busy() / columnNs);
        // A column where a handling began is drawn even when its busy time is zero, so that
        // handlings of no measurable length still show up and are counted on hover.
        if (busy <= 0 && column.began == 0)
            continue;
        // On a tie the lowest slot wins, which is the component with more handlings in the whole
        // trace. The last slot sums all components without a colour, so grey can win although none
        // of them alone took the most time. When all slots are zero this gives slot 0, and the
        // title then names no component.
        const size_t slot = static_cast<size_t>(
            std::max_element(column.busyNs.begin(), column.busyNs.end()) - column.busyNs.begin());
        // A fully busy column is 26 high, and the least is 1.5. Columns stand on a common base 2
        // units above the lane's lower edge.
        const double height = std::max(1.5, busy * (kLane - 4));
        std::string mostly;
        if (column.busyNs[slot] > 0)
            mostly = slot < kColours ? ", mostly " + EscapedXml(palette.Ranked()[slot].first) : ", mostly others";
        svg += Rect(kPlotLeft + static_cast<double>(c), top + kLane - 2 - height, 1, height, palette.Colour(slot)) +
               " class=\"density\"><title>" + axis.Text(c * columnNs) + "\xe2\x80\x93" + axis.Text((c + 1) * columnNs) +
               ": " + Count(column.began) + " handlings began, busy " + Fixed(busy * 100, 0) + " %" + mostly +
               "</title></rect>\n";
    }
    return svg;
}

std::string Legend(const Palette& palette, double top)
{
    std::string svg = "<g class=\"legend\">\n<text x=\"" + Fixed(kLabelWidth) + "\" y=\"" + Fixed(top + 11) +
                      "\" text-anchor=\"end\" font-weight=\"bold\">components</text>\n";
    const auto& ranked = palette.Ranked();
    const size_t entries = std::min(ranked.size(), kColours + 1);
    const double columnWidth = kPlotWidth / kLegendColumns;
    // An entry's index is its rank and therefore its colour slot. Index 11 stands for all the
    // rest: of 14 components, 11 are listed and the last entry reads "3 others" with their
    // handlings summed.
    for (size_t entry = 0; entry < entries; ++entry) {
        const double x = kPlotLeft + static_cast<double>(entry % kLegendColumns) * columnWidth;
        const double y = top + kLegendRow * static_cast<double>(entry / kLegendColumns);
        std::string text;
        if (entry < kColours) {
            text = EscapedXml(internal::Utf8Head(ranked[entry].first, 28)) + " (" + Count(ranked[entry].second) + ")";
        } else {
            size_t rest = 0;
            for (size_t other = kColours; other < ranked.size(); ++other)
                rest += ranked[other].second;
            text = Count(ranked.size() - kColours) + " others (" + Count(rest) + ")";
        }
        svg += Rect(x, y, 12, 12, Palette::Colour(entry)) + "/><text x=\"" + Fixed(x + 16) + "\" y=\"" +
               Fixed(y + 10) + "\">" + text + "</text>\n";
    }
    return svg + "</g>\n";
}

} // namespace

std::string FormatTraceSvg(const TraceCollection& trace)
{
    const std::vector<TraceHandling> handlings = PairHandlings(trace);
    int64_t begin = std::numeric_limits<int64_t>::max(), end = std::numeric_limits<int64_t>::min();
    for (const TraceHandling& handling : handlings) {
        begin = std::min(begin, handling.start->timeNs);
        end = std::max(end, handling.endNs);
    }
    // Without handlings the limits above would still be in place, and subtracting them would
    // overflow. A span of 1000 ns gives the empty picture an axis.
    if (handlings.empty())
        begin = 0, end = 1000;
    const TimeAxis axis(begin, end);
    const Palette palette(handlings);
    // One lane per thread, even without handlings, so that a lane's index is also its thread's
    // index. The lanes point into handlings, which must stay unchanged while they are in use.
    std::vector<std::vector<const TraceHandling*>> lanes(trace.threads.size());
    for (const TraceHandling& handling : handlings)
        lanes[handling.lane].push_back(&handling);

    const double lanesTop = kTitleHeight + kAxisHeight;
    const double lanesBottom = lanesTop + (kLane + kLaneGap) * static_cast<double>(lanes.size());
    const size_t legendEntries = std::min(palette.Ranked().size(), kColours + 1);
    const double legendTop = lanesBottom + 10;
    // The division rounds up to whole legend rows. Two threads put lanesBottom at 94 + 72 = 166
    // and the legend at 176; five components take two rows, so the height is 176 + 36 + 12 = 224.
    // Legend lays out its entries by the same counts, so the two must change together.
    const double height =
        legendTop + kLegendRow * static_cast<double>((legendEntries + kLegendColumns - 1) / kLegendColumns) + 12;
    bool anyDensity = false;
    for (const auto& lane : lanes)
        anyDensity = anyDensity || lane.size() > kMostBarsInALane;

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      Fixed(kWidth, 0) + "\" height=\"" + Fixed(height, 0) + "\" viewBox=\"0 0 " + Fixed(kWidth, 0) +
                      " " + Fixed(height, 0) + "\" font-family=\"sans-serif\" font-size=\"11\">\n" +
                      Rect(0, 0, kWidth, height, "white") + "/>\n";
    svg += "<text x=\"12\" y=\"22\" font-size=\"15\" font-weight=\"bold\">Message handling by thread</text>\n";
    svg += "<text x=\"12\" y=\"40\" fill=\"#444\">" + Count(handlings.size()) + " handlings on " +
           Count(trace.threads.size()) + (trace.threads.size() == 1 ? " thread" : " threads") + " over " +
           DurationText(static_cast<double>(axis.SpanNs())) + ", from the first handling to the end of the last; " +
           Count(trace.dropped) + " events dropped. Hover a bar for its component, message and time.</text>\n";
    if (anyDensity)
        svg += "<text x=\"12\" y=\"56\" fill=\"#444\">A lane with more handlings than room draws one column per pixel (" +
               DurationText(static_cast<double>(axis.SpanNs()) / kColumns) +
               "): its height is how busy the thread was, its colour the component that took most of it.</text>\n";
    if (handlings.empty())
        svg += "<text x=\"" + Fixed(kPlotLeft) + "\" y=\"" + Fixed(lanesTop + 20) +
               "\" fill=\"#444\">No handling was recorded.</text>\n";
    svg += axis.Svg(lanesTop, lanesBottom - kLaneGap);
    for (size_t lane = 0; lane < lanes.size(); ++lane) {
        const double top = lanesTop + (kLane + kLaneGap) * static_cast<double>(lane);
        const std::string label = trace.threads[lane].Label();
        // The background is partly transparent because the grid is already painted beneath it and
        // has to show through.
        svg += "<g class=\"lane\">\n" + Rect(kPlotLeft, top, kPlotWidth, kLane, "#f4f4f4") + " fill-opacity=\"0.6\"/>\n";
        svg += "<text class=\"lane-label\" x=\"" + Fixed(kLabelWidth) + "\" y=\"" + Fixed(top + 19) +
               "\" text-anchor=\"end\">" +
               EscapedXml(internal::Utf8Head(label, 30)) + "<title>" + EscapedXml(label) + ", " +
               Count(lanes[lane].size()) + " handlings</title></text>\n";
        if (lanes[lane].empty())
            svg += "<text x=\"" + Fixed(kPlotLeft + 6) + "\" y=\"" + Fixed(top + 19) +
                   "\" fill=\"#888\">no handling on this thread</text>\n";
        // Decided for each lane by itself: 321 handlings are still drawn as bars, 322 as columns,
        // and both kinds can stand in one picture.
        svg += lanes[lane].size() > kMostBarsInALane ? Density(lanes[lane], top, axis, palette)
                                                     : Bars(lanes[lane], top, axis, palette);
        svg += "</g>\n";
    }
    svg += Legend(palette, legendTop);
    svg += "</svg>\n";
    return svg;
}

} // namespace lorvat
