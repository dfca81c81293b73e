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
#include "norv/object/HoldPtr.h"
#include "norv/platform/WaitCursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lorvat {
namespace {

using norv::platform::test::TempFolder;
using test::PrivateClassRegistryFixture;
namespace fs = std::filesystem;

// Drives CSystemBenchmark through its message queue on the calling thread and compares the run's
// record with its files, message boxes and debug text. The fixture registers the library's classes
// and points the log at a temporary folder; a test adds the plug-in classes it wants, makes a
// benchmark with NewBenchmark and calls Run, which returns when the run is over. A benchmark holds
// on to the objects it used until it is released, so ReleaseBenchmarks has to come before a check
// that nothing is left filed. The list gives the sections in the order of a whole run, and some
// tests rely on positions in it.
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
    // Appending here makes an index in the list equal the creation order, which lets a test tell
    // the dispatch receiver from the two used for shouting. The destructor takes the entry out
    // again, so the list holds living objects.
    RecordingReceiver() : CComponent("CDummyReceiver") { s_Instances.push_back(this); }
    ~RecordingReceiver() noexcept override { std::erase(s_Instances, this); }
    static inline std::vector<RecordingReceiver*> s_Instances;
};

class PlainComponent : public CComponent {};

// Throws a standard exception rather than a framework error. The benchmark counts a framework
// error and goes on, but this one ends the run.
class RefusingEcho : public CComponent {
public:
    RefusingEcho() { throw std::runtime_error("no echo today"); }
};

// A framework error from every other construction: half of a section's
// creations fail.
class FlakyEcho : public CComponent {
public:
    FlakyEcho()
    {
        // The counter rises before the throw, so constructions 0, 2 and 4 succeed while 1, 3 and 5
        // fail: six attempts give three failures.
        if (s_Made++ % 2)
            throw NotAComponent("the echo is out");
    }
    // Shared by all instances and kept between tests, so a test that depends on which construction
    // fails must set it to 0 first.
    static inline int s_Made = 0;
};

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A final newline adds no empty entry, and an empty text gives an empty list. That is how a
// program started without arguments compares equal to no arguments.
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
    // The arguments go to a temporary name that is then renamed, so whoever waits for the .args
    // file never reads it half written. With no arguments the loop prints nothing, but the
    // redirection still creates the file.
    const std::string path = folder.Write(name, "#!/bin/sh\n"
                                                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n"
                                                "mv \"$0.tmp\" \"$0.args\"\n");
    // The execute permission is what matters: the benchmark starts this path directly.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// The recorded arguments once the started program has written them; the
// program runs on its own, so there is nothing to wait on but the file.
std::vector<std::string> RecordedArguments(const std::string& program)
{
    // The limit of 20 seconds leaves time for a busy machine; a program that never starts fails
    // the expectation below instead of hanging the test.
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
        // The registry is asked for the factory itself, so the published attributes are checked
        // without creating an object, which matters for the singleton.
        CObjectFactory* factory = CComponent::GetClassRegistry()->GetFactory(expected.className);
        EXPECT_STREQ(factory->GetObjectType(), expected.type);
        EXPECT_EQ(factory->IsSingleton(), expected.singleton);
        EXPECT_EQ(factory->GetThreadAffinity(), 2);
        EXPECT_EQ(factory->GetVersion(), 1);
        EXPECT_STREQ(factory->GetDescription(), "Unspecified description");
        EXPECT_STREQ(factory->GetUsageNotes(), "No usage notes provided");
    }
    // No object name is given, so the component goes by its class name. The cast proves that the
    // factory makes the real benchmark and not just some component.
    CComponent* benchmark = CComponent::CreateComponentExternal("CSystemBenchmark");
    ASSERT_NE(dynamic_cast<CSystemBenchmark*>(benchmark), nullptr);
    EXPECT_EQ(benchmark->GetName(), "CSystemBenchmark");
    benchmark->ReleaseObject();
}

