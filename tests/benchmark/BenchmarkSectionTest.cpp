// SPDX-License-Identifier: MIT
// The section arithmetic and the texts of the result files, without a clock.
#include "norv/benchmark/BenchmarkFiles.h"
#include "norv/benchmark/BenchmarkJob.h"
#include "norv/benchmark/BenchmarkSection.h"
#include "norv/benchmark/SystemSummary.h"
#include "norv/platform/Machine.h"

#include "XmlDocument.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace lorvat {
namespace {

// Checks the benchmark's arithmetic and the texts built from it by comparing them with literal
// figures and strings. MakeBenchmarkSection turns two millisecond readings into a total and an
// average and takes the nanoseconds as a figure of its own, while MakeUnmeasuredSection takes a
// reason instead. RunOf gathers such sections into a BenchmarkRun, from which the log, CSV and SVG
// texts are formatted. The chart tests either search the SVG as plain text or parse it and query
// it by path.
struct SectionCase {
    const char* name;
    int32_t iterations;
    uint32_t startMs;
    uint32_t endMs;
    uint32_t totalMs;
    uint32_t averageUs;
};

// GoogleTest finds this function through the namespace of its argument, so it must stay beside
// SectionCase; without it a failing case would be printed as raw bytes.
void PrintTo(const SectionCase& c, std::ostream* out)
{
    *out << c.name;
}

class SectionLine : public ::testing::TestWithParam<SectionCase> {};

TEST_P(SectionLine, ReportsTotalAndAverageInWrappingUnsigned32BitArithmetic)
{
    const SectionCase& c = GetParam();
    // The last argument is the nanosecond figure; zero will do here because the total, the average
    // and the line come from the two millisecond readings.
    const BenchmarkSection section = MakeBenchmarkSection(c.name, c.iterations, c.startMs, c.endMs, 0);
    EXPECT_EQ(section.totalMs, c.totalMs);
    EXPECT_EQ(section.averageUs, c.averageUs);
    // The line is rebuilt from the table's figures, so the text cannot drift from the numeric
    // fields.
    EXPECT_EQ(section.line, std::string(c.name) + " -- " + std::to_string(c.iterations) + " iterations -- Total : " +
                                std::to_string(c.totalMs) + " milliseconds -- Average " +
                                std::to_string(c.averageUs) + " microsecs\n");
}

// An equal start and end give 0, and the wrapped case gives 512 * 1000 / 10000 = 51.2, cut to 51.
INSTANTIATE_TEST_SUITE_P(Cases, SectionLine, ::testing::Values(
    // 1234 * 1000 / 10000 = 123.4, truncated.
    SectionCase{"Create CEcho", 10000, 5000, 6234, 1234, 123},
    SectionCase{"DispatchMessage", 10000, 7, 7, 0, 0},
    // The clock wrapped during the section: 0x100 - 0xffffff00 = 0x200.
    SectionCase{"Shout with 1 missed listeners", 10000, 0xffffff00u, 0x100u, 512, 51},
    // 4294968 * 1000 wraps to 704 before the division.
    SectionCase{"Create ClassFactory", 1, 0, 4294968u, 4294968u, 704},
    // No iterations name no average; nothing divides by zero.
    SectionCase{"Create TestMessage", 0, 0, 10, 10, 0}),
    [](const ::testing::TestParamInfo<SectionCase>& info) {
        // GoogleTest takes letters, digits and underscores in a case name, so blanks are dropped:
        // "Create CEcho" becomes CreateCEcho. The names must still differ from each other
        // afterwards.
        std::string name;
        for (const char* letter = info.param.name; *letter; ++letter)
            if (std::isalnum(static_cast<unsigned char>(*letter)))
                name += *letter;
        return name;
    });

// The parameterised cases run as Cases/SectionLine, so this plain suite can share the name without
// using the fixture class.
TEST(SectionLine, TheExampleLineReadsExactly)
{
    EXPECT_EQ(FormatSectionLine("Create CEcho", 10000, 1234),
              "Create CEcho -- 10000 iterations -- Total : 1234 milliseconds -- Average 123 microsecs\n");
}

TEST(SectionLine, IsCutAtTheBufferOf1024Characters)
{
    // 1023 characters remain because the last of the 1024 holds the terminator. The name alone
    // fills the buffer, so the figures and the closing newline are lost.
    const std::string line = FormatSectionLine(std::string(2000, 'x'), 1, 1);
    EXPECT_EQ(line, std::string(1023, 'x'));
    EXPECT_EQ(MakeUnmeasuredSection(std::string(2000, 'x'), 1, "no CEcho").line, std::string(1023, 'x'));
}

TEST(SectionLine, ASectionNotMeasuredSaysWhyInPlaceOfItsFigures)
{
    // The name and iteration count are kept while the figures read zero, so code that must tell
    // this from a very fast section has to look at the measured flag.
    const BenchmarkSection section = MakeUnmeasuredSection("DispatchMessage", 10000, "no CDummyReceiver");
    EXPECT_FALSE(section.measured);
    EXPECT_EQ(section.line, "DispatchMessage -- 10000 iterations -- not measured (no CDummyReceiver)\n");
    EXPECT_EQ(section.totalMs, 0u);
    EXPECT_EQ(section.averageUs, 0u);
    EXPECT_EQ(section.NsPerOperation(), 0.0);
    EXPECT_TRUE(MakeBenchmarkSection("DispatchMessage", 10000, 0, 1, 1).measured);
}

// -- result files ------------------------------------------------------------------

BenchmarkRun RunOf(std::initializer_list<BenchmarkSection> sections)
{
    // The finished flag is left as it is, so a run made here counts as stopped early until a test
    // sets the flag.
    BenchmarkRun run;
    run.startedAt = "2024-05-06 07:08:09";
    run.resolutionText = "1 millisecond timer resolution";
    run.buildLabel = "Release";
    run.systemSummary = "Processor: Test CPU\nBuild: Release\n";
    run.sections = sections;
    return run;
}

TEST(ResultFiles, TheLogLineCarriesNanosecondsBesideTheReportLineAsFormatted)
{
    // 1234000 ns over 10000 operations is 123.4 ns, although the millisecond clock saw just 1 ms:
    // the two figures are independent.
    const BenchmarkSection section = MakeBenchmarkSection("DispatchMessage", 10000, 0, 1, 1234000);
    EXPECT_DOUBLE_EQ(section.NsPerOperation(), 123.4);
    // The nanoseconds are right-aligned in 12 columns, here seven blanks and five characters,
    // before the separator.
    EXPECT_EQ(FormatLogLine(section), "       123.4 | " + section.line);

    const std::string header = FormatLogHeader(RunOf({section}));
    // Searching backwards from position 0 can match nowhere but at the start, so this is a prefix
    // test.
    EXPECT_EQ(header.rfind("==== Norv system benchmark, 2024-05-06 07:08:09 ====\n", 0), 0u);
    EXPECT_NE(header.find("\n1 millisecond timer resolution\nProcessor: Test CPU\nBuild: Release\n"),
              std::string::npos)
        << "one build line, the summary's";
    EXPECT_EQ(header.find("Build label"), std::string::npos);
    // The column heading has to end the header, since the section lines follow it directly in the
    // log.
    EXPECT_EQ(header.substr(header.size() - FormatLogHeading().size()), FormatLogHeading());
    EXPECT_EQ(FormatLogHeading(), "       ns/op | report line (milliseconds clock)\n");
    EXPECT_EQ(FormatLogHeading().find('|'), FormatLogLine(section).find('|')) << "the heading stands over its columns";
}

TEST(ResultFiles, TheSummaryGivesTheProcessorsOfTheMachineAndThoseTheProcessMayUse)
{
    // The expected counts come from the same machine description, so the test holds on a computer
    // with another number of processors.
    const norv::platform::MachineDescription machine = norv::platform::DescribeMachine();
    EXPECT_NE(DescribeSystem().find("\nLogical processors: " + std::to_string(machine.logicalProcessors) +
                                    ", of which this process may use " + std::to_string(machine.usableProcessors) +
                                    "\n"),
              std::string::npos)
        << DescribeSystem();
}

TEST(ResultFiles, ASectionNotMeasuredHasABlankNanosecondColumnInTheLog)
{
    // Twelve blanks stand where the figure would be, so the bar stays in line with the measured
    // rows.
    EXPECT_EQ(FormatLogLine(MakeUnmeasuredSection("Create CEcho", 5, "5 creations of CEcho failed")),
              "             | Create CEcho -- 5 iterations -- not measured (5 creations of CEcho failed)\n");
}

TEST(ResultFiles, CsvRowsQuoteWhatNeedsQuotingAndLeaveTheFiguresOfASectionNotMeasuredEmpty)
{
    // Plain took 2 ms for 4 iterations, which is 500 µs each by the millisecond clock, while its
    // 1000 ns give 250.0 ns each.
    const BenchmarkRun run = RunOf({MakeBenchmarkSection("Plain", 4, 0, 2, 1000),
                                    MakeBenchmarkSection("Odd, \"quoted\"", 2, 0, 0, 0),
                                    MakeUnmeasuredSection("Shout", 3, "no CDummyReceiver, no TestMessage")});
    EXPECT_EQ(FormatCsvHeader(), "run,section,iterations,total_ms,average_us,ns_per_op,status\n");
    // A field with a comma or a quote is wrapped in quotes and its inner quotes are doubled. The
    // unmeasured row keeps its three figure columns, but empty, so the status stays in the seventh
    // column.
    EXPECT_EQ(FormatCsvRows(run),
              "2024-05-06 07:08:09,Plain,4,2,500,250.0,measured\n"
              "2024-05-06 07:08:09,\"Odd, \"\"quoted\"\"\",2,0,0,0.0,measured\n"
              "2024-05-06 07:08:09,Shout,3,,,,\"not measured (no CDummyReceiver, no TestMessage)\"\n");
}

size_t Count(const std::string& text, const std::string& piece)
{
    // The search resumes one character after a hit, so overlapping matches count too.
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

TEST(ResultFiles, TheChartHasOneBarPerMeasuredSectionAndEscapesItsTexts)
{
    // Its 90000000 ns over 10 iterations would be 9 ms each and would carry the axis to 10 ms, so
    // a missing 10 ms label shows that the section was left out of the scaling.
    BenchmarkSection unmeasured = MakeBenchmarkSection("Missing", 10, 0, 9, 90000000);
    unmeasured.measured = false;
    unmeasured.notMeasuredBecause = "no <CEcho>";
    // Fast comes to 400 / 10 = 40.0 ns and Slow to 50000 / 10 = 5.00 µs.
    const BenchmarkRun run = RunOf({MakeBenchmarkSection("Fast <&>", 10, 0, 0, 400),
                                    MakeBenchmarkSection("Slow", 10, 0, 1, 50000),
                                    MakeBenchmarkSection("Empty", 0, 0, 0, 0), unmeasured});
    const std::string svg = FormatSvgChart(run);
    // A section not measured neither gets a bar nor stretches the axis.
    EXPECT_NE(svg.find(">not measured (no &lt;CEcho&gt;)<"), std::string::npos);
    EXPECT_EQ(svg.find(">10 ms<"), std::string::npos);
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    // Two bars for four sections: Empty is marked as measured, but with no iterations it has no
    // time per operation and gets the words "no data" instead.
    EXPECT_EQ(Count(svg, "<rect class=\"bar\""), 2u);
    EXPECT_NE(svg.find(">Fast &lt;&amp;&gt;<"), std::string::npos);
    EXPECT_EQ(svg.find("Fast <"), std::string::npos);
    EXPECT_NE(svg.find(">40.0 ns<"), std::string::npos);
    EXPECT_NE(svg.find(">5.00 µs<"), std::string::npos);
    EXPECT_NE(svg.find(">no data<"), std::string::npos);
    EXPECT_NE(svg.find(">1 µs<"), std::string::npos);
}

// Read as a reader would: an axis with its decades and its title that says
// it is logarithmic, the dashed microsecond line explained, the families as
// groups each in one colour, and what was measured in the subtitle.
TEST(ResultFiles, TheChartGroupsTheFamiliesOnALabelledLogarithmicAxis)
{
    // Per operation these are 472.4, 1175.2, 235.4, 1394.4 and 316.9 ns, so the axis runs from the
    // decade below the smallest, 100 ns, to the one above the largest, 10 µs.
    BenchmarkRun run = RunOf({MakeBenchmarkSection("Create ClassFactory", 10000, 0, 4, 4724000),
                              MakeBenchmarkSection("Create CEcho", 10000, 0, 12, 11752000),
                              MakeBenchmarkSection("DispatchMessage", 10000, 0, 2, 2354000),
                              MakeBenchmarkSection("Dispatch + Receive Message with 50 missed handlers", 10000, 0, 14,
                                                   13944000),
                              MakeBenchmarkSection("Shout with 1 missed listeners", 10000, 0, 3, 3169000)});
    run.systemSummary = "Norv: 1.0.0 (commit 17abd3366e)\nProcessor: Test CPU\nBuild: Release\n";
    const test::XmlDocument svg(FormatSvgChart(run));
    ASSERT_TRUE(svg.Parsed()) << svg.Error();

    // Tick labels carry no class attribute, which keeps the axis title out of this list.
    const auto decades = svg.Texts("//s:g[@class='value-axis']/s:text[not(@class)]");
    EXPECT_EQ(decades, (std::vector<std::string>{"100 ns", "1 µs", "10 µs"}));
    const auto axisTitle = svg.Texts("//s:g[@class='value-axis']/s:text[@class='axis-title']");
    ASSERT_EQ(axisTitle.size(), 1u);
    EXPECT_NE(axisTitle[0].find("logarithmic"), std::string::npos);
    EXPECT_EQ(svg.Count("//s:line[@stroke-dasharray]"), 2u); // the line, and its sample in the legend
    EXPECT_EQ(svg.Count("//s:text[starts-with(., '1 µs: ')]"), 1u);

    EXPECT_EQ(svg.Texts("//s:text[@class='group']"), (std::vector<std::string>{"create", "dispatch", "shout"}));
    // The bars come in section order: two create, two dispatch, one shout. Equal fills within a
    // family and three distinct fills overall mean one colour for each family.
    const auto fills = svg.Texts("//s:rect[@class='bar']/@fill");
    ASSERT_EQ(fills.size(), 5u);
    EXPECT_EQ(fills[0], fills[1]);
    EXPECT_EQ(fills[2], fills[3]);
    EXPECT_EQ(std::set<std::string>(fills.begin(), fills.end()).size(), 3u);
    for (const std::string family : {"create", "dispatch", "shout"}) {
        // A legend swatch is recognised as the rectangle whose next text sibling is the family's
        // name.
        const auto swatch = svg.Texts("//s:rect[following-sibling::s:text[1] = '" + family + "']/@fill");
        const auto heading = svg.Texts("//s:text[@class='group' and . = '" + family + "']/@fill");
        ASSERT_EQ(swatch.size(), 1u) << family;
        EXPECT_EQ(swatch, heading) << family;
    }
    const auto subtitle = svg.Texts("//s:text[@class='subtitle']");
    ASSERT_EQ(subtitle.size(), 1u);
    EXPECT_EQ(subtitle[0], "2024-05-06 07:08:09 · Norv 1.0.0 (commit 17abd3366e) · Test CPU · Release");
}

TEST(ResultFiles, OnlyAFinishedRunWithEverySectionMeasuredIsComplete)
{
    // Both sections are measured, so the finished flag alone decides the first two answers; the
    // section added later then makes a finished run incomplete.
    BenchmarkRun run = RunOf({MakeBenchmarkSection("A", 1, 0, 1, 1), MakeBenchmarkSection("B", 1, 0, 1, 1)});
    EXPECT_EQ(DescribeShortfall(run), "the system benchmark stopped early");
    EXPECT_FALSE(run.IsComplete());
    run.finished = true;
    EXPECT_EQ(DescribeShortfall(run), "");
    EXPECT_TRUE(run.IsComplete());
    run.sections.push_back(MakeUnmeasuredSection("C", 1, "no CEcho"));
    EXPECT_EQ(run.UnmeasuredCount(), 1u);
    EXPECT_EQ(DescribeShortfall(run), "the system benchmark did not measure 1 of 3 sections");
    EXPECT_FALSE(run.IsComplete());
}

} // namespace
} // namespace lorvat
