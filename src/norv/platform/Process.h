// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <string>
#include <vector>

namespace norv::platform {

/// \file
/// Starting other programs, and naming this process. No shell is involved at
/// any point: the program gets exactly the arguments given, so no character of
/// a file name is ever interpreted. The started program runs on its own, in a
/// process group of its own (a Ctrl-C meant for this program does not reach
/// it), with every signal at its default disposition; nobody waits for it, and
/// it is reaped when it ends. All functions are thread-safe.

/// Window show modes, accepted for the call's shape. Programs started here get
/// no window from us, so the mode is not used.
///@{
inline constexpr unsigned SW_HIDE = 0;
inline constexpr unsigned SW_SHOWNORMAL = 1;
inline constexpr unsigned SW_SHOW = 5;
///@}

/// Results of the start functions: anything above 31 means started. Which
/// error each failure gives is listed at StartProgram.
///@{
inline constexpr unsigned PROGRAM_STARTED = 33;
inline constexpr unsigned ERROR_OUT_OF_RESOURCES = 0;
inline constexpr unsigned ERROR_FILE_NOT_FOUND = 2;
inline constexpr unsigned ERROR_PATH_NOT_FOUND = 3;
inline constexpr unsigned ERROR_ACCESS_DENIED = 5;
inline constexpr unsigned ERROR_BAD_FORMAT = 11;
///@}

/// Splits a command line into arguments the way such command lines have always
/// been split: runs of spaces and tabs separate arguments; double quotes group
/// (and are removed), so "a b" is one argument; inside or outside quotes, 2n
/// backslashes followed by a quote give n backslashes and a grouping quote,
/// 2n+1 give n backslashes and a literal quote; other backslashes are literal.
NORV_EXPORT std::vector<std::string> SplitCommandLine(const std::string& commandLine);

/// Starts program with the arguments (not counting the program itself, which
/// becomes the new program's first argument). A program name without '/' is
/// looked up on PATH. Returns PROGRAM_STARTED, or an error code with
/// GetLastError set to the errno: ERROR_FILE_NOT_FOUND (ENOENT, also for an
/// empty name), ERROR_PATH_NOT_FOUND (ENOTDIR), ERROR_ACCESS_DENIED (EACCES),
/// ERROR_BAD_FORMAT (ENOEXEC: not a program this system can run),
/// ERROR_OUT_OF_RESOURCES (anything else).
NORV_EXPORT unsigned StartProgram(const std::string& program, const std::vector<std::string>& arguments);

/// Splits commandLine with SplitCommandLine and starts its first argument with
/// the rest, as StartProgram does; same results. A null or blank command line
/// gives ERROR_FILE_NOT_FOUND.
NORV_EXPORT unsigned WinExec(const char* commandLine, unsigned showMode);

/// This machine's host name (empty when the system gives none), for naming
/// the process among others.
NORV_EXPORT std::string HostName();
/// This process's id, for naming the process among others.
NORV_EXPORT unsigned long CurrentProcessId();

} // namespace norv::platform