// Gives a test a benchmark whose classes, log folder and programs it controls. Teardown runs in
// the reverse order of setup: the benchmarks go first, then the factories, then the host settings
// and last the base fixture with its registry.
class SystemBenchmarkTest : public PrivateClassRegistryFixture {
protected:
    void SetUp() override
    {
        PrivateClassRegistryFixture::SetUp();
        BenchmarkSettings::SetLogFolder(m_Folder.Path());
        // An empty value means that no program is started. Leaving the settings unset would fall
        // back to the environment or, for the editor, to xdg-open, and a test run would open
        // windows.
        BenchmarkSettings::SetSysInfoProgram("");
        BenchmarkSettings::SetEditorProgram("");
        Register<CSystemBenchmark>("CSystemBenchmark", "Unspecified", false);
        Register<CBenchmarkReceiver>("CBenchmarkReceiver", "Component", true);
        Register<BenchmarkNowMessage>("BenchmarkNowMessage", "Message", false);
    }
    void TearDown() override
    {
        // Just the benchmarks still listed are released, so a test that releases one itself must
        // also take it off the list.
        for (CSystemBenchmark* benchmark : m_Benchmarks)
            benchmark->ReleaseObject();
        m_Factories.clear();
        BenchmarkSettings::ClearHostSettings();
        PrivateClassRegistryFixture::TearDown();
    }

    // Constructing the factory registers the class, so the factory must stay alive as long as the
    // class is needed; m_Factories keeps it until TearDown.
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
        // The section named "Create TestMessage" makes objects of this class, so that section goes
        // unmeasured without it.
        Register<Test3Message>("Test3Message", "Message", false);
    }

    CSystemBenchmark* NewBenchmark(int32_t iterations)
    {
        // The list takes over the hold that comes with creation, and callers use the returned
        // pointer without releasing it.
        auto* benchmark = dynamic_cast<CSystemBenchmark*>(m_Classes->CreateObject("CSystemBenchmark", nullptr));
        benchmark->SetIterations(iterations);
        m_Benchmarks.push_back(benchmark);
        return benchmark;
    }
    // Starts a run as the benchmark page does, through the queue.
    BenchmarkRun Run(CSystemBenchmark* benchmark)
    {
        // No scheduler would ever pick the message up, so the test handles it itself and the whole
        // run takes place inside HandleNextMessage. The record is returned by value, so a later
        // run of the same benchmark leaves it as it was.
        benchmark->EnqueueMessage(CComponent::CreateMessage("BenchmarkNowMessage"));
        benchmark->HandleNextMessage();
        return benchmark->GetLastRun();
    }
    void ReleaseBenchmarks()
    {
        for (CSystemBenchmark* benchmark : m_Benchmarks)
            benchmark->ReleaseObject();
        // Without this TearDown would release the same benchmarks a second time.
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
    // Owns the factories and thereby decides how long their classes stay registered.
    std::vector<std::unique_ptr<CObjectFactory>> m_Factories;
    // Each entry stands for one hold still to be given back.
    std::vector<CSystemBenchmark*> m_Benchmarks;
};

TEST_F(SystemBenchmarkTest, TimesEverySectionInOrderAndLeavesItsFactoriesRegistered)
{
    RegisterPlugInClasses();
    // Counted before the run because CSystemBenchmark is itself registered with this type, so the
    // count does not start at zero.
    const size_t before = FactoriesOfType("Unspecified");
    EXPECT_FALSE(m_Classes->FactoryExists("TestMessage"));

    const BenchmarkRun run = Run(NewBenchmark(CSystemBenchmark::kDefaultIterations));

    EXPECT_EQ(Names(run), kSections);
    for (const BenchmarkSection& section : run.sections) {
        SCOPED_TRACE(section.name);
        EXPECT_EQ(section.iterations, 10000);
        // Formatting the line again from the recorded total shows that text and figure belong
        // together, whatever time the section took.
        EXPECT_EQ(section.line, FormatSectionLine(section.name, 10000, section.totalMs));
        // The nanosecond figure must be above zero even where the millisecond total is 0.
        EXPECT_GT(section.elapsedNs, 0u);
    }
    EXPECT_TRUE(run.IsComplete());
    EXPECT_TRUE(run.creationFailures.empty());
    EXPECT_EQ(run.resolutionText, "1 millisecond timer resolution");
    EXPECT_EQ(run.buildLabel, "Release");
    // The first section makes one factory per iteration and keeps it, hence exactly 10000 more.
    EXPECT_EQ(FactoriesOfType("Unspecified"), before + 10000);
    CMessage* made = CComponent::CreateMessage("TestMessage");
    ASSERT_NE(made, nullptr);
    // The type tells which factory answered: the fixture registers messages as "Message", while
    // the benchmark's own factories say "Unspecified".
    EXPECT_EQ(made->GetType(), "Unspecified");
    made->ReleaseObject();
    // Every class was there: the closing message is the only one shown.
    EXPECT_EQ(m_Output.Boxes(), std::vector<std::string>{run.closingText});
    // Its own factories are meant to share one name; a real duplicate is
    // still told.
    EXPECT_EQ(m_Output.Debug().find("is already registered"), std::string::npos) << m_Output.Debug();
    {
        // Registration happens in the constructor, so the complaint must already be in the debug
        // text while the duplicate is alive.
        const ObjectFactoryClass<CMessage> duplicate("TestMessage", "Unspecified", false, 2, 1, "d", "u");
        EXPECT_NE(m_Output.Debug().find("Class \"TestMessage\" of "), std::string::npos) << m_Output.Debug();
    }
}

