// SPDX-License-Identifier: MIT
#include "DiagnosticOptions.h"

#include "norv/diagnostics/MessageTrace.h"
#include "norv/diagnostics/Watchdog.h"
#include "norv/scheduling/CounterSnapshot.h"

#include <cstdio>
#include <cstdlib>

namespace norv::host {

// Carries the diagnostic options from the command line to the end of a job. ParseHostOptions
// offers TakeDiagnosticOption what it does not know itself, and the options gathered go to a
// DiagnosticsSession. Its constructor starts the recording, so it must exist before the job does,
// and only Finish writes anything out, so it must be called after the job.
bool TakeDiagnosticOption(const std::vector<std::string>& arguments, size_t& index, DiagnosticOptions& options,
                          std::string& error)
{
    const std::string& argument = arguments[index];
    if (argument == "--stats") {
        options.stats = true;
        return true;
    }
    std::optional<std::string>* target = argument == "--trace"       ? &options.tracePath
                                          : argument == "--trace-svg" ? &options.traceSvgPath
                                                                       : nullptr;
    if (!target)
        return false;
    // Still returns true below, so the caller can tell a missing file from an unknown option. With
    // "--trace t.json" at index 0, index ends at 1, on the value, and the caller's loop steps past
    // it.
    if (index + 1 >= arguments.size())
        error = argument + " needs a file";
    else
        *target = arguments[++index];
    return true;
}

std::string DiagnosticUsage()
{
    return "  --stats            print the counters of every component and scheduler after the job\n"
           "  --trace FILE       write a trace-event JSON of the job's messages (a timeline viewer opens it)\n"
           "  --trace-svg FILE   write the same trace as an SVG timeline\n";
}

DiagnosticsSession::DiagnosticsSession(const DiagnosticOptions& options) : m_Options(options)
{
    // The command line wins over NORV_TRACE, and an empty variable counts as unset.
    if (!m_Options.tracePath)
        if (const char* path = std::getenv("NORV_TRACE"); path && *path)
            m_Options.tracePath = path;
    lorvat::SlowHandlerWatchdog::ApplyEnvironment();
    if (m_Options.stats)
        lorvat::SetHandlingTimed(true);
    // One recording serves both files.
    if (m_Options.tracePath || m_Options.traceSvgPath)
        lorvat::MessageTrace::Start();
}

bool DiagnosticsSession::Finish()
{
    // A failed file does not stop the rest: the other file is still tried and the table still
    // printed.
    bool written = true;
    std::string error;
    if (m_Options.tracePath && !lorvat::MessageTrace::Write(*m_Options.tracePath, &error)) {
        std::fprintf(stderr, "norvhost: %s\n", error.c_str());
        written = false;
    }
    if (m_Options.traceSvgPath && !lorvat::MessageTrace::WriteSvg(*m_Options.traceSvgPath, &error)) {
        std::fprintf(stderr, "norvhost: %s\n", error.c_str());
        written = false;
    }
    if (m_Options.stats)
        std::fputs(lorvat::FormatCounterSnapshot(lorvat::TakeCounterSnapshot()).c_str(), stdout);
    return written;
}

} // namespace norv::host
