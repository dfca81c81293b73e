// SPDX-License-Identifier: MIT
#include "norv/platform/MessageBox.h"

#include "norv/platform/posix/HandlerSlot.h"

#include <cstdio>
#include <utility>

namespace norv::platform {
namespace {

HandlerSlot<MessageBoxHandler>& Slot()
{
    static HandlerSlot<MessageBoxHandler> slot;
    return slot;
}

int WriteToStderr(const char* text, const char* caption)
{
    std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    return IDOK;
}

} // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    return Slot().Exchange(std::move(handler));
}

int MessageBox(const char* text, const char* caption, unsigned type)
{
    // Called outside the slot's lock: a dialog may take long, and may itself
    // report through another message box.
    if (const MessageBoxHandler handler = Slot().Get())
        return handler(text ? text : "", caption ? caption : "", type);
    return WriteToStderr(text, caption);
}

const char* ApplicationCaption()
{
    return "Norv";
}

} // namespace norv::platform