TEST_F(SystemBenchmarkTest, LogsEveryLineBesideItsNanosecondsWithATableAndAChartNextToIt)
{
    RegisterPlugInClasses();
    CSystemBenchmark* benchmark = NewBenchmark(20);
    const BenchmarkRun run = Run(benchmark);

    ASSERT_FALSE(run.logFileName.empty());
    EXPECT_EQ(benchmark->GetLogFileName(), run.logFileName);
    EXPECT_EQ(fs::path(run.logFileName).parent_path(), fs::path(m_Folder.Path()));
    // With every class present there are no failure lines, so the header and the section lines
    // make up the whole file; comparing for equality also catches anything extra.
    std::string expected = FormatLogHeader(run);
    for (const BenchmarkSection& section : run.sections)
        expected += FormatLogLine(section);
    EXPECT_EQ(ReadFile(run.logFileName), expected);
    EXPECT_NE(expected.find("\nProcessor: "), std::string::npos);
    EXPECT_NE(expected.find("\nBuild: "), std::string::npos);

    // Swapping the extension shows that the three files share one folder and one base name, so the
    // results of a run can be found together.
    EXPECT_EQ(fs::path(run.csvFileName).replace_extension(".log"), fs::path(run.logFileName));
    EXPECT_EQ(ReadFile(run.csvFileName), FormatCsvHeader() + FormatCsvRows(run));
    EXPECT_EQ(fs::path(run.svgFileName).replace_extension(".log"), fs::path(run.logFileName));
    EXPECT_EQ(ReadFile(run.svgFileName), FormatSvgChart(run));
}

TEST_F(SystemBenchmarkTest, ClosingTextNamesTheLogAndTheSupportAddress)
{
    RegisterPlugInClasses();
    // No address is set, so the default wording of the setting appears in the text below.
    const BenchmarkRun withoutAddress = Run(NewBenchmark(5));
    EXPECT_EQ(withoutAddress.closingText,
              "The System Benchmark has benchmarked your Norv system in : " + withoutAddress.logFileName +
                  "\n\nPlease send this file and a copy of your system information summary (from winmsd.exe) "
                  "to the maintainers of your Norv installation.\n\nObtain the system survey from the System Information program that will now run : "
                  "\"System Summary\" Folder -> \"Action\" Menu -> \"Save as Text\" File Item\n\n");

    // A new benchmark, and with it a new singleton receiver.
    ReleaseBenchmarks();
    BenchmarkSettings::SetSupportAddress("bench@example.org");
    const BenchmarkRun withAddress = Run(NewBenchmark(5));
    // The expected text comes from the same static function, so the separate search for the
    // address is what proves that it replaced the default.
    EXPECT_EQ(withAddress.closingText, CSystemBenchmark::ClosingText(withAddress.logFileName, "bench@example.org"));
    EXPECT_NE(withAddress.closingText.find("to bench@example.org.\n\n"), std::string::npos);
    EXPECT_EQ(m_Output.Boxes(), (std::vector<std::string>{withoutAddress.closingText, withAddress.closingText}));
}

