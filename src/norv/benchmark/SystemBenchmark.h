// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/benchmark/BenchmarkSection.h"
#include "norv/messaging/Component.h"
#include "norv/object/HoldPtr.h"
#include "norv/platform/CriticalSection.h"
#include "norv/platform/WinTypes.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

class BenchmarkNowMessage;

namespace lorvat {

/// Times the framework's own basic operations when it receives a
/// BenchmarkNowMessage: constructing factories, creating objects by class
/// name, dispatching, dispatching and handling, and shouting, each a section
/// of the same number of iterations. Each section gives one report line; the
/// lines go to a log file (with a CSV table and an SVG chart beside it), and a
/// closing message names the log and where to send it. A run takes the whole
/// of its handler call on the component's scheduler thread. Created by name
/// ("CSystemBenchmark"), one hold for the creator; the receivers and messages its runs leave alive
/// are released when it is destroyed.
///
/// A class that cannot be created is reported once per run with how often its
/// creation failed, and every section that lacked an object it needs is
/// marked as not measured rather than timed. The singleton CBenchmarkReceiver
/// is used wherever it comes from: a run uses the living instance, whoever
/// made it (another benchmark, GetSingletonInstance) and whatever it is
/// called, and creates it only when none lives. Each benchmark holds the
/// instance from its first run until it is destroyed, so it lives while any
/// benchmark or its maker keeps it.
///
/// Threads: a run, SetIterations and GetLogFileName belong to the thread that
/// handles the component's messages. GetLastRun, GetProgress and
/// WaitForDeliveries may be called from any thread; m_LastRunLock guards the
/// last run's record and the lists of kept objects and receivers.
class NORV_EXPORT CSystemBenchmark : public CComponent {
public:
    /// The iterations of each section unless SetIterations says otherwise.
    static constexpr int32_t kDefaultIterations = 10000;

    /// Named "Unspecified" until its factory names it; made by its factory.
    CSystemBenchmark();
    /// Releases the messages and receivers its runs kept, and its hold on
    /// the CBenchmarkReceiver, which goes with its last hold.
    ~CSystemBenchmark() noexcept override;

    /// A BenchmarkNowMessage goes to BenchmarkNowHandler; anything else to the
    /// component's receiver.
    CMessage* MessageReceiver(CMessage* message) override;
    /// Passes the message to CComponent's receiver.
    CMessage* ParentMessageReceiver(CMessage* message);
    /// Runs the whole benchmark; no reply. Nothing it raises leaves it: an
    /// error ends the run early and is reported on the debug output.
    CMessage* BenchmarkNowHandler(BenchmarkNowMessage* message);

    /// The iterations of each section of the runs that start from now on, and
    /// the number of factories the first section makes; at least 1 (a smaller
    /// count is taken as 1). Owning thread only, between runs.
    ///@{
    void SetIterations(int32_t iterations);
    int32_t GetIterations() const { return m_RunIterations; }
    ///@}
    /// The log of the last run; empty before the first and when the log could
    /// not be opened. Owning thread only, between runs.
    const std::string& GetLogFileName() const { return m_LogFileName; }
    /// A copy of the record of the last run to have finished, sections in the
    /// order they ran, with what was not measured and which creations failed.
    /// Thread-safe: a page may read it while the next run goes on.
    BenchmarkRun GetLastRun();
    /// How far the runs have come, for a display that follows them.
    struct Progress {
        /// Runs ended since the component was made.
        int runsFinished = 0;
        /// A run is going on.
        bool running = false;
        /// Of the run going on: the sections ended, and the one under way
        /// (empty between sections).
        ///@{
        int sectionsDone = 0;
        std::string section;
        ///@}
    };
    /// A copy of the progress now. Thread-safe.
    Progress GetProgress();
    /// The number of sections a run times.
    static int SectionCount();
    /// Waits until each receiver the runs created has handled what the
    /// sections dispatched to it (WaitUntilHandled). Blocks; never call it on
    /// the thread of those receivers' scheduler, which would wait for itself.
    void WaitForDeliveries();
    /// Returns once the component has handled everything queued at it before
    /// the call, by an event message queued behind; a component that no
    /// running scheduler serves has its queue handled on the calling thread.
    /// Blocks; never call it on the thread of the component's scheduler.
    static void WaitUntilHandled(CComponent& component);

