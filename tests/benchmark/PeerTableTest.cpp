// SPDX-License-Identifier: MIT
// The side-by-side suite's chart (bench/peer), read back as a reader would.
#include "PeerTable.h"
#include "XmlDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace peerbench {
namespace {

using lorvat::test::XmlDocument;

const ChartHeading kHeading{"Norv against CAF 0.17", "2026-12-25 03:35:34",
                            "15 hardware threads. Many pairs: Norv's pool and CAF's scheduler, 15 workers each; "
                            "other rows: Norv's default scheduler (1 worker) and CAF's scheduler with 15 workers, "
                            "unless the row says otherwise"};

std::vector<Row> Rows()
{
    return {{"fan-in from 4 producer threads", Unit::NsPerOperation, 350, 172},
            {"ping-pong on one worker", Unit::NsPerRoundTrip, 324, 747},
            {"14 independent ping-pong pairs at once", Unit::MessagesPerSecond, 52787475, 2254688},
            {"memory per idle component / actor, 100000 held", Unit::BytesPerObject, 731, 847}};
}

double Attribute(const XmlDocument& svg, const std::string& xpath)
{
    const auto values = svg.Texts(xpath);
    return values.empty() ? -1 : std::stod(values.front());
}

// The chart used to cut its one-line title at the right edge, print the run
// stamp raw (20261225-033534), label only 1x, and run its axis to 100x
// whatever the figures, leaving a third of it empty.
TEST(PeerChart, TitleAndNotesFitTheStampReadsAndTheAxisSpansTheFigures)
{
    const XmlDocument svg(FormatSvg(Rows(), kHeading));
    ASSERT_TRUE(svg.Parsed()) << svg.Error();
    const double width = Attribute(svg, "/s:svg/@width");
    EXPECT_EQ(svg.Texts("//s:text[@class='title']"), (std::vector<std::string>{"Norv against CAF 0.17"}));
    const auto notes = svg.Texts("//s:text[@class='note']");
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ(notes.front().rfind("2026-12-25 03:35:34. 15 hardware threads.", 0), 0u) << notes.front();
    for (const std::string& line : notes)
        EXPECT_LE(10 + 7.0 * static_cast<double>(line.size()), width) << line; // 7 px a character, generously

    const auto ticks = svg.Texts("//s:g[@class='ratio-axis']/s:text[not(@class)]");
    EXPECT_EQ(ticks, (std::vector<std::string>{"0.2x", "0.5x", "1x", "2x", "5x", "10x", "20x", "50x"}));
    EXPECT_EQ(svg.Count("//s:g[@class='ratio-axis']/s:text[@class='axis-title']"), 1u);
    // The longest bar (23.4x) ends in the last interval of the axis.
    const double last = Attribute(svg, "//s:g[@class='ratio-axis']/s:line[last()]/@x1");
    const double before = Attribute(svg, "//s:g[@class='ratio-axis']/s:line[last()-1]/@x1");
    const auto widths = svg.Texts("//s:rect[@class='bar']/@width");
    ASSERT_EQ(widths.size(), 4u);
    EXPECT_EQ(svg.Count("//s:g[@class='whisker']"), 0u);
    const double end = Attribute(svg, "//s:rect[@class='bar'][3]/@x") + std::stod(widths[2]);
    EXPECT_GT(end, before);
    EXPECT_LE(end, last);
}

TEST(PeerChart, SeveralRunsDrawEachRowsMinMaxAsAWhisker)
{
    std::vector<Row> rows = Rows();
    rows[0].aheadLow = 0.45, rows[0].aheadHigh = 0.58;
    rows[1].aheadLow = 2.1, rows[1].aheadHigh = 2.6;
    const XmlDocument svg(FormatSvg(rows, kHeading));
    ASSERT_TRUE(svg.Parsed()) << svg.Error();
    ASSERT_EQ(svg.Count("//s:g[@class='whisker']"), 2u);
    // Each whisker spans its row's low and high on the axis, around its bar.
    for (int row = 1; row <= 2; ++row) {
        const std::string whisker = "(//s:g[@class='whisker'])[" + std::to_string(row) + "]/s:line[1]";
        const double low = Attribute(svg, whisker + "/@x1"), high = Attribute(svg, whisker + "/@x2");
        const std::string bar = "//s:rect[@class='bar'][" + std::to_string(row) + "]";
        const double barEnd = row == 1 ? Attribute(svg, bar + "/@x")
                                       : Attribute(svg, bar + "/@x") + Attribute(svg, bar + "/@width");
        EXPECT_LT(low, barEnd);
        EXPECT_GT(high, barEnd);
    }
    EXPECT_EQ(svg.Count("//s:text[contains(., '0.45-0.58')]"), 1u);
}

TEST(PeerChart, ASavedTableReadsBackAsItsRows)
{
    const std::vector<Row> rows = ParseCsv(FormatCsv(Rows()) + "not,a,row\n");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].operation, "memory per idle component / actor, 100000 held");
    EXPECT_EQ(rows[3].unit, Unit::BytesPerObject);
    EXPECT_DOUBLE_EQ(rows[2].norv, 52787475);
    EXPECT_NEAR(TimesAhead(rows[1]), 747.0 / 324.0, 1e-3);
}

// Each row's figure is the median of the runs' ratios, not the ratio of the
// medians, and its spread is the runs' lowest and highest ratio; a row one
// run lacks takes the others' figures.
TEST(PeerRuns, SeveralRunsGiveEachRowItsMedianRatioAndMinMax)
{
    const std::vector<std::vector<Row>> runs = {
        {{"enqueue only", Unit::NsPerOperation, 10, 20}, {"pairs", Unit::MessagesPerSecond, 300, 100}},
        {{"enqueue only", Unit::NsPerOperation, 40, 20}, {"pairs", Unit::MessagesPerSecond, 100, 100}},
        {{"enqueue only", Unit::NsPerOperation, 20, 30}},
        {{"enqueue only", Unit::NsPerOperation, 10, 10}, {"pairs", Unit::MessagesPerSecond, 200, 50}}};
    const std::vector<Row> rows = CombineRuns(runs);
    ASSERT_EQ(rows.size(), 2u);
    // Ratios 2, 0.5, 1.5 and 1: the median is 1.25; the medians' ratio would be 1.33.
    EXPECT_DOUBLE_EQ(TimesAhead(rows[0]), 1.25);
    EXPECT_DOUBLE_EQ(rows[0].aheadLow, 0.5);
    EXPECT_DOUBLE_EQ(rows[0].aheadHigh, 2);
    EXPECT_DOUBLE_EQ(rows[0].norv, 15);
    EXPECT_DOUBLE_EQ(rows[0].peer, 20);
    // A rate: ratios 3, 1 and 4 over the three runs that have the row.
    EXPECT_DOUBLE_EQ(TimesAhead(rows[1]), 3);
    EXPECT_DOUBLE_EQ(rows[1].aheadLow, 1);
    EXPECT_DOUBLE_EQ(rows[1].aheadHigh, 4);

    const std::string table = FormatTable(rows, "heading");
    EXPECT_NE(table.find("1.25x  0.50-2.00"), std::string::npos) << table;
    const std::vector<Row> saved = ParseCsv(FormatCsv(rows));
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_DOUBLE_EQ(TimesAhead(saved[0]), 1.25);
    EXPECT_DOUBLE_EQ(saved[1].aheadHigh, 4);
    // One run is its own table, with no spread.
    EXPECT_EQ(CombineRuns({runs[0]}).front().aheadMedian, 0);
}

} // namespace
} // namespace peerbench