TEST_F(SystemBenchmarkTest, SectionsDeliverToTheirReceiversAndTheBenchmarkReleasesWhatItKept)
{
    RegisterPlugInClasses();
    const int n = 100;
    Run(NewBenchmark(n));

    // One receiver serves the dispatch section, and the shout sections share a source and a
    // listener. The number does not depend on the iterations.
    ASSERT_EQ(RecordingReceiver::s_Instances.size(), 3u);
    RecordingReceiver* dispatched = RecordingReceiver::s_Instances[0];
    RecordingReceiver* shoutSource = RecordingReceiver::s_Instances[1];
    RecordingReceiver* shoutListener = RecordingReceiver::s_Instances[2];
    // Nothing takes messages out of this queue, so it still holds the 100 that the DispatchMessage
    // section put there.
    EXPECT_EQ(dispatched->QueuedMessageCount(), static_cast<size_t>(n));
    // The pair on the first receiver never matches a shout of the benchmark.
    EXPECT_EQ(shoutSource->QueuedMessageCount(), 0u);
    // Six shout sections with 100 shouts each leave 600 messages at the listener.
    EXPECT_EQ(shoutListener->QueuedMessageCount(), static_cast<size_t>(6 * n));

    CBenchmarkReceiver* receiver = Receiver();
    ASSERT_NE(receiver, nullptr);
    // Unlike the receivers above, this one handled its messages during the run, as the measured
    // time covers both dispatch and handling.
    EXPECT_EQ(receiver->QueuedMessageCount(), 0u);
    // Five dispatch-and-receive sections of 100 messages each: 500.
    EXPECT_EQ(receiver->GetHandledCount(), static_cast<uint64_t>(5 * n));
    // Before a message is recognised it fails as many type tests as its section's name says: 1 + 3
    // + 5 + 10 + 50 = 69, times 100 is 6900.
    EXPECT_EQ(receiver->GetMissedTypeTests(), static_cast<uint64_t>((1 + 3 + 5 + 10 + 50) * n));

    // Registered 200 times, kept once.
    m_Engine->PrintListeners(shoutSource);
    // The listing arrives as a message box after the run's closing one, so it is the last; a
    // repeated registration would show as further arrow lines.
    EXPECT_EQ(m_Output.Boxes().back(), "Listeners for : CDummyReceiver\n -->CDummyReceiver\n");

    ReleaseBenchmarks();
    // Holds if the benchmark gave back the receivers it kept, since a filed object would still
    // appear by name.
    EXPECT_EQ(FiledNames(), std::vector<std::string>{});
}

// A second click on the page's button runs the same benchmark again while
// the singleton receiver of the first run lives; a second benchmark may run
// beside the first. Every run uses the living receiver.
TEST_F(SystemBenchmarkTest, LaterRunsUseTheLivingReceiverAndMeasureEverySection)
{
    RegisterPlugInClasses();
    const int n = 50;
    CSystemBenchmark* benchmark = NewBenchmark(n);
    // Kept as a copy, so it can still be checked after the same benchmark has run again.
    const BenchmarkRun first = Run(benchmark);
    CBenchmarkReceiver* receiver = Receiver();
    ASSERT_NE(receiver, nullptr);

    const BenchmarkRun second = Run(benchmark);
    CSystemBenchmark* other = NewBenchmark(n);
    const BenchmarkRun third = Run(other);

    for (const BenchmarkRun* run : {&first, &second, &third}) {
        EXPECT_EQ(Names(*run), kSections);
        EXPECT_TRUE(run->IsComplete()) << run->UnmeasuredCount() << " sections not measured";
        EXPECT_TRUE(run->creationFailures.empty());
    }
    // The same address means that the later runs found the living singleton and did not replace
    // it.
    EXPECT_EQ(Receiver(), receiver);
    // The count goes on across runs and benchmarks: 3 runs * 5 sections * 50 messages = 750.
    EXPECT_EQ(receiver->GetHandledCount(), static_cast<uint64_t>(3 * 5 * n));
    EXPECT_EQ(m_Output.Boxes(), (std::vector<std::string>{first.closingText, second.closingText, third.closingText}));

    // The receiver stays while any benchmark that used it lives.
    m_Benchmarks.erase(m_Benchmarks.begin());
    benchmark->ReleaseObject();
    ASSERT_TRUE(m_Registry->ObjectExists("CBenchmarkReceiver"));
    const BenchmarkRun fourth = Run(other);
    EXPECT_TRUE(fourth.IsComplete());
    // The fourth run adds another 250, making 1000, so the count was not restarted when the first
    // benchmark went away.
    EXPECT_EQ(receiver->GetHandledCount(), static_cast<uint64_t>(4 * 5 * n));
    ReleaseBenchmarks();
    EXPECT_EQ(FiledNames(), std::vector<std::string>{});
}

