// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <string>

namespace lorvat {

/// Brings a diagnostic text to the user (a message box) or to the debugger
/// output.
///
/// The message box goes through the presenter installed with
/// norv::platform::SetMessageBoxHandler (by default the text is written to
/// stderr and answered at once); the debugger output through
/// norv::platform::SetDebugOutputHandler.
///
/// Threads: static operations only; keeps no state and may be called on any
/// thread. A message box blocks the calling thread until it is answered, so a
/// report made on a scheduler's worker thread halts that scheduler meanwhile.
class NORV_EXPORT CDebug {
public:
    CDebug() = delete;

    /// Shows the text in a modal message box with one OK button, captioned
    /// with the application's name, and returns once it is closed.
    static void Msg(std::string text);
    /// Shows first + " : " + second, as Msg(std::string) does.
    static void Msg(std::string first, std::string second);
    /// The same as Msg(std::string).
    static void Out(std::string text);
    /// The same as Msg(std::string, std::string).
    static void Out(std::string first, std::string second);
    /// Writes the text and a line feed to the debugger output; never waits.
    static void OutToDebugWindow(std::string text);
};

} // namespace lorvat
