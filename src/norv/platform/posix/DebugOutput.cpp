// SPDX-License-Identifier: MIT
#include "norv/platform/DebugOutput.h"

#include <cstdio>
#include <mutex>

namespace norv::platform {
namespace {

std::mutex& HandlerLock()
{
    static std::mutex lock;
    return lock;
}

DebugOutputHandler& CurrentHandler()
{
    static DebugOutputHandler handler;
    return handler;
}

void WriteToStderr(const char* text)
{
    std::fputs(text ? text : "", stderr);
    std::fflush(stderr);
}

} // namespace

DebugOutputHandler SetDebugOutputHandler(DebugOutputHandler handler)
{
    std::lock_guard lock(HandlerLock());
    DebugOutputHandler previous = std::move(CurrentHandler());
    CurrentHandler() = std::move(handler);
    return previous;
}

void OutputDebugString(const char* text)
{
    DebugOutputHandler handler;
    {
        // Called outside the lock, so a handler may replace itself.
        std::lock_guard lock(HandlerLock());
        handler = CurrentHandler();
    }
    if (handler)
        handler(text ? text : "");
    else
        WriteToStderr(text);
}

} // namespace norv::platform
