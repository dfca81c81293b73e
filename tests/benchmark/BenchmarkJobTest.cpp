// SPDX-License-Identifier: MIT
// The host's benchmark job on a whole framework with the sample module: the
// run goes through the queue of a benchmark on the default scheduler's
// thread. A process starts the framework once, so this is a program of its own.
#include "FrameworkFixture.h"
#include "TempFolder.h"
#include "norv/benchmark/BenchmarkFiles.h"
#include "norv/benchmark/BenchmarkJob.h"
#include "norv/benchmark/BenchmarkSettings.h"
#include "norv/errors/Exceptions.h"
#include "norv/platform/WaitCursor.h"
#include "norv/app/NorvSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

namespace lorvat {
namespace {

using norv::platform::test::TempFolder;

TEST(BenchmarkJob, RunsOnTheDefaultSchedulerReportsEverySectionAndLeavesNothingBehind)
{
    test::CapturedOutput output;
    TempFolder folder;
    BenchmarkSettings::SetLogFolder(folder.Path());
    BenchmarkSettings::SetSysInfoProgram("norv-test-no-such-program");
    BenchmarkSettings::SetEditorProgram("norv-test-no-such-program");
    std::mutex lock;
    std::thread::id runner;
    auto previous = norv::platform::SetWaitCursorHandler([&](bool busy) {
        if (busy) {
            std::lock_guard guard(lock);
            runner = std::this_thread::get_id();
        }
    });

    auto* system = new NorvSystem(NORV_TEST_PLUGIN_DIR);
    const std::optional<BenchmarkRun> run = RunSystemBenchmark(300);
    const bool leftovers = [] {
        for (const char* name : {"CSystemBenchmark", "CBenchmarkReceiver", "CDummyReceiver", "TestMessage"}) {
            try {
                CComponent::FindObject(name);
                return true;
            } catch (ObjectNotFound&) {
            }
        }
        return false;
    }();
    system->StopAllThreads();
    delete system;
    norv::platform::SetWaitCursorHandler(previous);
    BenchmarkSettings::ClearHostSettings();

    ASSERT_TRUE(run.has_value());
    {
        std::lock_guard guard(lock);
        EXPECT_NE(runner, std::thread::id());
        EXPECT_NE(runner, std::this_thread::get_id());
    }
    ASSERT_EQ(run->sections.size(), 16u);
    for (const BenchmarkSection& section : run->sections)
        EXPECT_EQ(section.iterations, 300) << section.name;
    // The sample module supplies every class: no creation failed.
    EXPECT_EQ(output.Boxes(), std::vector<std::string>{run->closingText});
    EXPECT_FALSE(leftovers);

    const std::string report = FormatRunReport(*run);
    for (const BenchmarkSection& section : run->sections)
        EXPECT_NE(report.find(FormatLogLine(section)), std::string::npos) << section.name;
    for (const std::string& file : {run->logFileName, run->csvFileName, run->svgFileName}) {
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
        EXPECT_NE(report.find(file + "\n"), std::string::npos) << file;
    }
}

} // namespace
} // namespace lorvat
