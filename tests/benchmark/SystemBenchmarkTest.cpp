// SPDX-License-Identifier: MIT
// Whole runs of the system benchmark on the test's thread, with a class
// registry of the test's own and plug-in classes that record what reaches
// them. No scheduler exists, so whatever a section queues stays queued.
#include "FrameworkFixture.h"
#include "TempFolder.h"
#include "norv/benchmark/BenchmarkFiles.h"
#include "norv/benchmark/BenchmarkReceiver.h"
#include "norv/benchmark/BenchmarkSettings.h"
#include "norv/benchmark/SystemBenchmark.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/platform/WaitCursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lorvat {
namespace {

using norv::platform::test::TempFolder;
using test::PrivateClassRegistryFixture;
namespace fs = std::filesystem;

const std::vector<std::string> kSections = {
    "Create ClassFactory",
    "Create TestMessage with delete",
    "Create TestMessage",
    "Create CEcho",
    "DispatchMessage",
    "Dispatch + Receive Message with 1 missed handlers",
    "Dispatch + Receive Message with 3 missed handlers",
    "Dispatch + Receive Message with 5 missed handlers",
    "Dispatch + Receive Message with 10 missed handlers",
    "Dispatch + Receive Message with 50 missed handlers",
    "Shout with 1 missed listeners",
    "Shout with 5 missed listeners",
    "Shout with 10 missed listeners",
    "Shout with 50 missed listeners",
    "Shout with 100 missed listeners",
    "Shout with 200 missed listeners",
};

// Stands in for the plug-in's "CDummyReceiver": accepts anything, and keeps
// a list of its instances in creation order.
class RecordingReceiver : public CComponent {
public:
    RecordingReceiver() : CComponent("CDummyReceiver") { s_Instances.push_back(this); }
    ~RecordingReceiver() noexcept override { std::erase(s_Instances, this); }
    static inline std::vector<RecordingReceiver*> s_Instances;
};

class PlainComponent : public CComponent {};

class RefusingEcho : public CComponent {
public:
    RefusingEcho() { throw std::runtime_error("no echo today"); }
};

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Writes a program that records its arguments, one a line, in <program>.args.
std::string ArgumentRecorder(const TempFolder& folder, const std::string& name)
{
    const std::string path = folder.Write(name, "#!/bin/sh\n"
                                                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n"
                                                "mv \"$0.tmp\" \"$0.args\"\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// The recorded arguments once the started program has written them; the
// program runs on its own, so there is nothing to wait on but the file.
std::vector<std::string> RecordedArguments(const std::string& program)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(program + ".args") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(fs::exists(program + ".args")) << program << " did not run";
    return Lines(ReadFile(program + ".args"));
}

using LibraryClassesTest = test::FrameworkFixture;

TEST_F(LibraryClassesTest, TheLibraryRegistersBothComponentsAndTheStartMessage)
{
    struct Published {
        const char* className;
        const char* type;
        bool singleton;
    };
    for (const Published& expected : {Published{"CBenchmarkReceiver", "Component", true},
                                      Published{"CSystemBenchmark", "Unspecified", false},
                                      Published{"BenchmarkNowMessage", "Message", false}}) {
        SCOPED_TRACE(expected.className);
        CObjectFactory* factory = CComponent::GetClassRegistry()->GetFactory(expected.className);
        EXPECT_STREQ(factory->GetObjectType(), expected.type);
        EXPECT_EQ(factory->IsSingleton(), expected.singleton);
        EXPECT_EQ(factory->GetThreadAffinity(), 2);
        EXPECT_EQ(factory->GetVersion(), 1);
        EXPECT_STREQ(factory->GetDescription(), "Unspecified description");
        EXPECT_STREQ(factory->GetUsageNotes(), "No usage notes provided");
    }
    CComponent* benchmark = CComponent::CreateComponentExternal("CSystemBenchmark");
    ASSERT_NE(dynamic_cast<CSystemBenchmark*>(benchmark), nullptr);
    EXPECT_EQ(benchmark->GetName(), "CSystemBenchmark");
    benchmark->ReleaseObject();
}

class SystemBenchmarkTest : public PrivateClassRegistryFixture {
protected:
    void SetUp() override
    {
        PrivateClassRegistryFixture::SetUp();
        BenchmarkSettings::SetLogFolder(m_Folder.Path());
        BenchmarkSettings::SetSysInfoProgram("");
        BenchmarkSettings::SetEditorProgram("");
        Register<CSystemBenchmark>("CSystemBenchmark", "Unspecified", false);
        Register<CBenchmarkReceiver>("CBenchmarkReceiver", "Component", true);
        Register<BenchmarkNowMessage>("BenchmarkNowMessage", "Message", false);
    }
    void TearDown() override
    {
        for (CSystemBenchmark* benchmark : m_Benchmarks)
            benchmark->ReleaseObject();
        m_Factories.clear();
        BenchmarkSettings::ClearHostSettings();
        PrivateClassRegistryFixture::TearDown();
    }

    template <class T>
    void Register(const char* className, const char* type, bool singleton)
    {
        m_Factories.push_back(std::make_unique<ObjectFactoryClass<T>>(className, type, singleton, 2, 1, "", ""));
    }
    // What a plug-in module would supply. "TestMessage" is left out: the
    // benchmark's own factories make it creatable.
    void RegisterPlugInClasses()
    {
        Register<RecordingReceiver>("CDummyReceiver", "Component", false);
        Register<PlainComponent>("CEcho", "Component", false);
        Register<Test3Message>("Test3Message", "Message", false);
    }

    CSystemBenchmark* NewBenchmark(int32_t iterations)
    {
        auto* benchmark = dynamic_cast<CSystemBenchmark*>(m_Classes->CreateObject("CSystemBenchmark", nullptr));
        benchmark->SetIterations(iterations);
        m_Benchmarks.push_back(benchmark);
        return benchmark;
    }
    // Starts a run as the benchmark page does, through the queue.
    BenchmarkRun Run(CSystemBenchmark* benchmark)
    {
        benchmark->EnqueueMessage(CComponent::CreateMessage("BenchmarkNowMessage"));
        benchmark->HandleNextMessage();
        return benchmark->GetLastRun();
    }
    void ReleaseBenchmarks()
    {
        for (CSystemBenchmark* benchmark : m_Benchmarks)
            benchmark->ReleaseObject();
        m_Benchmarks.clear();
    }

    static std::vector<std::string> Names(const BenchmarkRun& run)
    {
        std::vector<std::string> names;
        for (const BenchmarkSection& section : run.sections)
            names.push_back(section.name);
        return names;
    }
    size_t FactoriesOfType(const std::string& type)
    {
        std::list<std::string> names;
        m_Classes->GetFactories(type, names);
        return names.size();
    }
    CBenchmarkReceiver* Receiver() { return dynamic_cast<CBenchmarkReceiver*>(m_Registry->FindObject("CBenchmarkReceiver")); }

    TempFolder m_Folder;
    std::vector<std::unique_ptr<CObjectFactory>> m_Factories;
    std::vector<CSystemBenchmark*> m_Benchmarks;
};

TEST_F(SystemBenchmarkTest, TimesEverySectionInOrderAndLeavesItsFactoriesRegistered)
{
    RegisterPlugInClasses();
    const size_t before = FactoriesOfType("Unspecified");
    EXPECT_FALSE(m_Classes->FactoryExists("TestMessage"));

    const BenchmarkRun run = Run(NewBenchmark(CSystemBenchmark::kDefaultIterations));

    EXPECT_EQ(Names(run), kSections);
    for (const BenchmarkSection& section : run.sections) {
        SCOPED_TRACE(section.name);
        EXPECT_EQ(section.iterations, 10000);
        EXPECT_EQ(section.line, FormatSectionLine(section.name, 10000, section.totalMs));
        EXPECT_GT(section.elapsedNs, 0u);
    }
    EXPECT_EQ(run.resolutionText, "1 millisecond timer resolution");
    EXPECT_EQ(run.buildLabel, "Release");
    EXPECT_EQ(FactoriesOfType("Unspecified"), before + 10000);
    CMessage* made = CComponent::CreateMessage("TestMessage");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetType(), "Unspecified");
    made->ReleaseObject();
    // Every class was there: the closing message is the only one shown.
    EXPECT_EQ(m_Output.Boxes(), std::vector<std::string>{run.closingText});
}

TEST_F(SystemBenchmarkTest, LogsEveryLineBesideItsNanosecondsWithATableAndAChartNextToIt)
{
    RegisterPlugInClasses();
    CSystemBenchmark* benchmark = NewBenchmark(20);
    const BenchmarkRun run = Run(benchmark);

    ASSERT_FALSE(run.logFileName.empty());
    EXPECT_EQ(benchmark->GetLogFileName(), run.logFileName);
    EXPECT_EQ(fs::path(run.logFileName).parent_path(), fs::path(m_Folder.Path()));
    std::string expected = FormatLogHeader(run);
    for (const BenchmarkSection& section : run.sections)
        expected += FormatLogLine(section);
    EXPECT_EQ(ReadFile(run.logFileName), expected);
    EXPECT_NE(expected.find("\nProcessor: "), std::string::npos);
    EXPECT_NE(expected.find("\nBuild: "), std::string::npos);

    EXPECT_EQ(fs::path(run.csvFileName).replace_extension(".log"), fs::path(run.logFileName));
    EXPECT_EQ(ReadFile(run.csvFileName), FormatCsvHeader() + FormatCsvRows(run));
    EXPECT_EQ(fs::path(run.svgFileName).replace_extension(".log"), fs::path(run.logFileName));
    EXPECT_EQ(ReadFile(run.svgFileName), FormatSvgChart(run));
}

TEST_F(SystemBenchmarkTest, ClosingTextNamesTheLogAndTheSupportAddress)
{
    RegisterPlugInClasses();
    const BenchmarkRun withoutAddress = Run(NewBenchmark(5));
    EXPECT_EQ(withoutAddress.closingText,
              "The System Benchmark has benchmarked your Norv system in : " + withoutAddress.logFileName +
                  "\n\nPlease send this file and a copy of your system information summary (from winmsd.exe) "
                  "to .\n\nObtain the system survey from the System Information program that will now run : "
                  "\"System Summary\" Folder -> \"Action\" Menu -> \"Save as Text\" File Item\n\n");

    // A new benchmark, and with it a new singleton receiver.
    ReleaseBenchmarks();
    BenchmarkSettings::SetSupportAddress("bench@example.org");
    const BenchmarkRun withAddress = Run(NewBenchmark(5));
    EXPECT_EQ(withAddress.closingText, CSystemBenchmark::ClosingText(withAddress.logFileName, "bench@example.org"));
    EXPECT_NE(withAddress.closingText.find("to bench@example.org.\n\n"), std::string::npos);
    EXPECT_EQ(m_Output.Boxes(), (std::vector<std::string>{withoutAddress.closingText, withAddress.closingText}));
}

TEST_F(SystemBenchmarkTest, SectionsDeliverToTheirReceiversAndTheBenchmarkReleasesWhatItKept)
{
    RegisterPlugInClasses();
    const int n = 100;
    Run(NewBenchmark(n));

    ASSERT_EQ(RecordingReceiver::s_Instances.size(), 3u);
    RecordingReceiver* dispatched = RecordingReceiver::s_Instances[0];
    RecordingReceiver* shoutSource = RecordingReceiver::s_Instances[1];
    RecordingReceiver* shoutListener = RecordingReceiver::s_Instances[2];
    EXPECT_EQ(dispatched->QueuedMessageCount(), static_cast<size_t>(n));
    // The pair on the first receiver never matches a shout of the benchmark.
    EXPECT_EQ(shoutSource->QueuedMessageCount(), 0u);
    EXPECT_EQ(shoutListener->QueuedMessageCount(), static_cast<size_t>(6 * n));

    CBenchmarkReceiver* receiver = Receiver();
    ASSERT_NE(receiver, nullptr);
    EXPECT_EQ(receiver->QueuedMessageCount(), 0u);
    EXPECT_EQ(receiver->GetHandledCount(), static_cast<uint64_t>(5 * n));
    EXPECT_EQ(receiver->GetMissedTypeTests(), static_cast<uint64_t>((1 + 3 + 5 + 10 + 50) * n));

    // Registered 200 times, kept once.
    m_Engine->PrintListeners(shoutSource);
    EXPECT_EQ(m_Output.Boxes().back(), "Listeners for : CDummyReceiver\n -->CDummyReceiver\n");

    ReleaseBenchmarks();
    EXPECT_EQ(FiledNames(), std::vector<std::string>{});
}

TEST_F(SystemBenchmarkTest, ASecondRunCannotCreateTheSingletonReceiverAndHandlesNothing)
{
    RegisterPlugInClasses();
    CSystemBenchmark* benchmark = NewBenchmark(50);
    Run(benchmark);
    const size_t boxesAfterFirst = m_Output.Boxes().size();

    const BenchmarkRun second = Run(benchmark);

    EXPECT_EQ(Names(second), kSections);
    EXPECT_EQ(Receiver()->GetHandledCount(), 250u);
    const std::vector<std::string> boxes = m_Output.Boxes();
    ASSERT_EQ(boxes.size(), boxesAfterFirst + 2);
    EXPECT_EQ(boxes[boxesAfterFirst].rfind("Exception -- CreateObject : ", 0), 0u);
    EXPECT_NE(boxes[boxesAfterFirst].find("Cannot create a singleton twice"), std::string::npos);
    EXPECT_EQ(boxes.back(), second.closingText);
}

TEST_F(SystemBenchmarkTest, MissingPlugInClassesLeaveEachSectionRunningWithoutThem)
{
    const int n = 3;
    const BenchmarkRun run = Run(NewBenchmark(n));

    EXPECT_EQ(Names(run), kSections);
    // One report per failed creation: Test3Message and CEcho n times each,
    // CDummyReceiver once in the dispatch section and twice in the shouts.
    const std::vector<std::string> boxes = m_Output.Boxes();
    ASSERT_EQ(boxes.size(), static_cast<size_t>(2 * n + 3 + 1));
    auto reports = [&](const std::string& className) {
        return std::count_if(boxes.begin(), boxes.end(), [&](const std::string& box) {
            return box.rfind("Exception -- CreateObject : ", 0) == 0 &&
                   box.find("Invalid Factory in CreateObject : " + className) != std::string::npos;
        });
    };
    EXPECT_EQ(reports("Test3Message"), n);
    EXPECT_EQ(reports("CEcho"), n);
    EXPECT_EQ(reports("CDummyReceiver"), 3);
    EXPECT_EQ(boxes.back(), run.closingText);
    // The receiver and TestMessage are the library's own, so that group ran.
    EXPECT_EQ(Receiver()->GetHandledCount(), static_cast<uint64_t>(5 * n));

    ReleaseBenchmarks();
    EXPECT_EQ(FiledNames(), std::vector<std::string>{});
}

TEST_F(SystemBenchmarkTest, AnErrorEndsTheRunEarlyWithoutLeavingTheHandler)
{
    Register<RecordingReceiver>("CDummyReceiver", "Component", false);
    Register<RefusingEcho>("CEcho", "Component", false);
    Register<Test3Message>("Test3Message", "Message", false);
    std::string cursor;
    auto previous = norv::platform::SetWaitCursorHandler([&](bool busy) { cursor += busy ? "busy," : "idle,"; });

    CSystemBenchmark* benchmark = NewBenchmark(4);
    BenchmarkRun run;
    EXPECT_NO_THROW(run = Run(benchmark));
    norv::platform::SetWaitCursorHandler(previous);

    EXPECT_EQ(Names(run), std::vector<std::string>(kSections.begin(), kSections.begin() + 3));
    EXPECT_EQ(cursor, "busy,idle,");
    EXPECT_NE(m_Output.Debug().find("The system benchmark stopped early : no echo today"), std::string::npos);
    EXPECT_TRUE(m_Output.Boxes().empty());
}

TEST_F(SystemBenchmarkTest, ShowsTheClosingMessageWhileBusyAndAnswersOtherMessagesAsAComponent)
{
    RegisterPlugInClasses();
    std::string trace;
    auto previousCursor =
        norv::platform::SetWaitCursorHandler([&](bool busy) { trace += busy ? "busy," : "idle,"; });
    auto previousBox = norv::platform::SetMessageBoxHandler([&](const char*, const char*, unsigned) {
        trace += "box,";
        return norv::platform::IDOK;
    });
    CSystemBenchmark* benchmark = NewBenchmark(2);
    Run(benchmark);
    norv::platform::SetMessageBoxHandler(previousBox);
    norv::platform::SetWaitCursorHandler(previousCursor);
    EXPECT_EQ(trace, "busy,box,idle,");

    auto* other = CComponent::CreateMessage("Test3Message");
    auto* event = new EventMessage();
    event->HoldObject();
    event->HoldObject();
    benchmark->EnqueueMessage(other);
    benchmark->EnqueueMessage(event);
    benchmark->HandleNextMessage();
    benchmark->HandleNextMessage();
    event->Wait();
    event->ReleaseObject();
    // No second run: it would have shown its closing message.
    EXPECT_TRUE(m_Output.Boxes().empty());
}

TEST_F(SystemBenchmarkTest, StartsBothProgramsWithoutAShellAndHandsTheEditorTheLogAsOneArgument)
{
    RegisterPlugInClasses();
    const std::string sysInfo = ArgumentRecorder(m_Folder, "sysinfo");
    const std::string editor = ArgumentRecorder(m_Folder, "editor");
    BenchmarkSettings::SetLogFolder(m_Folder.Path() + "/results with  spaces; $(and) *");
    BenchmarkSettings::SetSysInfoProgram(sysInfo);
    BenchmarkSettings::SetEditorProgram("\"" + editor + "\" --new-window");

    const BenchmarkRun run = Run(NewBenchmark(2));

    ASSERT_TRUE(fs::exists(run.logFileName));
    EXPECT_EQ(RecordedArguments(sysInfo), std::vector<std::string>{});
    EXPECT_EQ(RecordedArguments(editor), (std::vector<std::string>{"--new-window", run.logFileName}));
}

TEST_F(SystemBenchmarkTest, WithoutALogTheClosingTextNamesNoFileAndTheEditorStartsWithoutOne)
{
    RegisterPlugInClasses();
    const std::string editor = ArgumentRecorder(m_Folder, "editor");
    BenchmarkSettings::SetLogFolder(m_Folder.Write("not-a-folder") + "/logs");
    BenchmarkSettings::SetSysInfoProgram("norv-test-no-such-program");
    BenchmarkSettings::SetEditorProgram(editor);

    const BenchmarkRun run = Run(NewBenchmark(2));

    EXPECT_EQ(run.logFileName, "");
    EXPECT_EQ(run.csvFileName, "");
    EXPECT_EQ(run.svgFileName, "");
    EXPECT_EQ(run.sections.size(), kSections.size());
    EXPECT_EQ(run.closingText, CSystemBenchmark::ClosingText("", ""));
    EXPECT_NE(m_Output.Debug().find("cannot use the log folder"), std::string::npos);
    EXPECT_EQ(RecordedArguments(editor), std::vector<std::string>{});
}

} // namespace
} // namespace lorvat
