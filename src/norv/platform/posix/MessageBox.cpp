// SPDX-License-Identifier: MIT
#include "norv/platform/MessageBox.h"

#include <cstdio>
#include <mutex>

namespace norv::platform {
namespace {

std::mutex& HandlerLock()
{
    static std::mutex lock;
    return lock;
}

MessageBoxHandler& CurrentHandler()
{
    static MessageBoxHandler handler;
    return handler;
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
    std::lock_guard lock(HandlerLock());
    MessageBoxHandler previous = std::move(CurrentHandler());
    CurrentHandler() = std::move(handler);
    return previous;
}

int MessageBox(const char* text, const char* caption, unsigned type)
{
    MessageBoxHandler handler;
    {
        // Called outside the lock: a dialog may take long, and may itself
        // report through another message box.
        std::lock_guard lock(HandlerLock());
        handler = CurrentHandler();
    }
    if (handler)
        return handler(text ? text : "", caption ? caption : "", type);
    return WriteToStderr(text, caption);
}

const char* ApplicationCaption()
{
    return "Norv";
}

} // namespace norv::platform
