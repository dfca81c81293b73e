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

// Takes the option at arguments[index] (and its value) when it is one of
// these, moving index past it; a missing value sets error.
bool TakeDiagnosticOption(const std::vector<std::string>& arguments, size_t& index, DiagnosticOptions& options,
                          std::string& error);
std::string DiagnosticUsage();

// From the start of a job to its end: turns on what the options and the
// environment (NORV_TRACE, NORV_SLOW_HANDLER_MS) ask for, and at Finish
// writes the files and prints the table. Finish returns false when a file
// could not be written.
class DiagnosticsSession {
public:
    explicit DiagnosticsSession(const DiagnosticOptions& options);
    bool Finish();

private:
    DiagnosticOptions m_Options;
};

} // namespace norv::host
