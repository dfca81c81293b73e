// SPDX-License-Identifier: MIT
#include "norv/diagnostics/Debug.h"

#include "norv/platform/DebugOutput.h"
#include "norv/platform/MessageBox.h"

namespace lorvat {
namespace {

// Each overload ends in one of two platform calls: Msg and Out reach the message box,
// OutToDebugWindow the debugger output. The two-text forms join their parts first and then call
// the one-text form of the same name.
std::string Joined(const std::string& first, const std::string& second)
{
    return first + " : " + second;
}

} // namespace

void CDebug::Msg(std::string text)
{
    norv::platform::MessageBox(text.c_str(), norv::platform::ApplicationCaption(), norv::platform::MB_OK);
}

void CDebug::Msg(std::string first, std::string second)
{
    Msg(Joined(first, second));
}

void CDebug::Out(std::string text)
{
    Msg(std::move(text));
}

void CDebug::Out(std::string first, std::string second)
{
    Out(Joined(first, second));
}

void CDebug::OutToDebugWindow(std::string text)
{
    text += '\n';
    norv::platform::OutputDebugString(text.c_str());
}

} // namespace lorvat
