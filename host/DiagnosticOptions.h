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

// The value of the option at arguments[index], moving index past it; what
// names the kind of value for the error ("a file"). A missing value, or
// another option in its place ("--trace --stats"), sets error and returns
// nothing: a value that starts with "--" is taken for an option the user
// forgot a value before.
std::optional<std::string> TakeOptionValue(const std::vector<std::string>& arguments, size_t& index,
                                           const char* what, std::string& error);

// Takes the option at arguments[index] (and its value) when it is one of
// these, moving index past it; a bad value sets error.
bool TakeDiagnosticOption(const std::vector<std::string>& arguments, size_t& index, DiagnosticOptions& options,
                          std::string& error);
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
