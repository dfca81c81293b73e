// SPDX-License-Identifier: MIT
#include "norv/platform/DebugOutput.h"

#include "norv/platform/posix/HandlerSlot.h"

#include <cstdio>
#include <utility>

namespace norv::platform {
namespace {

// Sends debug text to the handler in one process-wide slot, or to stderr while that is empty; null
// text becomes "".
HandlerSlot<DebugOutputHandler>& Slot()
{
    static HandlerSlot<DebugOutputHandler> slot;
    return slot;
}

void WriteToStderr(const char* text)
{
    std::fputs(text ? text : "", stderr);
    std::fflush(stderr);
}

} // namespace

DebugOutputHandler SetDebugOutputHandler(DebugOutputHandler handler)
{
    return Slot().Exchange(std::move(handler));
}

void OutputDebugString(const char* text)
{
    // The local copy keeps the handler alive through its call, even if it is replaced meanwhile.
    if (const DebugOutputHandler handler = Slot().Get())
        handler(text ? text : "");
    else
        WriteToStderr(text);
}

} // namespace norv::platform
