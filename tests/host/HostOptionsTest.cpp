// SPDX-License-Identifier: MIT
// The host's command line: which arguments it refuses, and in what words.
#include "HostOptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace norv::host {
namespace {

// One command line, without the program name, and the exact message it must be refused with.
struct Refusal {
    std::vector<std::string> arguments;
    std::string error;
};

// "--trace --stats" used to write the trace into a file named "--stats", and
// "--trace X --trace-svg X" wrote the picture over the trace.
TEST(HostOptions, RefusesAnOptionAsAValueAndOneFileForTraceAndPicture)
{
    // The parser also takes a trace path from this variable, so a value set in the calling shell
    // could change which error a case meets.
    unsetenv("NORV_TRACE");
    // In the first case --stats stands where the file name belongs, so the message names both
    // options; a lone --trace has nothing after it and gets the shorter text. The last case shows
    // that paths are not compared as plain text: t.json and ./t.json count as one file, and the
    // message quotes the picture's path as it was typed.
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
        // A fresh string for each case, so a message left by an earlier one cannot satisfy the
        // comparison.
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
    // Stops the test here on failure, because dereferencing an empty optional below would be
    // undefined behavior.
    ASSERT_TRUE(options.has_value()) << error;
    EXPECT_EQ(options->diagnostics.tracePath, "run.json");
    // No --trace is given, so the clash can only be found by checking the picture against the path
    // from the environment.
    EXPECT_FALSE(ParseHostOptions({"--trace-svg", "run.json"}, error).has_value());
    EXPECT_EQ(error, "the trace and its picture would overwrite each other in run.json; give --trace-svg another file");
    // The environment belongs to the whole process, so the variable would otherwise reach tests
    // that run later.
    unsetenv("NORV_TRACE");
}

TEST(HostOptions, AcceptsValuesThatOnlyLookOdd)
{
    std::string error;
    // A single "-" does not count as an option, and the "./" prefix lets a file be called --stats.
    // The last --stats is still read as the switch.
    const auto options =
        ParseHostOptions({"--benchmark", "--trace", "-", "--trace-svg", "./--stats", "--stats"}, error);
    ASSERT_TRUE(options.has_value()) << error;
    EXPECT_EQ(options->diagnostics.tracePath, "-");
    EXPECT_EQ(options->diagnostics.traceSvgPath, "./--stats");
    EXPECT_TRUE(options->diagnostics.stats);
}

// "--opt=value" is the same option as "--opt value"; after "=" the value is
// taken as given, even one that starts with "--".
TEST(HostOptions, TakesAValueAfterAnEqualsSignAsWellAsAfterASpace)
{
    unsetenv("NORV_TRACE");
    std::string error;
    // The split is at the first equals sign: --trace-svg=a=b.svg yields a=b.svg. The value
    // --odd.json is accepted here, although as a separate word its leading dashes would make it
    // look like an option. A size of 0 is valid, while --count must be at least 1.
    const auto options = ParseHostOptions({"--ping=n1/CEcho", "--count=5", "--size=0", "--timeout=9",
                                           "--plugins=mods", "--node=me", "--nats=nats://h:1",
                                           "--trace=--odd.json", "--trace-svg=a=b.svg"},
                                          error);
    ASSERT_TRUE(options.has_value()) << error;
    EXPECT_EQ(options->job, HostJob::Ping);
    EXPECT_EQ(options->pingTarget, "n1/CEcho");
    EXPECT_EQ(options->count, 5);
    EXPECT_EQ(options->size, 0);
    EXPECT_EQ(options->timeoutMs, 9);
    EXPECT_EQ(options->pluginFolder, "mods");
    EXPECT_EQ(options->node, "me");
    EXPECT_EQ(options->natsUrl, "nats://h:1");
    EXPECT_EQ(options->diagnostics.tracePath, "--odd.json");
    EXPECT_EQ(options->diagnostics.traceSvgPath, "a=b.svg");

    // An empty value after the equals sign counts as a missing one, and switches refuse any value,
    // even "yes". An unknown option is quoted whole, including its value.
    const Refusal cases[] = {
        {{"--plugins="}, "--plugins needs a folder"},
        {{"--count=x"}, "--count needs a number of at least 1"},
        {{"--stats=1"}, "--stats takes no value"},
        {{"--benchmark=yes"}, "--benchmark takes no value"},
        {{"--no-such=1"}, "unknown option --no-such=1"},
    };
    // The error string is shared by all cases here, so each refusal must replace the previous
    // text, not append to it.
    for (const Refusal& refusal : cases) {
        EXPECT_FALSE(ParseHostOptions(refusal.arguments, error).has_value()) << refusal.error;
        EXPECT_EQ(error, refusal.error);
    }
}

TEST(HostOptions, VersionIsAJobOfItsOwnAndTheHelpIsGrouped)
{
    std::string error;
    const auto options = ParseHostOptions({"--version"}, error);
    ASSERT_TRUE(options.has_value()) << error;
    EXPECT_EQ(options->job, HostJob::Version);
    EXPECT_FALSE(options->verbose);
    const auto verbose = ParseHostOptions({"--verbose"}, error);
    ASSERT_TRUE(verbose.has_value()) << error;
    EXPECT_TRUE(verbose->verbose);
    const std::string usage = HostUsage();
    // The leading line break ties a heading to the start of a line. "Jobs" and "Beyond one
    // machine" have no closing line break, which leaves the rest of those lines free to change.
    for (const char* heading : {"\nModules:\n", "\nJobs", "\nRecording the job:\n", "\nBeyond one machine",
                                "\nThis text and the version:\n", "--version", "--opt=VALUE"})
        EXPECT_NE(usage.find(heading), std::string::npos) << heading << " in\n" << usage;
}

} // namespace
} // namespace norv::host
