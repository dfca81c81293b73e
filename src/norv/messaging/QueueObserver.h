// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

namespace lorvat {

class CComponent;

// What a component's queue tells whoever services that component. Schedulers
// implement it; the queue knows nothing else of them, which keeps messaging
// below scheduling. Every call comes after the queue's lock has been left, on
// the thread that changed the queue (any thread for an enqueue).
class QueueObserver {
public:
    // becameNonEmpty: this message was the first in an empty queue.
    virtual void ComponentMessageEnqueued(CComponent* component, bool becameNonEmpty) = 0;
    // becameEmpty: the queue holds nothing after this message left it.
    virtual void ComponentMessageDequeued(CComponent* component, bool becameEmpty) = 0;
    // count: how many messages a flush took away (never 0).
    virtual void ComponentMessagesFlushed(CComponent* component, size_t count) = 0;

protected:
    ~QueueObserver() = default;
};

} // namespace lorvat
