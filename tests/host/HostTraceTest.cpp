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

// Reads a trace as a stream of parser events rather than as a document: a
// whole benchmark run is a million events, whose document takes minutes to
// build under the sanitizers. The parse still refuses any file that is not
// JSON. Looks at the fields of each event of traceEvents (and the name in
// its args) and at otherData's dropped_events.
class TraceReader : public nlohmann::json_sax<json> {
public:
    TraceFigures figures;

    bool null() override { return Value("null"); }
    bool boolean(bool value) override { return Value(value ? "true" : "false"); }
    bool number_integer(number_integer_t value) override { return Value(std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override { return Value(std::to_string(value)); }
    bool number_float(number_float_t value, const string_t&) override { return Value(std::to_string(value)); }
    bool string(string_t& value) override { return Value(value); }
    bool binary(binary_t&) override { return false; }
    bool key(string_t& key) override
    {
        m_Key = key;
        return true;
    }
    bool start_object(std::size_t) override
    {
        ++m_Depth;
        if (m_Depth == 2 && m_Key == "args")
            m_InArgs = true;
        if (m_Depth == 1 && m_InEvents)
            m_Event.clear();
        return true;
    }
    bool end_object() override
    {
        if (m_Depth == 1 && m_InEvents)
            Take();
        if (m_Depth == 2)
            m_InArgs = false;
        --m_Depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        m_InEvents = m_Depth == 0 && m_Key == "traceEvents";
        return true;
    }
    bool end_array() override
    {
        m_InEvents = false;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override
    {
        m_Error = error.what();
        return false;
    }
    const std::string& Error() const { return m_Error; }

    void Finish()
    {
        for (const auto& [id, open] : m_Flows)
            figures.unfinishedFlows += open != 0;
    }

private:
    // Depths count the objects inside the document's own: an event is at 1.
    bool Value(const std::string& value)
    {
        if (m_Depth == 1 && m_InEvents)
            m_Event[m_Key] = value;
        else if (m_Depth == 2 && m_InEvents && m_InArgs && m_Key == "name")
            m_Event["args.name"] = value;
        else if (m_Depth == 1 && m_Key == "dropped_events")
            figures.dropped = std::stoull(value);
        return true;
    }
    void Take()
    {
        const std::string& phase = m_Event["ph"];
        if (phase == "X" && m_Event["cat"] == "handle")
            ++figures.handlings;
        else if (phase == "s")
            ++m_Flows[m_Event["id"]], ++figures.flowStarts;
        else if (phase == "f")
            --m_Flows[m_Event["id"]];
        else if (phase == "M" && m_Event["name"] == "thread_name")
            figures.threadNames.insert(m_Event["args.name"]);
    }

    int m_Depth = -1; // the document's own object is depth 0
    bool m_InEvents = false;
    bool m_InArgs = false;
    std::string m_Key;
    std::map<std::string, std::string> m_Event;
    std::map<std::string, int> m_Flows;
    std::string m_Error;
};

// The figures of the trace file at path; fails the test when it is not JSON.
TraceFigures ReadTrace(const std::string& path)
{
    TraceReader reader;
    std::ifstream file(path, std::ios::binary);
    const bool parsed = json::sax_parse(file, &reader);
    EXPECT_TRUE(parsed) << path << ": " << reader.Error();
    reader.Finish();
    return reader.figures;
}

// The benchmark used to keep the last 1.7 ms of its 75 ms: 95 % of its
// events dropped, and the terminal said nothing of it.
TEST(HostTrace, BenchmarkTraceKeepsTheWholeRunWithNamedThreadsAndFinishedFlows)
{
    TempFolder folder;
    const Finished run = RunHost(folder, "", "--benchmark --trace run.json --trace-svg run.svg");
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(run.output.find("dropped"), std::string::npos) << run.output;
    const TraceFigures figures = ReadTrace(folder.Path() + "/run.json");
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
    const TraceFigures figures = ReadTrace(folder.Path() + "/run.json");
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
    EXPECT_GT(ReadTrace(folder.Path() + "/run.json").handlings, 0u);
    const XmlDocument svg(ReadFile(folder.Path() + "/run.svg"));
    EXPECT_TRUE(svg.Parsed()) << svg.Error();
}
#endif

} // namespace
} // namespace norv::host
