// SPDX-License-Identifier: MIT
#include "remote/ProxyScheduler.h"

#include "remote/RemoteProxy.h"

#include "norv/object/HoldPtr.h"

#include <mutex>
#include <utility>

namespace norv::remote {
namespace {

thread_local bool t_Sending = false;
// The proxy this thread calls now (the innermost of its calls).
thread_local lorvat::CComponent* t_Calling = nullptr;

// The tally of one sending thread: several threads send, and a tally has
// one writer.
lorvat::SchedulerTally& ThreadTally()
{
    thread_local lorvat::SchedulerTally tally;
    return tally;
}

} // namespace

ProxyScheduler::ProxyScheduler() = default;

ProxyScheduler::~ProxyScheduler() noexcept = default;

bool ProxyScheduler::IsSending()
{
    return t_Sending;
}

ProxyScheduler::CallScope::CallScope(lorvat::CComponent& proxy) : m_Outer(std::exchange(t_Calling, &proxy))
{
}

ProxyScheduler::CallScope::~CallScope()
{
    t_Calling = m_Outer;
}

namespace {

bool CallsItNow(lorvat::CComponent* proxy)
{
    return t_Calling == proxy;
}

} // namespace

void ProxyScheduler::ComponentMessageEnqueued(lorvat::CComponent* component, bool)
{
    auto* proxy = dynamic_cast<RemoteProxy*>(component);
    // Held, so that the last service's end cannot delete it under the loop.
    auto held = lorvat::HoldPtr<lorvat::CComponent>::TryHold(component);
    if (!proxy || !held)
        return;
    // A thread that finds another one sending waits for it and then looks
    // again: its own message has left by the time it returns, whoever
    // handled it.
    std::unique_lock sending(proxy->m_SendLock, std::defer_lock);
    // A thread in a call on the proxy holds its lock, which another thread
    // sending waits for: this one sends without waiting for that one.
    if (!CallsItNow(proxy))
        sending.lock();
    while (proxy->HasMessages()) {
        if (!proxy->GetServiceGuard().TryClaim())
            return;
        lorvat::ServiceScope scope(*proxy);
        t_Sending = true;
        HandleNextMessageOf(proxy, ThreadTally());
        t_Sending = false;
    }
}

} // namespace norv::remote
