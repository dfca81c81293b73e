// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <string>

namespace lorvat {

// Brings a diagnostic text to the user (a message box) or to the debugger
// output. Static operations only; keeps no state and may be called on any
// thread. A message box blocks the calling thread until it is answered.
class NORV_EXPORT CDebug {
public:
    CDebug() = delete;

    // Shows the text in a modal message box with one OK button.
    static void Msg(std::string text);
    // Shows first + " : " + second.
    static void Msg(std::string first, std::string second);
    // The same as Msg.
    static void Out(std::string text);
    static void Out(std::string first, std::string second);
    // Writes the text and a line feed to the debugger output; never waits.
    static void OutToDebugWindow(std::string text);
};

} // namespace lorvat
