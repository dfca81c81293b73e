// SPDX-License-Identifier: MIT
// The host's benchmark job on a whole framework with the sample module: the
// run goes through the queue of a benchmark on the default scheduler's
// thread. A process starts the framework once, so this is a program of its
// own, and its tests share the one framework.
#include "FrameworkFixture.h"
#include "TempFolder.h"
#include "norv/app/NorvSystem.h"
#include "norv/benchmark/BenchmarkFiles.h"
#include "norv/benchmark/BenchmarkJob.h"
#include "norv/benchmark/BenchmarkSettings.h"
#include "norv/components/ClassRegistry.h"
#include "norv/errors/Exceptions.h"
#include "norv/messaging/Message.h"
#include "norv/platform/WaitCursor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

namespace lorvat {
namespace {

using norv::platform::test::TempFolder;

class Framework : public ::testing::Environment {
public:
    void SetUp() override { m_System = new NorvSystem(NORV_TEST_PLUGIN_DIR); }
    void TearDown() override
    {
        m_System->StopAllThreads();
        delete m_System;
    }

private:
    NorvSystem* m_System = nullptr;
};

[[maybe_unused]] ::testing::Environment* const kFramework = ::testing::AddGlobalTestEnvironment(new Framework);

class BenchmarkJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        BenchmarkSettings::SetLogFolder(m_Folder.Path());
        BenchmarkSettings::SetSysInfoProgram("norv-test-no-such-program");
        BenchmarkSettings::SetEditorProgram("norv-test-no-such-program");
    }
    void TearDown() override { BenchmarkSettings::ClearHostSettings(); }

    test::CapturedOutput m_Output;
    TempFolder m_Folder;
};

bool Leftovers()
{
    for (const char* name : {"CSystemBenchmark", "CBenchmarkReceiver", "CDummyReceiver", "TestMessage"}) {
        try {
            CComponent::FindObject(name);
            return true;
        } catch (ObjectNotFound&) {
        }
    }
    return false;
}

TEST_F(BenchmarkJob, RunsOnTheDefaultSchedulerReportsEverySectionAndLeavesNothingBehind)
{
    std::mutex lock;
    std::thread::id runner;
    auto previous = norv::platform::SetWaitCursorHandler([&](bool busy) {
        if (busy) {
            std::lock_guard guard(lock);
            runner = std::this_thread::get_id();
        }
    });

    const std::optional<BenchmarkRun> run = RunSystemBenchmark(300);
    const bool leftovers = Leftovers();
    norv::platform::SetWaitCursorHandler(previous);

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
    EXPECT_TRUE(run->IsComplete());
    EXPECT_EQ(m_Output.Boxes(), std::vector<std::string>{run->closingText});
    EXPECT_FALSE(leftovers);

    const std::string report = FormatRunReport(*run);
    EXPECT_EQ(report.rfind(FormatLogHeading(), 0), 0u) << "the columns are named first";
    for (const BenchmarkSection& section : run->sections)
        EXPECT_NE(report.find(FormatLogLine(section)), std::string::npos) << section.name;
    for (const std::string& file : {run->logFileName, run->csvFileName, run->svgFileName}) {
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
        EXPECT_NE(report.find(file + "\n"), std::string::npos) << file;
    }
}

// Two confirmed clicks on the page's button: two start messages queued at one
// benchmark, which runs twice on its scheduler while the singleton receiver
// of the first run lives on.
TEST_F(BenchmarkJob, ABenchmarkStartedTwiceMeasuresEverySectionBothTimes)
{
    CClassRegistry* classes = CComponent::GetClassRegistry();
    auto* benchmark = dynamic_cast<CSystemBenchmark*>(classes->CreateObject("CSystemBenchmark", nullptr));
    ASSERT_NE(benchmark, nullptr);
    benchmark->SetIterations(200);
    for (int click = 0; click < 2; ++click)
        benchmark->EnqueueMessage(dynamic_cast<CMessage*>(classes->CreateObject("BenchmarkNowMessage", nullptr)));
    CSystemBenchmark::WaitUntilHandled(*benchmark);
    const BenchmarkRun second = benchmark->GetLastRun();
    benchmark->WaitForDeliveries();
    benchmark->ReleaseObject();

    EXPECT_EQ(second.sections.size(), 16u);
    EXPECT_TRUE(second.IsComplete()) << DescribeShortfall(second);
    const std::vector<std::string> boxes = m_Output.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const std::string& box : boxes)
        EXPECT_EQ(box.rfind("The System Benchmark has benchmarked your Norv system in : ", 0), 0u) << box;
    EXPECT_FALSE(Leftovers());
}

} // namespace
} // namespace lorvat
