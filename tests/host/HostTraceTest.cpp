// SPDX-License-Identifier: MIT
// The host's trace of a whole job, run as a user runs it: the files parsed
// with real JSON and XML parsers, the terminal read for what it says.
#include "TempFolder.h"
#include "XmlDocument.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace norv::host {
namespace {

using nlohmann::json;
using lorvat::test::XmlDocument;
using norv::platform::test::TempFolder;

struct Finished {
    int code = -1;
    std::string output; // standard output and error, interleaved
};

// Runs the host with the given environment and arguments (shell words) in
// folder.
Finished RunHost(const TempFolder& folder, const std::string& environment, const std::string& arguments)
{
    const std::string command = "cd '" + folder.Path() + "' && NORV_BENCHMARK_LOG_DIR='" + folder.Path() +
                                "' NORV_SYSINFO_PROGRAM= NORV_EDITOR_PROGRAM= " + environment + " '" NORV_HOST "' " +
                                arguments + " 2>&1";
    Finished finished;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return finished;
    char buffer[4096];
    while (size_t read = fread(buffer, 1, sizeof buffer, pipe))
        finished.output.append(buffer, read);
    finished.code = pclose(pipe);
    return finished;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

struct TraceFigures {
    uint64_t dropped = 0;
    size_t handlings = 0;
    size_t flowStarts = 0;
    size_t unfinishedFlows = 0;
    std::set<std::string> threadNames;
};

TraceFigures Read(const json& trace)
{
    TraceFigures figures;
    figures.dropped = trace["otherData"]["dropped_events"];
    std::map<int64_t, int> flows;
    for (const json& event : trace["traceEvents"]) {
        const std::string phase = event["ph"];
        if (phase == "X" && event["cat"] == "handle")
            ++figures.handlings;
        else if (phase == "s")
            ++flows[event["id"]], ++figures.flowStarts;
        else if (phase == "f")
            --flows[event["id"]];
        else if (phase == "M" && event["name"] == "thread_name")
            figures.threadNames.insert(event["args"]["name"].get<std::string>());
    }
    for (const auto& [id, open] : flows)
        figures.unfinishedFlows += open != 0;
    return figures;
}

// The benchmark used to keep the last 1.7 ms of its 75 ms: 95 % of its
// events dropped, and the terminal said nothing of it.
TEST(HostTrace, BenchmarkTraceKeepsTheWholeRunWithNamedThreadsAndFinishedFlows)
{
    TempFolder folder;
    const Finished run = RunHost(folder, "", "--benchmark --trace run.json --trace-svg run.svg");
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(run.output.find("dropped"), std::string::npos) << run.output;
    json trace;
    ASSERT_NO_THROW(trace = json::parse(ReadFile(folder.Path() + "/run.json")));
    const TraceFigures figures = Read(trace);
    EXPECT_EQ(figures.dropped, 0u);
    // 10,000 dispatches, 50,000 dispatches handled at once, 60,000 shouts'
    // second dispatch, each handled once.
    EXPECT_GE(figures.handlings, 120000u);
    EXPECT_GE(figures.flowStarts, 120000u);
    EXPECT_EQ(figures.unfinishedFlows, 0u);
    EXPECT_TRUE(figures.threadNames.contains("default scheduler")) << testing::PrintToString(figures.threadNames);
    for (const std::string& name : figures.threadNames)
        EXPECT_NE(name.rfind("thread ", 0), 0u) << name;

    const XmlDocument svg(ReadFile(folder.Path() + "/run.svg"));
    ASSERT_TRUE(svg.Parsed()) << svg.Error();
    EXPECT_GE(svg.Count("//s:g[@class='time-axis']/s:text"), 4u);
}

TEST(HostTrace, ARingTooSmallForTheJobSaysHowManyEventsItDropped)
{
    TempFolder folder;
    const Finished run = RunHost(folder, "NORV_TRACE_EVENTS=1000", "--benchmark --trace run.json");
    ASSERT_EQ(run.code, 0) << run.output;
    json trace;
    ASSERT_NO_THROW(trace = json::parse(ReadFile(folder.Path() + "/run.json")));
    const TraceFigures figures = Read(trace);
    EXPECT_GT(figures.dropped, 100000u);
    EXPECT_NE(run.output.find("norvhost: the trace dropped " + std::to_string(figures.dropped) + " of "),
              std::string::npos)
        << run.output;
}

#ifdef NORV_HOST_HAS_BROWSER
// --browser used to start no trace at all.
TEST(HostTrace, BrowserJobWritesItsTrace)
{
    TempFolder folder;
    const Finished run = RunHost(folder, "QT_QPA_PLATFORM=offscreen " NORV_QT_LEAK_OPTIONS,
                                 "--browser --screenshot pictures --trace run.json --trace-svg run.svg");
    ASSERT_EQ(run.code, 0) << run.output;
    json trace;
    ASSERT_NO_THROW(trace = json::parse(ReadFile(folder.Path() + "/run.json")));
    EXPECT_GT(Read(trace).handlings, 0u);
    const XmlDocument svg(ReadFile(folder.Path() + "/run.svg"));
    EXPECT_TRUE(svg.Parsed()) << svg.Error();
}
#endif

} // namespace
} // namespace norv::host
