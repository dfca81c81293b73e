// SPDX-License-Identifier: MIT
#include "norv/platform/WaitCursor.h"

#include "norv/platform/posix/HandlerSlot.h"

#include <utility>

namespace norv::platform {
namespace {

// Tells one replaceable handler when a wait begins (true) and ends (false); while none is set,
// both calls do nothing. The slot is built on first use.
HandlerSlot<WaitCursorHandler>& Slot()
{
    static HandlerSlot<WaitCursorHandler> slot;
    return slot;
}

void Notify(bool busy)
{
    if (const WaitCursorHandler handler = Slot().Get())
        handler(busy);
}

} // namespace

WaitCursorHandler SetWaitCursorHandler(WaitCursorHandler handler)
{
    return Slot().Exchange(std::move(handler));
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
