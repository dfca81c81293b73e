// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace norv::host {

// What the host records about its job: the counter table, a trace file and
// its picture.
struct DiagnosticOptions {
    bool stats = false;
    std::optional<std::string> tracePath;
    std::optional<std::string> traceSvgPath;
};

// The command line with every "--opt=value" split in two; attached[i] says
// that arguments[i] was given after "=", so it is a value whatever it looks
// like.
struct CommandLine {
    std::vector<std::string> arguments;
    std::vector<bool> attached;
};

// Splits "--opt=value" for the options of valueOptions; "--flag=value" for
// an option of flags is refused ("--stats takes no value"), and any other
// argument is kept whole for the caller to judge.
std::optional<CommandLine> SplitAttachedValues(const std::vector<std::string>& arguments,
                                               const std::vector<std::string>& valueOptions,
                                               const std::vector<std::string>& flags, std::string& error);

// The value of the option at arguments[index], moving index past it; what
// names the kind of value for the error ("a file"). A missing or empty value,
// or another option in its place ("--trace --stats"), sets error and returns
// nothing: a value that starts with "--" is taken for an option the user
// forgot a value before, unless it came after "=".
std::optional<std::string> TakeOptionValue(const CommandLine& line, size_t& index, const char* what,
                                           std::string& error);

// The options below that take a value, and those that take none.
const std::vector<std::string>& DiagnosticValueOptions();
const std::vector<std::string>& DiagnosticFlags();

// Takes the option at arguments[index] (and its value) when it is one of
// these, moving index past it; a bad value sets error.
bool TakeDiagnosticOption(const CommandLine& line, size_t& index, DiagnosticOptions& options, std::string& error);
// Takes the trace file from NORV_TRACE when no --trace gave one, then refuses
// a trace and its picture going to one file, where one would overwrite the
// other. Returns false with the reason in error.
bool CompleteDiagnosticOptions(DiagnosticOptions& options, std::string& error);
std::string DiagnosticUsage();

// From the start of a job to its end: turns on what the options and the
// environment (NORV_SLOW_HANDLER_MS) ask for, and at Finish writes the files
// (saying how many events the trace dropped, when it dropped any) and
// prints the table. Finish returns false when a file could not be written.
class DiagnosticsSession {
public:
    explicit DiagnosticsSession(const DiagnosticOptions& options);
    bool Finish();

private:
    DiagnosticOptions m_Options;
};

} // namespace norv::host
