// SPDX-License-Identifier: MIT
#pragma once

#include <mutex>
#include <utility>

namespace norv::platform {

// A process-wide handler that any thread may replace or call. A caller copies
// the handler out under the lock and calls the copy with no lock held, so a
// handler may replace itself, take long, or call through another slot.
// Thread-safe.
template <class Handler>
class HandlerSlot {
public:
    // Installs next and returns the handler it replaces.
    Handler Exchange(Handler next)
    {
        std::lock_guard lock(m_Lock);
        return std::exchange(m_Handler, std::move(next));
    }

    // A copy of the current handler, to be called outside the lock.
    Handler Get() const
    {
        std::lock_guard lock(m_Lock);
        return m_Handler;
    }

private:
    mutable std::mutex m_Lock;
    Handler m_Handler;
};

} // namespace norv::platform
