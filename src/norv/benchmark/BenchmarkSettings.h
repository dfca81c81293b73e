// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <string>

namespace lorvat {

/// The system benchmark's settings. The library reads no configuration file:
/// a host sets each value here, and a value the host never set is read from
/// the environment variable named beside it, else it takes its default. A
/// variable that is set but empty counts as set (no address, no program). The
/// environment is read when a value is asked for, so it must not be changed
/// while a benchmark runs. Every function is thread-safe.
class NORV_EXPORT BenchmarkSettings {
public:
    BenchmarkSettings() = delete;

    /// The address the closing message asks the user to send the results to.
    /// NORV_SUPPORT_ADDRESS; default "the maintainers of your Norv
    /// installation", which ends the closing text's sentence as an address
    /// would.
    ///@{
    static void SetSupportAddress(std::string address);
    static std::string GetSupportAddress();
    ///@}

    /// The folder that receives the log, its CSV table and its chart; created
    /// when missing. NORV_BENCHMARK_LOG_DIR; default empty, the current
    /// directory.
    ///@{
    static void SetLogFolder(std::string folder);
    static std::string GetLogFolder();
    ///@}

    /// The system-information program started after a run, as a command line
    /// (split into arguments, no shell); empty for none.
    /// NORV_SYSINFO_PROGRAM; default empty: the log already holds the system
    /// summary.
    ///@{
    static void SetSysInfoProgram(std::string commandLine);
    static std::string GetSysInfoProgram();
    ///@}

    /// The text editor started after a run, as a command line; the log file's
    /// name is added as one more argument; empty for none.
    /// NORV_EDITOR_PROGRAM; default "xdg-open", which opens the log in the
    /// desktop's program for text.
    ///@{
    static void SetEditorProgram(std::string commandLine);
    static std::string GetEditorProgram();
    ///@}

    /// Forgets every value the host set, so that the environment and the
    /// defaults apply again.
    static void ClearHostSettings();
};

} // namespace lorvat
