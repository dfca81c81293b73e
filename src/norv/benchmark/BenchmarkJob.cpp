// SPDX-License-Identifier: MIT
#include "norv/benchmark/BenchmarkJob.h"

#include "norv/benchmark/BenchmarkFiles.h"
#include "norv/components/ClassRegistry.h"
#include "norv/diagnostics/Debug.h"
#include "norv/errors/Exceptions.h"
#include "norv/messaging/StandardMessages.h"

namespace lorvat {
namespace {

// Creates through the class registry as the page does, which throws where the
// creation front end would show a message box: a console job reports instead.
template <class T>
T* CreateAs(CClassRegistry& classes, const char* className)
{
    CBaseObject* object = nullptr;
    try {
        object = classes.CreateObject(className, nullptr);
    } catch (CExcept& error) {
        CDebug::OutToDebugWindow("The system benchmark cannot create " + std::string(className) + " : " +
                                 error.ErrorMessage());
        return nullptr;
    }
    // The cast of a null object is null as well, so a registry that returns null gives the caller
    // null without a debug line; the branch below is for a real object of the wrong class.
    auto* typed = dynamic_cast<T*>(object);
    if (object && !typed) {
        CDebug::OutToDebugWindow("The system benchmark found " + std::string(className) + " of another class");
        // The caller gets only null and could not release the object itself, so the hold ends
        // here.
        object->ReleaseObject();
    }
    return typed;
}

// Ends each entry with a line feed and shows an empty name, which stands for a file that could not
// be written, as "(not written)".
std::string FileLine(const char* label, const std::string& name)
{
    return std::string(label) + (name.empty() ? std::string("(not written)") : name) + "\n";
}

} // namespace

std::optional<BenchmarkRun> RunSystemBenchmark(int32_t iterations)
{
    CClassRegistry* classes = CComponent::GetClassRegistry();
    if (!classes) {
        CDebug::OutToDebugWindow("The system benchmark needs a started framework");
        return std::nullopt;
    }
    auto* benchmark = CreateAs<CSystemBenchmark>(*classes, "CSystemBenchmark");
    if (!benchmark)
        return std::nullopt;
    auto* start = CreateAs<CMessage>(*classes, "BenchmarkNowMessage");
    if (!start) {
        // The benchmark already exists at this point, so this early return has to give up its hold
        // too.
        benchmark->ReleaseObject();
        return std::nullopt;
    }
    // Set before the message is queued, because a scheduler thread may begin the run as soon as
    // the message is there.
    benchmark->SetIterations(iterations);
    benchmark->EnqueueMessage(start);
    CSystemBenchmark::WaitUntilHandled(*benchmark);
    // Copied by value while the benchmark is still held, so the record outlives the release below.
    BenchmarkRun run = benchmark->GetLastRun();
    // The receivers die with the benchmark; none may still be in its
    // scheduler's hands then.
    benchmark->WaitForDeliveries();
    benchmark->ReleaseObject();
    return run;
}

std::string FormatRunReport(const BenchmarkRun& run)
{
    std::string report = FormatLogHeading();
    for (const BenchmarkSection& section : run.sections)
        report += FormatLogLine(section);
    report += FileLine("Log file: ", run.logFileName);
    report += FileLine("CSV table: ", run.csvFileName);
    report += FileLine("Chart: ", run.svgFileName);
    return report;
}

// An early stop is reported ahead of the section count, since the sections recorded by then need
// not be all of them. The result is empty exactly when run.IsComplete() is true.
std::string DescribeShortfall(const BenchmarkRun& run)
{
    if (!run.finished)
        return "the system benchmark stopped early";
    // A count of zero makes the condition false and falls through to the empty text.
    if (const size_t unmeasured = run.UnmeasuredCount())
        return "the system benchmark did not measure " + std::to_string(unmeasured) + " of " +
               std::to_string(run.sections.size()) + " sections";
    return {};
}

} // namespace lorvat
