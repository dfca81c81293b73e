// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/platform/WindowQueue.h"
#include "norv/scheduling/BaseScheduler.h"

namespace lorvat {

/// The user-interface scheduler: it has no thread of its own. When a message
/// arrives and no pass has been asked for yet, it posts the service message
/// to the system window; the UI thread's message loop delivers it, and each
/// delivery runs one pass that gives every attached component at most one
/// message, posting again while messages remain. Passes run on the UI thread
/// only; the traffic hooks run on any thread. The application's start-up
/// creates it by name ("DefaultScheduler", type "Scheduler").
///
/// The pending count (enqueued minus dequeued) is kept for what it tells, but
/// a pass decides by the queues themselves: reports that race with an attach
/// or detach can leave the count off by some, and a count that says 0 while a
/// queue holds messages would strand them. Each pass sets the count right.
///
/// Threads: every change of the pending count and of the pass-requested mark
/// is made under m_PendingLock, and the service message is posted inside it,
/// so a burst gives one post whichever threads race. A pass settles the count
/// with m_ComponentsLock held and m_PendingLock inside it, the order an attach
/// takes them in too. s_MessageWnd is atomic, set by the host's start-up and
/// read by every poster.
class NORV_EXPORT DefaultScheduler : public BaseScheduler {
public:
    /// The window message that asks for a service pass; both parameters 0.
    static constexpr unsigned ServiceMessage = 4457;

    /// The system window that receives the service message, for every
    /// user-interface scheduler; null, the default, until the host's start-up
    /// sets it. Any thread.
    ///@{
    static void SetMessageWnd(norv::platform::HWND window);
    static norv::platform::HWND GetMessageWnd();
    ///@}

    /// One service pass; with nothing queued it costs a look at each queue.
    /// Gives each attached component at most one message, asks for the next
    /// pass while messages remain, and does nothing once stopped. UI thread
    /// only.
    void ServiceComponents() override;
    /// Counts the message and asks for a pass unless one is on its way. Any
    /// thread.
    void MessageEnqueued() override;
    /// Counts the message down. Any thread.
    void MessageDequeued() override;
    /// Takes the flushed messages off the pending count. Any thread.
    void ComponentMessagesFlushed(CComponent* component, size_t count) override;

protected:
    /// Runs when the application releases the scheduler at shutdown.
    ~DefaultScheduler() noexcept override;
    /// Posts the service message to the system window; a failed post goes to
    /// the debug output as "Error posting message : " and the platform's
    /// text, and counts as made.
    void SendServiceMessage() override;
    /// Counts the messages a component brings with it, or leaves with.
    ///@{
    void OnComponentAttached(CComponent* component) override;
    void OnComponentDetached(CComponent* component) override;
    ///@}

private:
    template <class T>
    friend class ObjectFactoryClass;

    DefaultScheduler();
    void AddPending(int32_t count, bool wantsPass);
    // Called with m_PendingLock held.
    void RequestPass();
    bool AnyQueueHoldsMessages();
    void SettlePendingCount();
    bool WakeEventSignalled();

    static std::atomic<norv::platform::HWND> s_MessageWnd;
    // A service message is on its way and its pass has not begun; guarded
    // by m_PendingLock. One is enough: a pass serves every component.
    bool m_PassRequested = false;
};

} // namespace lorvat
