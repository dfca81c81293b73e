// SPDX-License-Identifier: MIT
#pragma once

#include "norv/messaging/QueueObserver.h"

namespace lorvat {

class CComponent;

/// What a component asks of whoever services it: take it in, let it go, set
/// the priority of its thread, and hear of its queue's traffic. Schedulers
/// implement it (BaseScheduler); a component reaches its scheduler through
/// this port alone, which keeps messaging below scheduling.
///
/// Threads: AttachComponent and DetachComponent may be called on any thread,
/// never on two threads at once for one component; SetPriority on any
/// thread. The component does not own its port: the scheduler keeps itself
/// alive through the hold it takes for each attached component.
class SchedulerPort : public QueueObserver {
public:
    /// Takes the component in: records this port in it (through
    /// CComponent::PublishScheduler) and takes a hold for it.
    virtual void AttachComponent(CComponent* component) = 0;
    /// Lets the component go and releases its hold; the scheduler may be
    /// destroyed by this call.
    virtual void DetachComponent(CComponent* component) = 0;
    /// Takes the priority bits of a thread affinity value (ThreadAffinity).
    virtual void SetPriority(short affinity) = 0;

protected:
    /// Ports are not destroyed through this interface.
    ~SchedulerPort() = default;
};

} // namespace lorvat
