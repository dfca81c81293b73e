// SPDX-License-Identifier: MIT
#include "norv/benchmark/SystemBenchmark.h"

#include "norv/benchmark/BenchmarkFiles.h"
#include "norv/benchmark/BenchmarkSettings.h"
#include "norv/benchmark/SystemSummary.h"
#include "norv/components/ClassRegistry.h"
#include "norv/diagnostics/Debug.h"
#include "norv/errors/Exceptions.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/ObjectFactory.h"
#include "norv/platform/Clock.h"
#include "norv/platform/DebugOutput.h"
#include "norv/platform/Event.h"
#include "norv/platform/LocalTime.h"
#include "norv/platform/Process.h"
#include "norv/platform/WaitCursor.h"
#include "norv/scheduling/BaseScheduler.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

namespace lorvat {

namespace pf = norv::platform;

namespace {

constexpr int kMissedHandlers[] = {1, 3, 5, 10, 50};
constexpr int kMissedListeners[] = {1, 5, 10, 50, 100, 200};

// The factories the first section makes stay registered for the rest of the
// process: every run leaves its factories behind. They are filed here so that
// they stay reachable (a leak checker counts them as kept, not lost), and
// they are never destroyed, since destroying one would unregister the class
// name "TestMessage" together with whichever factory is in use for it.
struct MadeFactories {
    std::mutex lock;
    std::vector<CObjectFactory*> factories;
};

MadeFactories& RetainedFactories()
{
    static auto* const made = new MadeFactories();
    return *made;
}

// "no A, no B" for the objects a section needs and lacks; empty when all are
// there.
std::string Missing(std::initializer_list<std::pair<const char*, bool>> needed)
{
    std::string missing;
    for (const auto& [name, present] : needed)
        if (!present)
            missing += (missing.empty() ? "no " : ", no ") + std::string(name);
    return missing;
}

// Shows the wait cursor for as long as it lives.
class WaitCursorScope {
public:
    WaitCursorScope() { pf::BeginWaitCursor(); }
    ~WaitCursorScope() { pf::EndWaitCursor(); }
    WaitCursorScope(const WaitCursorScope&) = delete;
    WaitCursorScope& operator=(const WaitCursorScope&) = delete;
};

// Asks for the 1 ms timer period and gives it back once: at End(), or when
// a run ends early.
class TimerPeriod {
public:
    TimerPeriod() : m_Granted(pf::timeBeginPeriod(1) == pf::TIMERR_NOERROR) {}
    ~TimerPeriod() { End(); }
    TimerPeriod(const TimerPeriod&) = delete;
    TimerPeriod& operator=(const TimerPeriod&) = delete;
    bool Granted() const { return m_Granted; }
    void End()
    {
        if (!m_Ended)
            pf::timeEndPeriod(1);
        m_Ended = true;
    }

private:
    bool m_Granted;
    bool m_Ended = false;
};

struct RunStamp {
    std::string readable;
    std::string compact;
};

RunStamp StampNow()
{
    std::tm local{};
    pf::LocalTime(pf::CurrentTime(), local);
    char readable[32];
    char compact[32];
    std::strftime(readable, sizeof readable, "%Y-%m-%d %H:%M:%S", &local);
    std::strftime(compact, sizeof compact, "%Y%m%d-%H%M%S", &local);
    return {readable, compact};
}

void ReleaseAll(std::vector<CBaseObject*>& objects)
{
    for (CBaseObject*& object : objects) {
        if (object)
            object->ReleaseObject();
        object = nullptr;
    }
}

// The command line is split as the platform splits one; the file, when there
// is one, is one more argument whatever characters its name holds. The
// terminal is told what was started, or why nothing was: the run is over by
// now, so a program that is missing changes nothing else.
void StartCommand(const char* what, const std::string& commandLine, const std::string& file, const char* whyNone)
{
    std::vector<std::string> arguments = pf::SplitCommandLine(commandLine);
    if (arguments.empty()) {
        CDebug::OutToDebugWindow(std::string("The benchmark starts no ") + what + ": " + whyNone);
        return;
    }
    const std::string program = arguments.front();
    arguments.erase(arguments.begin());
    if (!file.empty())
        arguments.push_back(file);
    if (pf::StartProgram(program, arguments) == pf::PROGRAM_STARTED)
        CDebug::OutToDebugWindow(std::string("The benchmark started the ") + what + " " + program +
                                 (file.empty() ? "" : " with " + file));
    else
        CDebug::OutToDebugWindow(std::string("The benchmark could not start the ") + what + " " + program + ": " +
                                 pf::FormatMessage(pf::GetLastError()));
}

} // namespace

// -- lifetime ----------------------------------------------------------------------

CSystemBenchmark::CSystemBenchmark() : CComponent("Unspecified")
{
}

CSystemBenchmark::~CSystemBenchmark() noexcept
{
    std::vector<CBaseObject*> kept;
    {
        std::lock_guard lock(m_LastRunLock);
        kept.swap(m_KeptObjects);
        m_KeptReceivers.clear();
    }
    // Any order will do: a message still queued somewhere is held by its
    // queue entry as well.
    for (CBaseObject* object : kept)
        object->ReleaseObject();
    // Outside every lock: the last hold destroys the receiver, which may wait
    // for its worker.
    m_Receiver.Reset();
}

void CSystemBenchmark::Initialize()
{
}

void CSystemBenchmark::SetIterations(int32_t iterations)
{
    m_RunIterations = iterations < 1 ? 1 : iterations;
}

BenchmarkRun CSystemBenchmark::GetLastRun()
{
    std::lock_guard lock(m_LastRunLock);
    return m_LastRun;
}

CSystemBenchmark::Progress CSystemBenchmark::GetProgress()
{
    std::lock_guard lock(m_LastRunLock);
    return m_Progress;
}

int CSystemBenchmark::SectionCount()
{
    // Factories, three creations, one dispatch, then the two tables.
    return 5 + static_cast<int>(std::size(kMissedHandlers) + std::size(kMissedListeners));
}

void CSystemBenchmark::WaitForDeliveries()
{
    std::vector<CComponent*> receivers;
    {
        std::lock_guard lock(m_LastRunLock);
        receivers = m_KeptReceivers;
    }
    for (CComponent* receiver : receivers)
        WaitUntilHandled(*receiver);
}

void CSystemBenchmark::WaitUntilHandled(CComponent& component)
{
    BaseScheduler* scheduler = component.GetScheduler();
    if (!scheduler || !scheduler->IsRunning()) {
        while (component.HasMessages())
            component.HandleNextMessage();
        return;
    }
    EventMessage::QueueBehindAndWait(&component);
}

std::string CSystemBenchmark::ClosingText(const std::string& logFileName, const std::string& supportAddress)
{
    std::string text = "The System Benchmark has benchmarked your Norv system in : ";
    text += logFileName;
    text += "\n\n";
    text += "Please send this file and a copy of your system information summary (from winmsd.exe) to ";
    text += supportAddress;
    text += ".\n\n";
    text += "Obtain the system survey from the System Information program that will now run : \"System Summary\" "
            "Folder -> \"Action\" Menu -> \"Save as Text\" File Item\n\n";
    return text;
}

template <class T>
T* CSystemBenchmark::Keep(T* object)
{
    if (object) {
        std::lock_guard lock(m_LastRunLock);
        m_KeptObjects.push_back(object);
    }
    return object;
}

CComponent* CSystemBenchmark::KeepReceiver(CComponent* receiver)
{
    if (receiver) {
        Keep(receiver);
        std::lock_guard lock(m_LastRunLock);
        m_KeptReceivers.push_back(receiver);
    }
    return receiver;
}

CComponent* CSystemBenchmark::UseSingletonReceiver()
{
    if (m_Receiver)
        return m_Receiver.Get();
    const std::string className = "CBenchmarkReceiver";
    HoldPtr<CComponent> receiver = Counted(className, HoldPtr<CComponent>(), [&](CClassRegistry& classes) {
        return classes.HoldSingletonInstance(className, this);
    });
    if (!receiver)
        return nullptr;
    {
        std::lock_guard lock(m_LastRunLock);
        m_KeptReceivers.push_back(receiver.Get());
    }
    m_Receiver = std::move(receiver);
    return m_Receiver.Get();
}

// -- creating --------------------------------------------------------------------

template <class Result, class Make>
Result CSystemBenchmark::Counted(const std::string& className, Result failed, Make make)
{
    try {
        CClassRegistry* classes = GetClassRegistry();
        if (!classes)
            throw FactoryNotFound("Invalid Factory in CreateObject : " + className);
        return make(*classes);
    } catch (CExcept& error) {
        CountFailure(className, "Exception -- CreateObject : " + error.ErrorMessage());
        return failed;
    }
}

CBaseObject* CSystemBenchmark::CreateCounted(const std::string& className)
{
    return Counted(className, static_cast<CBaseObject*>(nullptr),
                   [&](CClassRegistry& classes) { return classes.CreateObject(className, this); });
}

CComponent* CSystemBenchmark::CreateComponentCounted(const std::string& className)
{
    CBaseObject* object = CreateCounted(className);
    auto* component = dynamic_cast<CComponent*>(object);
    if (object && !component) {
        object->ReleaseObject();
        CountFailure(className, className + " is not a component");
    }
    return component;
}

void CSystemBenchmark::CountFailure(const std::string& className, std::string text)
{
    ++m_FailureTotal;
    for (CreationFailure& failure : m_Failures) {
        if (failure.className == className) {
            ++failure.count;
            return;
        }
    }
    m_Failures.push_back({className, std::move(text), 1});
}

std::string CSystemBenchmark::FailedSince(int64_t before, const std::string& className) const
{
    const int64_t failed = m_FailureTotal - before;
    if (failed == 0)
        return {};
    return std::to_string(failed) + (failed == 1 ? " creation of " : " creations of ") + className + " failed";
}

void CSystemBenchmark::ReportCreationFailures()
{
    std::vector<CreationFailure> failures;
    failures.swap(m_Failures);
    for (const CreationFailure& failure : failures) {
        // The exception's text ends in blanks, which the count stands after.
        std::string text = failure.text.substr(0, failure.text.find_last_not_of(' ') + 1);
        text += " (" + std::to_string(failure.count) + (failure.count == 1 ? " time)" : " times)");
        WriteLog(text + "\n");
        CDebug::Msg(text);
        m_Run.creationFailures.push_back(std::move(text));
    }
}

// -- receiving ---------------------------------------------------------------------

CMessage* CSystemBenchmark::MessageReceiver(CMessage* message)
{
    if (auto* now = dynamic_cast<BenchmarkNowMessage*>(message))
        return BenchmarkNowHandler(now);
    return ParentMessageReceiver(message);
}

CMessage* CSystemBenchmark::ParentMessageReceiver(CMessage* message)
{
    return CComponent::MessageReceiver(message);
}

CMessage* CSystemBenchmark::BenchmarkNowHandler(BenchmarkNowMessage*)
{
    m_Run = BenchmarkRun{};
    m_Failures.clear();
    m_FailureTotal = 0;
    {
        std::lock_guard lock(m_LastRunLock);
        m_Progress.running = true;
        m_Progress.sectionsDone = 0;
    }
    try {
        RunBenchmark();
    } catch (CExcept& error) {
        CDebug::OutToDebugWindow("The system benchmark stopped early : " + error.ErrorMessage());
    } catch (const std::exception& error) {
        CDebug::OutToDebugWindow(std::string("The system benchmark stopped early : ") + error.what());
    } catch (...) {
        CDebug::OutToDebugWindow("The system benchmark stopped early");
    }
    // What a run that stopped early had counted so far.
    ReportCreationFailures();
    m_Log.close();
    m_Log.clear();
    std::lock_guard lock(m_LastRunLock);
    m_LastRun = m_Run;
    m_Progress.running = false;
    m_Progress.section.clear();
    ++m_Progress.runsFinished;
    return nullptr;
}

// -- the run -----------------------------------------------------------------------

void CSystemBenchmark::RunBenchmark()
{
    const WaitCursorScope waitCursor;
    TimerPeriod period;
    const RunStamp stamp = StampNow();
    m_Run.startedAt = stamp.readable;
    m_Run.resolutionText = period.Granted() ? "1 millisecond timer resolution" : "Unknown timer resolution";
    m_Run.buildLabel = "Release";
    m_Run.systemSummary = DescribeSystem();
    OpenLog("norv-benchmark-" + stamp.compact);

    BenchmarkFactoryConstruction();
    BenchmarkObjectCreation();
    BenchmarkMessageSend();
    BenchmarkMessageReceive();
    BenchmarkMessageShout();
    period.End();
    m_Run.finished = true;

    ReportCreationFailures();
    WriteTableAndChart();
    m_Run.closingText = ClosingText(m_LogFileName, BenchmarkSettings::GetSupportAddress());
    StartPrograms();
    CDebug::Msg(m_Run.closingText);
}

namespace {

// The section's factories all name "TestMessage" on purpose; the registry's
// warning about each is dropped while they are made, and every other line
// passes through to the sink that was there.
class OwnDuplicatesMuted {
public:
    OwnDuplicatesMuted()
    {
        auto previous = std::make_shared<norv::platform::DebugOutputHandler>();
        *previous = norv::platform::SetDebugOutputHandler([previous](const char* text) {
            const std::string_view line = text ? text : "";
            if (line.starts_with(kOwnDuplicate) && line.find(" is already registered by ") != std::string_view::npos)
                return;
            if (*previous)
                (*previous)(text);
            else
                std::fputs(text ? text : "", stderr);
        });
        m_Previous = previous;
    }
    OwnDuplicatesMuted(const OwnDuplicatesMuted&) = delete;
    OwnDuplicatesMuted& operator=(const OwnDuplicatesMuted&) = delete;
    ~OwnDuplicatesMuted() noexcept { norv::platform::SetDebugOutputHandler(*m_Previous); }

private:
    static constexpr std::string_view kOwnDuplicate = "Class \"TestMessage\" of ";
    std::shared_ptr<norv::platform::DebugOutputHandler> m_Previous;
};

} // namespace

void CSystemBenchmark::BenchmarkFactoryConstruction()
{
    const OwnDuplicatesMuted muted;
    const int32_t count = m_RunIterations;
    MadeFactories& made = RetainedFactories();
    std::lock_guard lock(made.lock);
    // Room for the whole section first, so no reallocation falls inside it.
    made.factories.reserve(made.factories.size() + static_cast<size_t>(count));
    TimerBegin("Create ClassFactory", count);
    for (int32_t i = 0; i < count; ++i)
        made.factories.push_back(new ObjectFactoryClass<TestMessage>(
            "TestMessage", "Unspecified", false, 2, 1, "Unspecified description", "No usage notes provided"));
    TimerEnd();
}

void CSystemBenchmark::BenchmarkObjectCreation()
{
    const int32_t count = m_RunIterations;
    int64_t failures = m_FailureTotal;
    TimerBegin("Create TestMessage with delete", count);
    for (int32_t i = 0; i < count; ++i)
        if (CBaseObject* message = CreateCounted("TestMessage"))
            message->ReleaseObject();
    TimerEnd(FailedSince(failures, "TestMessage"));

    // The name says TestMessage; the class made has always been Test3Message.
    std::vector<CBaseObject*> created(static_cast<size_t>(count), nullptr);
    failures = m_FailureTotal;
    TimerBegin("Create TestMessage", count);
    for (int32_t i = 0; i < count; ++i)
        created[static_cast<size_t>(i)] = CreateCounted("Test3Message");
    TimerEnd(FailedSince(failures, "Test3Message"));
    ReleaseAll(created);

    failures = m_FailureTotal;
    TimerBegin("Create CEcho", count);
    for (int32_t i = 0; i < count; ++i)
        created[static_cast<size_t>(i)] = CreateComponentCounted("CEcho");
    TimerEnd(FailedSince(failures, "CEcho"));
    ReleaseAll(created);
}

// The holds added here are the ones the dispatches hand over; with nobody to
// dispatch to, none are added, so the message is not left with holds that
// nothing will ever release.
void CSystemBenchmark::BenchmarkMessageSend()
{
    const int32_t count = m_RunIterations;
    CComponent* receiver = KeepReceiver(CreateComponentCounted("CDummyReceiver"));
    auto* message = dynamic_cast<CMessage*>(Keep(CreateCounted("TestMessage")));
    const bool deliver = receiver && message;
    if (deliver)
        for (int32_t i = 0; i < count; ++i)
            message->HoldObject();
    TimerBegin("DispatchMessage", count);
    for (int32_t i = 0; i < count; ++i)
        if (deliver)
            DispatchMessage(receiver, message);
    TimerEnd(Missing({{"CDummyReceiver", receiver != nullptr}, {"TestMessage", message != nullptr}}));
}

void CSystemBenchmark::BenchmarkMessageReceive()
{
    const int32_t count = m_RunIterations;
    CComponent* receiver = UseSingletonReceiver();
    auto* message = dynamic_cast<TestMessage*>(Keep(CreateCounted("TestMessage")));
    const bool deliver = receiver && message;
    const std::string missing =
        Missing({{"CBenchmarkReceiver", receiver != nullptr}, {"TestMessage", message != nullptr}});
    for (int missed : kMissedHandlers) {
        if (message)
            message->SetIndex(missed);
        char name[128];
        std::snprintf(name, sizeof name, "Dispatch + Receive Message with %d missed handlers", missed);
        TimerBegin(name, count);
        for (int32_t i = 0; i < count; ++i) {
            if (deliver) {
                message->HoldObject();
                DispatchMessage(receiver, message);
                // Handled here, on the benchmark's thread, not by the
                // receiver's scheduler.
                receiver->HandleNextMessage();
            }
        }
        TimerEnd(missing);
    }
}

// The pair registered on the first receiver never matches the benchmark's own
// shouts: it is the listener every shout passes over.
void CSystemBenchmark::BenchmarkMessageShout()
{
    const int32_t count = m_RunIterations;
    CComponent* first = KeepReceiver(CreateComponentCounted("CDummyReceiver"));
    CComponent* second = KeepReceiver(CreateComponentCounted("CDummyReceiver"));
    auto* message = dynamic_cast<CMessage*>(Keep(CreateCounted("TestMessage")));
    CMessageEngine* engine = GetMessageEngine();
    const std::string missing = Missing({{"CDummyReceiver", first && second},
                                         {"TestMessage", message != nullptr},
                                         {"message engine", engine != nullptr}});
    int previous = 0;
    for (int listeners : kMissedListeners) {
        // The engine keeps the pair once, however often it is registered.
        if (engine && first && second)
            for (int i = previous; i < listeners; ++i)
                engine->RegisterComponentListener(first, second);
        char name[128];
        std::snprintf(name, sizeof name, "Shout with %d missed listeners", listeners);
        TimerBegin(name, count);
        for (int32_t i = 0; i < count; ++i) {
            if (!message)
                continue;
            if (engine) {
                message->HoldObject();
                DispatchMessage(message);
            }
            if (second) {
                message->HoldObject();
                DispatchMessage(second, message);
            }
        }
        TimerEnd(missing);
        previous = listeners;
    }
}

// -- the section timer ---------------------------------------------------------------

// The counter is read inside the millisecond reads, so both figures measure
// the same span and neither includes the other's cost twice.
void CSystemBenchmark::TimerBegin(std::string name, int iterations)
{
    {
        std::lock_guard lock(m_LastRunLock);
        m_Progress.section = name;
    }
    m_SectionName = std::move(name);
    m_IterationCount = iterations;
    m_StartTime = pf::timeGetTime();
    pf::LARGE_INTEGER counter{};
    pf::QueryPerformanceCounter(&counter);
    m_StartCounter = counter.QuadPart;
}

void CSystemBenchmark::TimerEnd(const std::string& notMeasuredBecause)
{
    pf::LARGE_INTEGER counter{};
    pf::QueryPerformanceCounter(&counter);
    m_EndCounter = counter.QuadPart;
    m_EndTime = pf::timeGetTime();
    const uint64_t elapsedNs = m_EndCounter > m_StartCounter ? static_cast<uint64_t>(m_EndCounter - m_StartCounter) : 0;
    BenchmarkSection section =
        notMeasuredBecause.empty()
            ? MakeBenchmarkSection(m_SectionName, m_IterationCount, m_StartTime, m_EndTime, elapsedNs)
            : MakeUnmeasuredSection(m_SectionName, m_IterationCount, notMeasuredBecause);
    WriteLog(FormatLogLine(section));
    m_Run.sections.push_back(std::move(section));
    std::lock_guard lock(m_LastRunLock);
    ++m_Progress.sectionsDone;
    m_Progress.section.clear();
}

// -- files and programs ------------------------------------------------------------------

void CSystemBenchmark::OpenLog(const std::string& stem)
{
    namespace fs = std::filesystem;
    m_LogFileName.clear();
    const std::string setting = BenchmarkSettings::GetLogFolder();
    std::error_code error;
    const fs::path folder = setting.empty() ? fs::current_path(error) : fs::path(setting);
    if (!error && !folder.empty())
        fs::create_directories(folder, error);
    const fs::path log = error ? fs::path() : fs::absolute(folder / (stem + ".log"), error);
    if (error) {
        CDebug::OutToDebugWindow("The system benchmark cannot use the log folder " + setting + " : " +
                                 error.message());
        return;
    }
    m_Log.open(log, std::ios::out | std::ios::app);
    if (!m_Log.is_open()) {
        CDebug::OutToDebugWindow("The system benchmark cannot open its log " + log.string() + " : " +
                                 std::strerror(errno));
        m_Log.clear();
        return;
    }
    m_LogFileName = log.string();
    m_Run.logFileName = m_LogFileName;
    WriteLog(FormatLogHeader(m_Run));
}

// Each line is flushed as it is written, so a run that never ends still
// leaves the sections it finished.
void CSystemBenchmark::WriteLog(const std::string& text)
{
    if (!m_Log.is_open())
        return;
    m_Log << text;
    m_Log.flush();
}

namespace {

// Writes the whole text to a file; on failure reports and returns false.
bool WriteFile(const std::filesystem::path& path, const std::string& text, std::ios::openmode mode)
{
    std::ofstream file(path, std::ios::out | mode);
    if (file)
        file << text;
    if (file) {
        file.close();
        if (file)
            return true;
    }
    CDebug::OutToDebugWindow("The system benchmark cannot write " + path.string() + " : " + std::strerror(errno));
    return false;
}

} // namespace

// Beside the log, under the same stem. The CSV table grows run by run like the
// log does (its rows carry the run's start), the chart shows the latest run.
void CSystemBenchmark::WriteTableAndChart()
{
    if (m_LogFileName.empty())
        return;
    namespace fs = std::filesystem;
    fs::path csv = m_LogFileName;
    csv.replace_extension(".csv");
    fs::path svg = m_LogFileName;
    svg.replace_extension(".svg");
    std::error_code error;
    const bool fresh = !fs::exists(csv, error) || fs::file_size(csv, error) == 0;
    if (WriteFile(csv, (fresh ? FormatCsvHeader() : std::string()) + FormatCsvRows(m_Run), std::ios::app))
        m_Run.csvFileName = csv.string();
    if (WriteFile(svg, FormatSvgChart(m_Run), std::ios::trunc))
        m_Run.svgFileName = svg.string();
}

void CSystemBenchmark::StartPrograms()
{
    StartCommand("system-information program", BenchmarkSettings::GetSysInfoProgram(), std::string(),
                 "the log holds the system summary");
    StartCommand("editor", BenchmarkSettings::GetEditorProgram(), m_LogFileName, "none is set (NORV_EDITOR_PROGRAM)");
}

} // namespace lorvat
