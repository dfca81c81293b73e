// SPDX-License-Identifier: MIT
// The host's command line: which arguments it refuses, and in what words.
#include "HostOptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace norv::host {
namespace {

struct Refusal {
    std::vector<std::string> arguments;
    std::string error;
};

// "--trace --stats" used to write the trace into a file named "--stats", and
// "--trace X --trace-svg X" wrote the picture over the trace.
TEST(HostOptions, RefusesAnOptionAsAValueAndOneFileForTraceAndPicture)
{
    unsetenv("NORV_TRACE");
    const Refusal cases[] = {
        {{"--benchmark", "--trace", "--stats"}, "--trace needs a file, not the option --stats"},
        {{"--trace-svg", "--trace", "t.json"}, "--trace-svg needs a file, not the option --trace"},
        {{"--plugins", "--benchmark"}, "--plugins needs a folder, not the option --benchmark"},
        {{"--ping", "--count", "3"}, "--ping needs NODE/NAME, not the option --count"},
        {{"--count", "--size", "3"}, "--count needs a number, not the option --size"},
        {{"--trace"}, "--trace needs a file"},
        {{"--trace", "t.json", "--trace-svg", "t.json"},
         "the trace and its picture would overwrite each other in t.json; give --trace-svg another file"},
        {{"--trace", "t.json", "--trace-svg", "./t.json"},
         "the trace and its picture would overwrite each other in ./t.json; give --trace-svg another file"},
    };
    for (const Refusal& refusal : cases) {
        std::string error;
        EXPECT_FALSE(ParseHostOptions(refusal.arguments, error).has_value()) << refusal.error;
        EXPECT_EQ(error, refusal.error);
    }
}

TEST(HostOptions, TakesTheTraceFromTheEnvironmentAndChecksItToo)
{
    setenv("NORV_TRACE", "run.json", 1);
    std::string error;
    const auto options = ParseHostOptions({"--benchmark", "--trace-svg", "run.svg"}, error);
    ASSERT_TRUE(options.has_value()) << error;
    EXPECT_EQ(options->diagnostics.tracePath, "run.json");
    EXPECT_FALSE(ParseHostOptions({"--trace-svg", "run.json"}, error).has_value());
    EXPECT_EQ(error, "the trace and its picture would overwrite each other in run.json; give --trace-svg another file");
    unsetenv("NORV_TRACE");
}

TEST(HostOptions, AcceptsValuesThatOnlyLookOdd)
{
    std::string error;
    const auto options =
        ParseHostOptions({"--benchmark", "--trace", "-", "--trace-svg", "./--stats", "--stats"}, error);
    ASSERT_TRUE(options.has_value()) << error;
    EXPECT_EQ(options->diagnostics.tracePath, "-");
    EXPECT_EQ(options->diagnostics.traceSvgPath, "./--stats");
    EXPECT_TRUE(options->diagnostics.stats);
}

} // namespace
} // namespace norv::host
