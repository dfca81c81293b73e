// SPDX-License-Identifier: MIT
#pragma once

#include "remote/RemoteExport.h"

#include "norv/scheduling/BaseScheduler.h"

namespace norv::remote {

/// The scheduler of every proxy (class "CRemoteProxyScheduler", made by the
/// bridge): it has no thread. A message queued to a proxy is handled at once
/// on the thread that queued it, so what a component dispatches to another
/// node has been handed to the message client when its dispatch returns, in
/// the order it was dispatched, and ahead of any call the same thread makes
/// next.
///
/// Threads: any thread may queue. Of several threads queueing to one proxy,
/// one at a time handles what its queue holds, in the queue's order; the
/// others wait for it, so that each returns only once its own message has
/// been handled.
class NORV_REMOTE_EXPORT ProxyScheduler : public lorvat::BaseScheduler {
public:
    ProxyScheduler();

    /// Handles the proxy's queue on the calling thread.
    void ComponentMessageEnqueued(lorvat::CComponent* component, bool becameNonEmpty) override;
    /// Whether the calling thread is handling a proxy's queued message now
    /// (as opposed to a call made on the proxy).
    static bool IsSending();

    /// Marks the calling thread, for the scope's life, as one that holds the
    /// proxy through a call in progress (the proxy's lock): what it sends to
    /// that proxy meanwhile (from a call that came back along its chain)
    /// does not wait for another thread's sending, which waits for that very
    /// lock.
    class CallScope {
    public:
        /// Marks the calling thread for this proxy, until the scope ends.
        explicit CallScope(lorvat::CComponent& proxy);
        /// Gives the mark back to what the thread held before.
        ~CallScope();
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        lorvat::CComponent* m_Outer;
    };

protected:
    ~ProxyScheduler() noexcept override;

private:
    bool StopsWithItsLastComponent() const override { return false; }
};

} // namespace norv::remote