    /// The closing message of a run that logged to logFileName, naming
    /// supportAddress as where to send it.
    static std::string ClosingText(const std::string& logFileName, const std::string& supportAddress);

protected:
    /// Nothing to prepare: a run begins with its BenchmarkNowMessage.
    void Initialize() override;

    /// One group of sections each: the factories made, the creations by
    /// class name, the dispatches, the dispatches handled at once, and the
    /// shouts. Each marks a section as not measured when an object its work
    /// needs could not be created. Called by the run, on its thread.
    ///@{
    void BenchmarkFactoryConstruction();
    void BenchmarkObjectCreation();
    void BenchmarkMessageSend();
    void BenchmarkMessageReceive();
    void BenchmarkMessageShout();
    ///@}
    /// The section timer: the millisecond clock read at both ends and the
    /// performance counter inside them; the report line is formatted, kept and
    /// logged after the end has been read. A reason given to TimerEnd marks the
    /// section as not measured, with that reason in place of its figures.
    ///@{
    void TimerBegin(std::string name, int iterations);
    void TimerEnd(const std::string& notMeasuredBecause = {});
    ///@}

private:
    void RunBenchmark();
    void OpenLog(const std::string& stem);
    void WriteLog(const std::string& text);
    void WriteTableAndChart();
    void StartPrograms();
    // Keeps an object a section leaves alive, to be released with the
    // benchmark; a null object is not kept.
    template <class T>
    T* Keep(T* object);
    CComponent* KeepReceiver(CComponent* receiver);
    // The singleton receiver of the dispatch-and-handle sections: the one
    // this benchmark holds from an earlier run, else the living one, held
    // from now on, else a new one. Null (and counted) when none can be had.
    CComponent* UseSingletonReceiver();

    // Creation through the class registry with the benchmark as creator, as
    // the creation front end does it, except that a failure is counted for
    // the run instead of shown at once: a run tries a missing class 10000
    // times. Null on failure.
    CBaseObject* CreateCounted(const std::string& className);
    // What make gives with the class registry, or `failed` when there is no
    // class registry or make raises a framework error, which is counted.
    template <class Result, class Make>
    Result Counted(const std::string& className, Result failed, Make make);
    CComponent* CreateComponentCounted(const std::string& className);
    void CountFailure(const std::string& className, std::string text);
    // The reason for a creation section not to be measured: the failures
    // counted since `before`, of the class the section creates.
    std::string FailedSince(int64_t before, const std::string& className) const;
    // Shows each counted failure once, with its count, and keeps it in the
    // run's record; afterwards nothing is left to report.
    void ReportCreationFailures();

    struct CreationFailure {
        std::string className;
        std::string text;
        int64_t count = 0;
    };

    std::string m_LogFileName;
    norv::platform::DWORD m_StartTime = 0;
    norv::platform::DWORD m_EndTime = 0;
    std::string m_SectionName;
    int32_t m_IterationCount = 0;

    long long m_StartCounter = 0;
    long long m_EndCounter = 0;
    int32_t m_RunIterations = kDefaultIterations;
    BenchmarkRun m_Run;
    std::ofstream m_Log;
    std::vector<CBaseObject*> m_KeptObjects;
    std::vector<CComponent*> m_KeptReceivers;
    // Also in m_KeptReceivers; held here, not there.
    HoldPtr<CComponent> m_Receiver;
    std::vector<CreationFailure> m_Failures;
    int64_t m_FailureTotal = 0;

    norv::platform::CriticalSection m_LastRunLock;
    BenchmarkRun m_LastRun;
    Progress m_Progress;
};

} // namespace lorvat
