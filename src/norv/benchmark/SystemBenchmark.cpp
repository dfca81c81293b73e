// SPDX-License-Identifier: MIT
#include "norv/benchmark/SystemBenchmark.h"

#include "norv/benchmark/BenchmarkFiles.h"
#include "norv/benchmark/BenchmarkSettings.h"
#include "norv/benchmark/SystemSummary.h"
#include "norv/diagnostics/Debug.h"
#include "norv/errors/Exceptions.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/ObjectFactory.h"
#include "norv/platform/Clock.h"
#include "norv/platform/LocalTime.h"
#include "norv/platform/Process.h"
#include "norv/platform/WaitCursor.h"
#include "norv/scheduling/BaseScheduler.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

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
// is one, is one more argument whatever characters its name holds.
void StartCommand(const std::string& commandLine, const std::string& file)
{
    std::vector<std::string> arguments = pf::SplitCommandLine(commandLine);
    if (arguments.empty())
        return;
    const std::string program = arguments.front();
    arguments.erase(arguments.begin());
    if (!file.empty())
        arguments.push_back(file);
    // A program that is missing simply does not start; the run is over by
    // now and has nothing to add.
    pf::StartProgram(program, arguments);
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
    // Two holds: the one handed over with the message, and the one that keeps
    // its event alive until this wait is over.
    auto* done = new EventMessage();
    done->HoldObject();
    done->HoldObject();
    component.EnqueueMessage(done);
    done->Wait();
    done->ReleaseObject();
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
    try {
        RunBenchmark();
    } catch (CExcept& error) {
        CDebug::OutToDebugWindow("The system benchmark stopped early : " + error.ErrorMessage());
    } catch (const std::exception& error) {
        CDebug::OutToDebugWindow(std::string("The system benchmark stopped early : ") + error.what());
    } catch (...) {
        CDebug::OutToDebugWindow("The system benchmark stopped early");
    }
    m_Log.close();
    m_Log.clear();
    std::lock_guard lock(m_LastRunLock);
    m_LastRun = m_Run;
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

    WriteTableAndChart();
    m_Run.closingText = ClosingText(m_LogFileName, BenchmarkSettings::GetSupportAddress());
    StartPrograms();
    CDebug::Msg(m_Run.closingText);
}

void CSystemBenchmark::BenchmarkFactoryConstruction()
{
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
    TimerBegin("Create TestMessage with delete", count);
    for (int32_t i = 0; i < count; ++i)
        if (CBaseObject* message = CreateObject("TestMessage"))
            message->ReleaseObject();
    TimerEnd();

    // The name says TestMessage; the class made has always been Test3Message.
    std::vector<CBaseObject*> created(static_cast<size_t>(count), nullptr);
    TimerBegin("Create TestMessage", count);
    for (int32_t i = 0; i < count; ++i)
        created[static_cast<size_t>(i)] = CreateObject("Test3Message");
    TimerEnd();
    ReleaseAll(created);

    TimerBegin("Create CEcho", count);
    for (int32_t i = 0; i < count; ++i)
        created[static_cast<size_t>(i)] = CreateComponent("CEcho");
    TimerEnd();
    ReleaseAll(created);
}

// The holds added here are the ones the dispatches hand over; with nobody to
// dispatch to, none are added, so the message is not left with holds that
// nothing will ever release.
void CSystemBenchmark::BenchmarkMessageSend()
{
    const int32_t count = m_RunIterations;
    CComponent* receiver = KeepReceiver(CreateComponent("CDummyReceiver"));
    auto* message = dynamic_cast<CMessage*>(Keep(CreateObject("TestMessage")));
    const bool deliver = receiver && message;
    if (deliver)
        for (int32_t i = 0; i < count; ++i)
            message->HoldObject();
    TimerBegin("DispatchMessage", count);
    for (int32_t i = 0; i < count; ++i)
        if (deliver)
            DispatchMessage(receiver, message);
    TimerEnd();
}

void CSystemBenchmark::BenchmarkMessageReceive()
{
    const int32_t count = m_RunIterations;
    CComponent* receiver = KeepReceiver(CreateComponent("CBenchmarkReceiver"));
    auto* message = dynamic_cast<TestMessage*>(Keep(CreateObject("TestMessage")));
    const bool deliver = receiver && message;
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
        TimerEnd();
    }
}

// The pair registered on the first receiver never matches the benchmark's own
// shouts: it is the listener every shout passes over.
void CSystemBenchmark::BenchmarkMessageShout()
{
    const int32_t count = m_RunIterations;
    CComponent* first = KeepReceiver(CreateComponent("CDummyReceiver"));
    CComponent* second = KeepReceiver(CreateComponent("CDummyReceiver"));
    auto* message = dynamic_cast<CMessage*>(Keep(CreateObject("TestMessage")));
    CMessageEngine* engine = GetMessageEngine();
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
        TimerEnd();
        previous = listeners;
    }
}

// -- the section timer ---------------------------------------------------------------

// The counter is read inside the millisecond reads, so both figures measure
// the same span and neither includes the other's cost twice.
void CSystemBenchmark::TimerBegin(std::string name, int iterations)
{
    m_SectionName = std::move(name);
    m_IterationCount = iterations;
    m_StartTime = pf::timeGetTime();
    pf::LARGE_INTEGER counter{};
    pf::QueryPerformanceCounter(&counter);
    m_StartCounter = counter.QuadPart;
}

void CSystemBenchmark::TimerEnd()
{
    pf::LARGE_INTEGER counter{};
    pf::QueryPerformanceCounter(&counter);
    m_EndCounter = counter.QuadPart;
    m_EndTime = pf::timeGetTime();
    const uint64_t elapsedNs = m_EndCounter > m_StartCounter ? static_cast<uint64_t>(m_EndCounter - m_StartCounter) : 0;
    BenchmarkSection section =
        MakeBenchmarkSection(m_SectionName, m_IterationCount, m_StartTime, m_EndTime, elapsedNs);
    WriteLog(FormatLogLine(section));
    m_Run.sections.push_back(std::move(section));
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
    StartCommand(BenchmarkSettings::GetSysInfoProgram(), std::string());
    StartCommand(BenchmarkSettings::GetEditorProgram(), m_LogFileName);
}

} // namespace lorvat
