// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

namespace lorvat {

class CComponent;

/// What a component's queue tells whoever services that component. Schedulers
/// implement it; the queue knows nothing else of them, which keeps messaging
/// below scheduling.
///
/// Threads: every call comes after the queue's lock has been left, on the
/// thread that changed the queue (any thread for an enqueue), so an
/// implementation may take its own locks or post a window message.
/// The queue reaches the observer through its owner's scheduler
/// (CComponent::GetQueueObserver) and does not own it.
class QueueObserver {
public:
    /// A message has gone into the component's queue; becameNonEmpty when it
    /// was the first in an empty queue.
    virtual void ComponentMessageEnqueued(CComponent* component, bool becameNonEmpty) = 0;
    /// A message has been taken out of the component's queue; becameEmpty
    /// when the queue holds nothing after it left.
    virtual void ComponentMessageDequeued(CComponent* component, bool becameEmpty) = 0;
    /// A flush has taken count messages out of the component's queue (never
    /// 0: a flush that removes nothing is not reported).
    virtual void ComponentMessagesFlushed(CComponent* component, size_t count) = 0;

protected:
    /// Observers are not destroyed through this interface.
    ~QueueObserver() = default;
};

} // namespace lorvat
