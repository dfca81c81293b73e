// SPDX-License-Identifier: MIT
#include "norv/platform/WaitCursor.h"

#include <mutex>
#include <utility>

namespace norv::platform {
namespace {

std::mutex& HandlerLock()
{
    static std::mutex lock;
    return lock;
}

WaitCursorHandler& CurrentHandler()
{
    static WaitCursorHandler handler;
    return handler;
}

void Notify(bool busy)
{
    WaitCursorHandler handler;
    {
        // Called outside the lock, so a handler may replace itself.
        std::lock_guard lock(HandlerLock());
        handler = CurrentHandler();
    }
    if (handler)
        handler(busy);
}

} // namespace

WaitCursorHandler SetWaitCursorHandler(WaitCursorHandler handler)
{
    std::lock_guard lock(HandlerLock());
    return std::exchange(CurrentHandler(), std::move(handler));
}

void BeginWaitCursor()
{
    Notify(true);
}

void EndWaitCursor()
{
    Notify(false);
}

} // namespace norv::platform
