// SPDX-License-Identifier: MIT
#include "DiagnosticOptions.h"

#include "norv/diagnostics/MessageTrace.h"
#include "norv/diagnostics/Watchdog.h"
#include "norv/scheduling/CounterSnapshot.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace norv::host {

namespace {

// Two spellings of one file ("t.json", "./t.json", an absolute path) are one
// file; neither need exist yet.
bool SameFile(const std::string& first, const std::string& second)
{
    bool resolvedBoth = true;
    auto resolved = [&](const std::string& path) {
        std::error_code error;
        // The path is made absolute first, since weakly_canonical may leave a relative path
        // relative when no part of it exists. Existing parts are then resolved and the rest is
        // tidied as text, so "t.json" and "./t.json" come out equal before either is written.
        std::filesystem::path full = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
        resolvedBoth = resolvedBoth && !error;
        return full;
    };
    const std::filesystem::path a = resolved(first);
    const std::filesystem::path b = resolved(second);
    // An error in resolving either path leaves the spelling as the only evidence, so identical
    // strings still count as one file.
    return resolvedBoth ? a == b : first == second;
}

// Said on the terminal, since the files alone would leave a user reading a
// timeline with a hole in it as the whole story.
void ReportDroppedEvents()
{
    // Recording stops before the counts are read, and Finish calls this before it writes either
    // file.
    lorvat::MessageTrace::Stop();
    const uint64_t dropped = lorvat::MessageTrace::DroppedEvents();
    if (dropped == 0)
        return;
    std::fprintf(stderr,
                 "norvhost: the trace dropped %llu of %llu events: each thread keeps its last %zu "
                 "(NORV_TRACE_EVENTS sets how many)\n",
                 static_cast<unsigned long long>(dropped),
                 static_cast<unsigned long long>(lorvat::MessageTrace::OfferedEvents()),
                 lorvat::MessageTrace::EventsPerThread());
}

} // namespace

// Functions, not globals: the host's own lists are built from them while
// statics are initialised.
const std::vector<std::string>& DiagnosticValueOptions()
{
    // A name added here needs its branch in TakeDiagnosticOption too. Without one the value is
    // split off, but ParseHostOptions still ends in "unknown option".
    static const std::vector<std::string> names = {"--trace", "--trace-svg"};
    return names;
}

const std::vector<std::string>& DiagnosticFlags()
{
    // This list serves only to refuse a joined value, as in "--stats=1"; the plain flag is
    // recognised in TakeDiagnosticOption.
    static const std::vector<std::string> names = {"--stats"};
    return names;
}

// Knows names only, not what they mean: "--foo=1" passes through whole and is refused later by
// ParseHostOptions as unknown.
std::optional<CommandLine> SplitAttachedValues(const std::vector<std::string>& arguments,
                                               const std::vector<std::string>& valueOptions,
                                               const std::vector<std::string>& flags, std::string& error)
{
    auto among = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    CommandLine line;
    for (const std::string& argument : arguments) {
        // The first "=" divides, so a value may hold more of them: "--trace=a=b.json" gives
        // "--trace" and "a=b.json". Without one, substr takes the whole argument as the name.
        const size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        if (argument.rfind("--", 0) != 0 || equals == std::string::npos || !among(valueOptions, name)) {
            if (equals != std::string::npos && among(flags, name)) {
                error = name + " takes no value";
                return std::nullopt;
            }
            line.arguments.push_back(argument);
            line.attached.push_back(false);
            continue;
        }
        // Both vectors grow in step, two entries for one argument, because TakeOptionValue reads
        // them with the same index.
        line.arguments.push_back(name);
        line.attached.push_back(false);
        line.arguments.push_back(argument.substr(equals + 1));
        line.attached.push_back(true);
    }
    return line;
}