// Regression: a receiver that no benchmark made was refused as a second
// singleton, and the dispatch-and-handle sections measured nothing. Whoever
// made it, and whatever it is called, the living one is used and held while
// the benchmark uses it.
TEST_F(SystemBenchmarkTest, AReceiverMadeElsewhereIsUsedAndEverySectionMeasured)
{
    RegisterPlugInClasses();
    // The two makers differ in the name under which the receiver is filed; the second shows that
    // looking for the class name among filed objects would not be enough.
    const std::vector<std::pair<const char*, std::function<CComponent*()>>> makers = {
        {"asked for as the singleton", [] { return CComponent::GetSingletonInstance("CBenchmarkReceiver"); }},
        {"made under another name",
         [] { return CComponent::CreateComponentExternal("CBenchmarkReceiver", "ForeignReceiver"); }},
    };
    for (const auto& [how, make] : makers) {
        SCOPED_TRACE(how);
        auto* foreign = dynamic_cast<CBenchmarkReceiver*>(make());
        ASSERT_NE(foreign, nullptr);

        const BenchmarkRun run = Run(NewBenchmark(5));

        EXPECT_TRUE(run.IsComplete()) << run.UnmeasuredCount() << " sections not measured";
        // The first failure is read for the message just when the expectation fails, and then the
        // list is not empty.
        EXPECT_TRUE(run.creationFailures.empty()) << run.creationFailures.front();
        // Five sections of five messages went to the foreign receiver, so it was really used and
        // not merely tolerated.
        EXPECT_EQ(foreign->GetHandledCount(), 5u * 5u);
        EXPECT_EQ(foreign->GetHoldCount(), 2) << "its maker's hold and the benchmark's";
        ReleaseBenchmarks();
        EXPECT_EQ(foreign->GetHoldCount(), 1) << "the benchmark gave its hold back";
        // Gives back the maker's hold, the last one, so the next pass starts without a living
        // receiver.
        foreign->ReleaseObject();
        EXPECT_EQ(FiledNames(), std::vector<std::string>{});
    }
    EXPECT_EQ(m_Output.Boxes().size(), makers.size()) << "only the closing messages";
}

