// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/platform/WindowQueue.h"
#include "norv/scheduling/BaseScheduler.h"

#include <optional>

namespace lorvat {

/// The user-interface scheduler, whatever its class name says: it is
/// published as CComponent::s_UIScheduler (GetUIScheduler) and serves the
/// components of thread affinity 8. "The default scheduler"
/// (s_DefaultScheduler, GetWorkerScheduler) is another object altogether:
/// the worker, a ThreadScheduler or a PoolScheduler, that serves affinity 2.
///
/// It has no thread of its own. When a message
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
/// takes them in too. The pass's position (m_Position) is guarded by
/// m_ComponentsLock; a step claims its component's service guard under it,
/// which is what a detach or destruction waits on, and leaves it before the
/// handler runs. s_MessageWnd is atomic, set by the host's start-up and read
/// by every poster.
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
    /// Messages enqueued minus messages dequeued over the attached
    /// components, as the queues reported them; each pass sets it to what
    /// the queues hold. Any thread.
    int32_t GetPendingCount() const { return m_PendingCount.load(std::memory_order_acquire); }

protected:
    /// Runs when the application releases the scheduler at shutdown.
    ~DefaultScheduler() noexcept override;
    /// Posts the service message to the system window; a failed post goes to
    /// the debug output as "Error posting message : " and the platform's
    /// text, and counts as made.
    void SendServiceMessage() override;
    /// Counts the messages a component brings with it, or leaves with.
    ///@{
    void OnComponentAttached(CComponent* component) NORV_REQUIRES(m_ComponentsLock) override;
    void OnComponentDetached(CComponent* component) NORV_REQUIRES(m_ComponentsLock) override;
    ///@}
    /// One round-robin step of a pass: the first component after the last
    /// one served (in the attached set's order) handles at most one message,
    /// and the position moves on to it whether or not it had work; false,
    /// and nothing done, once the pass has run off the end. A component
    /// whose service guard is closed (on its way out) is skipped. A detach
    /// needs no care: the position is a place in the order, not an entry.
    /// UI thread; an exception that escapes the handler goes to the debug
    /// output.
    bool ServiceNextComponent();

private:
    template <class T>
    friend class ObjectFactoryClass;

    DefaultScheduler();
    void AddPending(int32_t count, bool wantsPass);
    void RequestPass() NORV_REQUIRES(m_PendingLock);
    bool AnyQueueHoldsMessages();
    void SettlePendingCount();
    bool WakeEventSignalled();

    // Guards every change of m_PendingCount and m_PassRequested; taken inside
    // m_ComponentsLock, never the reverse.
    norv::platform::CriticalSection m_PendingLock;
    // Changed under m_PendingLock; read without it for a quick look.
    std::atomic<int32_t> m_PendingCount{0};
    // The entry the pass served last; empty at the start of a pass. Guarded
    // by m_ComponentsLock.
    std::optional<ComponentEntry> m_Position NORV_GUARDED_BY(m_ComponentsLock);

    static std::atomic<norv::platform::HWND> s_MessageWnd;
    // A service message is on its way and its pass has not begun; guarded
    // by m_PendingLock. One is enough: a pass serves every component.
    bool m_PassRequested NORV_GUARDED_BY(m_PendingLock) = false;
};

} // namespace lorvat