// On failure index stays on the option and error is set.
std::optional<std::string> TakeOptionValue(const CommandLine& line, size_t& index, const char* what,
                                           std::string& error)
{
    const std::string& option = line.arguments[index];
    if (index + 1 >= line.arguments.size() || (line.attached[index + 1] && line.arguments[index + 1].empty())) {
        error = option + " needs " + what;
        return std::nullopt;
    }
    const std::string& value = line.arguments[index + 1];
    // In "--trace --stats" the second word was not attached and is refused, while
    // "--trace=--stats" names a file called "--stats".
    if (!line.attached[index + 1] && value.rfind("--", 0) == 0) {
        error = option + " needs " + what + ", not the option " + value;
        return std::nullopt;
    }
    // Index stops on the value, not behind it; the ++i of the loop in ParseHostOptions takes the
    // last step.
    ++index;
    return value;
}

// True means the option was recognised, not that its value was good. The caller tells the two
// apart by error, which must therefore be empty on entry.
bool TakeDiagnosticOption(const CommandLine& line, size_t& index, DiagnosticOptions& options, std::string& error)
{
    const std::string& argument = line.arguments[index];
    if (argument == "--stats") {
        options.stats = true;
        return true;
    }
    std::optional<std::string>* target = argument == "--trace"       ? &options.tracePath
                                          : argument == "--trace-svg" ? &options.traceSvgPath
                                                                       : nullptr;
    if (!target)
        return false;
    // A refused value leaves the target as it was, and a repeated option replaces the earlier
    // path.
    if (std::optional<std::string> path = TakeOptionValue(line, index, "a file", error))
        *target = std::move(path);
    return true;
}

bool CompleteDiagnosticOptions(DiagnosticOptions& options, std::string& error)
{
    // An empty NORV_TRACE counts as unset. The variable is read before the comparison below, so
    // NORV_TRACE=t.json together with "--trace-svg ./t.json" is refused as well.
    if (!options.tracePath)
        if (const char* path = std::getenv("NORV_TRACE"); path && *path)
            options.tracePath = path;
    if (options.tracePath && options.traceSvgPath && SameFile(*options.tracePath, *options.traceSvgPath)) {
        error = "the trace and its picture would overwrite each other in " + *options.traceSvgPath +
                "; give --trace-svg another file";
        return false;
    }
    return true;
}

// HostUsage inserts this text between its own sections, so the column widths must match the ones
// there and the last line must end in a newline.
std::string DiagnosticUsage()
{
    return "  --stats            print the counters of every component and scheduler after the job\n"
           "  --trace FILE       write a trace-event JSON of the job's messages (a timeline viewer opens it)\n"
           "  --trace-svg FILE   write the same trace as an SVG timeline\n"
           "                     (NORV_TRACE_EVENTS: the events each thread keeps, default " +
           std::to_string(lorvat::MessageTrace::kDefaultEventsPerThread) + ")\n";
}

// Keeps its own copy of the options, so Finish does not depend on the caller's. The watchdog's
// environment is applied whatever the options say.
DiagnosticsSession::DiagnosticsSession(const DiagnosticOptions& options) : m_Options(options)
{
    lorvat::SlowHandlerWatchdog::ApplyEnvironment();
    if (m_Options.stats)
        lorvat::SetHandlingTimed(true);
    if (m_Options.tracePath || m_Options.traceSvgPath)
        lorvat::MessageTrace::Start();
}

bool DiagnosticsSession::Finish()
{
    bool written = true;
    std::string error;
    if (m_Options.tracePath || m_Options.traceSvgPath)
        ReportDroppedEvents();
    // A failed file does not end Finish: the picture and the table are still attempted, and the
    // failure shows in the return value.
    if (m_Options.tracePath && !lorvat::MessageTrace::Write(*m_Options.tracePath, &error)) {
        std::fprintf(stderr, "norvhost: %s\n", error.c_str());
        written = false;
    }
    if (m_Options.traceSvgPath && !lorvat::MessageTrace::WriteSvg(*m_Options.traceSvgPath, &error)) {
        std::fprintf(stderr, "norvhost: %s\n", error.c_str());
        written = false;
    }
    // The table goes to standard output as a result of the job, the messages above to standard
    // error.
    if (m_Options.stats)
        std::fputs(lorvat::FormatCounterSnapshot(lorvat::TakeCounterSnapshot()).c_str(), stdout);
    return written;
}

} // namespace norv::host