// Without the plug-in classes a run tries each missing class as often as the
// sections say, says once per class how often that failed, and marks every
// section that lacked an object as not measured: in the record, the log, the
// table and the chart.
TEST_F(SystemBenchmarkTest, MissingPlugInClassesAreReportedOncePerClassAndTheirSectionsAreNotMeasured)
{
    const int n = 4;
    const BenchmarkRun run = Run(NewBenchmark(n));

    EXPECT_EQ(Names(run), kSections);
    const std::vector<std::string> boxes = m_Output.Boxes();
    // One box for each of the three missing classes and the closing message.
    ASSERT_EQ(boxes.size(), 4u);
    // CEcho and Test3Message are tried once per iteration, but CDummyReceiver three times whatever
    // the iteration count: once for dispatching and twice for shouting.
    const std::vector<std::pair<std::string, std::string>> reported = {
        {"Test3Message", " (4 times)"}, {"CEcho", " (4 times)"}, {"CDummyReceiver", " (3 times)"}};
    for (size_t i = 0; i < reported.size(); ++i) {
        const auto& [className, count] = reported[i];
        SCOPED_TRACE(className);
        EXPECT_EQ(boxes[i].rfind("Exception -- CreateObject : ", 0), 0u);
        EXPECT_NE(boxes[i].find("Invalid Factory in CreateObject : " + className + "\""), std::string::npos);
        EXPECT_TRUE(boxes[i].ends_with(count)) << boxes[i];
        // Guards against a doubled blank between the message and its count.
        EXPECT_FALSE(boxes[i].ends_with(" " + count)) << boxes[i];
    }
    // Everything before the closing box must match the record, in the same order.
    EXPECT_EQ(std::vector<std::string>(boxes.begin(), boxes.end() - 1), run.creationFailures);
    EXPECT_EQ(boxes.back(), run.closingText);

    // One missing class can cost several sections: without CDummyReceiver the dispatch section and
    // the six shout sections have no object to work on.
    const std::vector<std::pair<std::string, std::string>> unmeasured = {
        {"Create TestMessage", "4 creations of Test3Message failed"},
        {"Create CEcho", "4 creations of CEcho failed"},
        {"DispatchMessage", "no CDummyReceiver"},
        {"Shout with 1 missed listeners", "no CDummyReceiver"},
        {"Shout with 5 missed listeners", "no CDummyReceiver"},
        {"Shout with 10 missed listeners", "no CDummyReceiver"},
        {"Shout with 50 missed listeners", "no CDummyReceiver"},
        {"Shout with 100 missed listeners", "no CDummyReceiver"},
        {"Shout with 200 missed listeners", "no CDummyReceiver"}};
    std::vector<std::pair<std::string, std::string>> found;
    for (const BenchmarkSection& section : run.sections) {
        if (section.measured)
            continue;
        found.emplace_back(section.name, section.notMeasuredBecause);
        EXPECT_EQ(section.line, section.name + " -- 4 iterations -- not measured (" + section.notMeasuredBecause + ")\n");
        EXPECT_EQ(section.totalMs, 0u);
        EXPECT_EQ(section.elapsedNs, 0u);
    }
    EXPECT_EQ(found, unmeasured);
    // Missing classes do not stop a run. It is finished because it reached its end, yet not
    // complete because sections lack figures.
    EXPECT_TRUE(run.finished);
    EXPECT_FALSE(run.IsComplete());
    // The receiver and TestMessage are the library's own, so that group ran.
    EXPECT_EQ(Receiver()->GetHandledCount(), static_cast<uint64_t>(5 * n));

    const std::string log = ReadFile(run.logFileName);
    for (const std::string& failure : run.creationFailures)
        EXPECT_NE(log.find(failure + "\n"), std::string::npos);
    EXPECT_NE(log.find("             | Create CEcho -- 4 iterations -- not measured (4 creations of CEcho failed)\n"),
              std::string::npos);
    EXPECT_EQ(ReadFile(run.csvFileName), FormatCsvHeader() + FormatCsvRows(run));
    // This reason has no comma, so the status stands without quotes.
    EXPECT_NE(ReadFile(run.csvFileName).find(",Create CEcho,4,,,,not measured (4 creations of CEcho failed)\n"),
              std::string::npos);
    EXPECT_NE(ReadFile(run.svgFileName).find(">not measured (no CDummyReceiver)<"), std::string::npos);

    ReleaseBenchmarks();
    EXPECT_EQ(FiledNames(), std::vector<std::string>{});
}

// A class whose creation fails only now and then still leaves its section
// unmeasured, and an object of the wrong kind is released, not kept or lost.
TEST_F(SystemBenchmarkTest, PartlyFailedAndWrongKindCreationsAreCountedAndReleased)
{
    Register<FlakyEcho>("CEcho", "Component", false);
    Register<Test3Message>("Test3Message", "Message", false);
    // A message class under a component's name: creation succeeds, but the object cannot serve as
    // a receiver.
    Register<Test3Message>("CDummyReceiver", "Message", false);
    // Starts the pattern at a success, so that six creations fail exactly three times.
    FlakyEcho::s_Made = 0;

    const BenchmarkRun run = Run(NewBenchmark(6));

    ASSERT_EQ(run.sections.size(), kSections.size());
    // Position 3 is "Create CEcho" and position 4 is "DispatchMessage", as in kSections.
    EXPECT_EQ(run.sections[3].notMeasuredBecause, "3 creations of CEcho failed");
    EXPECT_EQ(run.sections[4].notMeasuredBecause, "no CDummyReceiver");
    ASSERT_EQ(run.creationFailures.size(), 2u);
    EXPECT_NE(run.creationFailures[0].find("the echo is out"), std::string::npos);
    EXPECT_TRUE(run.creationFailures[0].ends_with(" (3 times)")) << run.creationFailures[0];
    // No exception is behind this failure, so the benchmark words it itself; the three attempts
    // are again the dispatch receiver and the shout pair.
    EXPECT_EQ(run.creationFailures[1], "CDummyReceiver is not a component (3 times)");
    ReleaseBenchmarks();
    EXPECT_EQ(FiledNames(), std::vector<std::string>{});
}

TEST_F(SystemBenchmarkTest, AnErrorEndsTheRunEarlyWithoutLeavingTheHandler)
{
    // Test3Message is left out on purpose: its four failures are counted and the run goes on until
    // CEcho throws in the fourth section.
    Register<RecordingReceiver>("CDummyReceiver", "Component", false);
    Register<RefusingEcho>("CEcho", "Component", false);
    std::string cursor;
    auto previous = norv::platform::SetWaitCursorHandler([&](bool busy) { cursor += busy ? "busy," : "idle,"; });

    CSystemBenchmark* benchmark = NewBenchmark(4);
    BenchmarkRun run;
    // The exception must be caught inside the benchmark's handler, and the run recorded so far
    // must still be readable.
    EXPECT_NO_THROW(run = Run(benchmark));
    // Put back before the checks, because the handler refers to a local string and a failed
    // assertion would leave the function early.
    norv::platform::SetWaitCursorHandler(previous);

    // The three sections before "Create CEcho" stay in the record; the one that threw is not
    // listed, not even as unmeasured.
    EXPECT_EQ(Names(run), std::vector<std::string>(kSections.begin(), kSections.begin() + 3));
    EXPECT_FALSE(run.finished);
    // The wait cursor is switched off again although the run ended through an exception.
    EXPECT_EQ(cursor, "busy,idle,");
    EXPECT_NE(m_Output.Debug().find("The system benchmark stopped early : no echo today"), std::string::npos);
    // What failed before the end is still said, once; no closing message.
    const std::vector<std::string> boxes = m_Output.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Invalid Factory in CreateObject : Test3Message"), std::string::npos);
    EXPECT_TRUE(boxes[0].ends_with(" (4 times)")) << boxes[0];
    EXPECT_EQ(run.creationFailures, boxes);
}

TEST_F(SystemBenchmarkTest, ShowsTheClosingMessageWhileBusyAndAnswersOtherMessagesAsAComponent)
{
    RegisterPlugInClasses();
    // Both handlers append to one string, so the result shows their order and not just that they
    // were called.
    std::string trace;
    auto previousCursor =
        norv::platform::SetWaitCursorHandler([&](bool busy) { trace += busy ? "busy," : "idle,"; });
    // This takes the place of the capturing handler during the run, so the closing box is not
    // among m_Output's boxes.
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
    HoldPtr<EventMessage> event(new EventMessage());
    benchmark->EnqueueMessage(other);
    // The extra HoldPtr takes a second hold and hands it over to the queue, while event keeps its
    // own, so the object can still be asked after it has been handled.
    benchmark->EnqueueMessage(HoldPtr(event).Detach());
    benchmark->HandleNextMessage();
    benchmark->HandleNextMessage();
    // A wait of 0 just looks at the state; the message was handled on this thread, so it must
    // already be signalled.
    EXPECT_TRUE(event->WaitFor(0));
    // No second run: it would have shown its closing message.
    EXPECT_TRUE(m_Output.Boxes().empty());
}

TEST_F(SystemBenchmarkTest, StartsBothProgramsWithoutAShellAndHandsTheEditorTheLogAsOneArgument)
{
    RegisterPlugInClasses();
    const std::string sysInfo = ArgumentRecorder(m_Folder, "sysinfo");
    const std::string editor = ArgumentRecorder(m_Folder, "editor");
    // A shell would split this path at the blanks and act on the semicolon, the substitution and
    // the star. The folder does not exist yet, and the run has to create it.
    BenchmarkSettings::SetLogFolder(m_Folder.Path() + "/results with  spaces; $(and) *");
    BenchmarkSettings::SetSysInfoProgram(sysInfo);
    // The quotes mark where the program's path ends, and what follows is passed on as arguments of
    // its own.
    BenchmarkSettings::SetEditorProgram("\"" + editor + "\" --new-window");

    const BenchmarkRun run = Run(NewBenchmark(2));

    ASSERT_TRUE(fs::exists(run.logFileName));
    EXPECT_EQ(RecordedArguments(sysInfo), std::vector<std::string>{});
    // Two recorded lines mean two arguments: the log's path arrived whole, with its double blank.
    EXPECT_EQ(RecordedArguments(editor), (std::vector<std::string>{"--new-window", run.logFileName}));
    const std::string told = m_Output.Debug();
    EXPECT_NE(told.find("The benchmark started the system-information program " + sysInfo + "\n"), std::string::npos)
        << told;
    EXPECT_NE(told.find("The benchmark started the editor " + editor + " with " + run.logFileName + "\n"),
              std::string::npos)
        << told;
}

// The terminal says why nothing was started: none set, or a program that
// could not start, in the system's words.
TEST_F(SystemBenchmarkTest, SaysWhyAProgramWasNotStarted)
{
    RegisterPlugInClasses();
    BenchmarkSettings::SetSysInfoProgram("");
    BenchmarkSettings::SetEditorProgram("norv-test-no-such-program --flag");

    Run(NewBenchmark(2));

    const std::string told = m_Output.Debug();
    EXPECT_NE(told.find("The benchmark starts no system-information program: the log holds the system summary\n"),
              std::string::npos)
        << told;
    // The test stops at the colon because the system's own wording follows; the option is not part
    // of the program's name in the message.
    EXPECT_NE(told.find("The benchmark could not start the editor norv-test-no-such-program: "), std::string::npos)
        << told;
}

TEST_F(SystemBenchmarkTest, WithoutALogTheClosingTextNamesNoFileAndTheEditorStartsWithoutOne)
{
    RegisterPlugInClasses();
    const std::string editor = ArgumentRecorder(m_Folder, "editor");
    // The parent of the log folder is an ordinary file, so the folder cannot be created.
    BenchmarkSettings::SetLogFolder(m_Folder.Write("not-a-folder") + "/logs");
    BenchmarkSettings::SetSysInfoProgram("norv-test-no-such-program");
    BenchmarkSettings::SetEditorProgram(editor);

    const BenchmarkRun run = Run(NewBenchmark(2));

    // The table and the chart are given up together with the log, and empty names say so in the
    // record.
    EXPECT_EQ(run.logFileName, "");
    EXPECT_EQ(run.csvFileName, "");
    EXPECT_EQ(run.svgFileName, "");
    // The measurements do not depend on the log, so the sections are still recorded.
    EXPECT_EQ(run.sections.size(), kSections.size());
    EXPECT_EQ(run.closingText, CSystemBenchmark::ClosingText("", BenchmarkSettings::GetSupportAddress()));
    EXPECT_NE(m_Output.Debug().find("cannot use the log folder"), std::string::npos);
    // The editor gets no argument at all, not an empty one, which would be recorded as an empty
    // line.
    EXPECT_EQ(RecordedArguments(editor), std::vector<std::string>{});
}

// The closing message comes while the run is still going, with every
// section ended; the run counts as finished only after it.
TEST_F(SystemBenchmarkTest, ProgressFollowsTheRunSectionBySection)
{
    RegisterPlugInClasses();
    CSystemBenchmark* benchmark = NewBenchmark(2);
    // Ties the count that progress is measured against to the list of names above, so a new
    // section has to be added in both places.
    EXPECT_EQ(CSystemBenchmark::SectionCount(), static_cast<int>(kSections.size()));
    const CSystemBenchmark::Progress idle = benchmark->GetProgress();
    EXPECT_EQ(idle.runsFinished, 0);
    EXPECT_FALSE(idle.running);

    CSystemBenchmark::Progress seen;
    auto previousBox = norv::platform::SetMessageBoxHandler([&](const char*, const char*, unsigned) {
        // The run occupies this thread, so the box handler is the one point where the test can
        // look at it from within.
        seen = benchmark->GetProgress();
        return norv::platform::IDOK;
    });
    Run(benchmark);
    norv::platform::SetMessageBoxHandler(previousBox);
    EXPECT_TRUE(seen.running);
    EXPECT_EQ(seen.runsFinished, 0);
    EXPECT_EQ(seen.sectionsDone, CSystemBenchmark::SectionCount());
    // No section is under way at that moment, so there is no name to give.
    EXPECT_EQ(seen.section, "");

    const CSystemBenchmark::Progress after = benchmark->GetProgress();
    EXPECT_FALSE(after.running);
    // The run is counted after the closing box has been answered, which is why the snapshot above
    // still says 0.
    EXPECT_EQ(after.runsFinished, 1);
}

} // namespace
} // namespace lorvat
