// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/messaging/Component.h"
#include "norv/messaging/SchedulerPort.h"
#include "norv/platform/CriticalSection.h"
#include "norv/platform/Event.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace lorvat {

/// What every scheduler shares: the attached components (ordered by address,
/// which is the order of service), a round-robin position, a wake event that
/// signals every change of the set, and the hooks through which queues report
/// their traffic. A scheduler lives by its holds: its creator's and one per
/// attached component. Attach and detach may run on any thread; servicing runs
/// on the scheduler's own thread.
///
/// Threads: m_ComponentsLock guards the attached set and the round-robin
/// position (m_Components, m_Current); a step claims its component's service
/// guard under it, which is what a detach or destruction waits on;
/// OnComponentAttached/
/// Detached run under it, and so does the change of the component's scheduler
/// field as its queue sees it (the queue's lock is passed through inside). It
/// may be taken inside a component's lock (attachment during initialisation),
/// never the reverse: a service step picks its component under it and leaves
/// it before the handler runs. m_PendingLock guards every change of
/// m_PendingCount, which is atomic so that a pass can look without it, and is
/// taken inside m_ComponentsLock, never the reverse. m_Running is atomic and
/// the wake event may be set from any thread. The queue traffic hooks run on
/// whichever thread changed the queue, after its lock was left; the
/// component's detach waits for them before it calls DetachComponent.
class NORV_EXPORT BaseScheduler : public CComponent, public SchedulerPort {
public:
    /// An attached component with its queue's event, as the attached set
    /// files it: ordered by the component's address, then by the event.
    using ComponentEntry = std::pair<CComponent*, norv::platform::HANDLE>;

    /// Adds the component, records this scheduler in it and takes one hold
    /// for it. A stopped scheduler stays stopped.
    /// \throws SchedulerException "Attaching component to more than one
    ///         scheduler" when the component already has a scheduler.
    void AttachComponent(CComponent* component) override;
    /// Removes the component, clears its scheduler and releases its hold; the
    /// scheduler may be destroyed by this call. A private scheduler stops when
    /// its last component leaves; the two shared ones keep running. A
    /// component that is not attached here is left alone.
    void DetachComponent(CComponent* component) override;

    /// One service pass, for a scheduler that the host's message loop drives;
    /// nothing here nor on a scheduler with threads of its own.
    virtual void ServiceComponents();
    /// Told of every enqueue into an attached component's queue, whichever
    /// component it was; nothing here.
    virtual void MessageEnqueued();
    /// Told of every dequeue from an attached component's queue; nothing
    /// here.
    virtual void MessageDequeued();
    /// Clears the running flag; nothing sets it again. Called for every
    /// scheduler at shutdown.
    virtual void StopScheduler();
    /// Takes the priority bits of a thread affinity value (ThreadAffinity);
    /// nothing here.
    void SetPriority(short affinity) override;

    /// Queue traffic as the queues report it, with the component concerned and
    /// whether its queue just became non-empty or empty. Called after the
    /// queue's lock is left. The defaults pass on to MessageEnqueued /
    /// MessageDequeued; a flush is not reported by default.
    ///@{
    void ComponentMessageEnqueued(CComponent* component, bool becameNonEmpty) override;
    void ComponentMessageDequeued(CComponent* component, bool becameEmpty) override;
    void ComponentMessagesFlushed(CComponent* component, size_t count) override;
    ///@}

    /// Whether the scheduler serves its components: from its initialisation
    /// until it is stopped or, for a private one, loses its last component.
    /// Any thread.
    bool IsRunning() const { return m_Running.load(std::memory_order_acquire); }
    /// The number of attached components. Any thread.
    size_t GetComponentCount();
    /// The manual-reset event signalled at every change of the attached set
    /// and when the scheduler stops. The scheduler owns and closes it.
    norv::platform::HANDLE GetWakeEvent() const { return m_WakeEvent; }
    /// Messages enqueued minus messages dequeued over the attached components,
    /// kept by the user-interface scheduler only (0 on the others). Any thread.
    int32_t GetPendingCount();
    /// Servicing threads, attached components, messages handled and the time
    /// spent handling them (while handling is timed). Thread-safe.
    struct Counters {
        size_t threads = 0;    ///< Threads that service the components.
        size_t components = 0; ///< Components attached now.
        uint64_t handled = 0;  ///< Messages handled since creation.
        uint64_t busyNs = 0;   ///< Nanoseconds spent in handlers, while handling is timed.
    };
    /// The scheduler's counters now; one thread here, the one that services.
    virtual Counters GetCounters();

    /// One round-robin step: the component at the position handles at most one
    /// message, and the position moves on by one whether or not it had work.
    /// A component whose service guard is closed (on its way out) is
    /// skipped. Runs on the servicing thread; an exception that escapes the
    /// handler goes to the debug output.
    void ServiceNextComponent();

    /// Runs on the attaching thread at the end of every attach, once the
    /// scheduler has taken the component in and before the attach returns;
    /// null (the default) for none.
    using AttachHook = void (*)(CComponent* component);
    /// Installs the attach hook for every scheduler and returns the hook it
    /// replaces; null removes it. Lets a test send at that very moment, which
    /// is otherwise a window of a few instructions. Any thread.
    static AttachHook SetAttachHook(AttachHook hook);

protected:
    /// Named "Unspecified" until its factory names it; not running until
    /// Initialize.
    BaseScheduler();
    /// Closes the wake event. Runs when the last hold goes.
    ~BaseScheduler() noexcept override;

    /// Sets the running flag.
    void Initialize() override;
    /// Decides where the position goes when it has run off the end; the base
    /// leaves it there, so a pass ends. Called with m_ComponentsLock held.
    virtual void EnsureValidCurrent();
    /// Asks the servicing thread for a pass; nothing here.
    virtual void SendServiceMessage();
    /// Takes a line for the scheduler's log; the base discards it.
    virtual void log(std::string line);

    /// Nothing waits on an array of queue events any more (the worker sleeps on
    /// one event of its own, a pass looks at the queues); the operation stays,
    /// doing nothing, because classes derived from the exported scheduler may
    /// call it.
    void GenerateWaitArray();
    /// Whether this is the default scheduler or the user-interface scheduler.
    bool IsSharedScheduler() const;
    /// Whether ComponentMessageEnqueued is to hear of every enqueue (the
    /// default, which MessageEnqueued relies on) or only of those that make
    /// a queue non-empty; read once, as a component is attached.
    virtual bool HearsEveryEnqueue() const { return true; }
    /// Whether the scheduler stops once its last component has left: a
    /// private one does, the two shared ones do not.
    virtual bool StopsWithItsLastComponent() const { return !IsSharedScheduler(); }
    /// Told of each change of the attached set, under m_ComponentsLock; the
    /// component's scheduler is already set (attach) or cleared (detach).
    /// Nothing here.
    ///@{
    virtual void OnComponentAttached(CComponent* component);
    virtual void OnComponentDetached(CComponent* component);
    ///@}
    /// Told when the running flag has been cleared, after the wake event was
    /// signalled, so a servicing thread waiting elsewhere can be woken too.
    virtual void OnRunningCleared();
    /// A component on its way out (detached or being destroyed): no step
    /// serves it any more.
    static bool IsLeaving(CComponent* component) { return component->GetServiceGuard().IsClosed(); }
    /// How long a stop waits for the servicing threads to end.
    static constexpr unsigned long kStopWaitMs = 2000;
    /// Has the component handle its next message; an exception that escapes
    /// the handler is reported on the debug output and servicing goes on.
    /// The calling thread's tally counts the message (and its time, while
    /// handling is timed).
    static void HandleNextMessageOf(CComponent* component, SchedulerTally& tally);
    /// The lock a component's handling takes (re-entrant): held across a
    /// run of handlings on one thread, each of them takes it again without
    /// a locked operation. Leave it before the service scope ends, which may
    /// delete the component.
    static norv::platform::CriticalSection& HandlingLockOf(CComponent* component)
    {
        return component->m_ComponentLock;
    }
    /// The tally of a scheduler that services on one thread.
    SchedulerTally m_Tally;

    /// True from Initialize until the scheduler stops.
    std::atomic<bool> m_Running{false};
    /// Manual-reset, created signalled; set at every change of the attached
    /// set.
    norv::platform::HANDLE m_WakeEvent;
    /// Guards the attached set and the position (see the class).
    norv::platform::CriticalSection m_ComponentsLock;
    /// Guards every change of m_PendingCount; taken inside m_ComponentsLock.
    norv::platform::CriticalSection m_PendingLock;
    /// Changed under m_PendingLock; read without it for a quick look.
    std::atomic<int32_t> m_PendingCount{0};
    /// The attached components; guarded by m_ComponentsLock.
    std::set<ComponentEntry> m_Components;
    /// The entry to serve next, or the end; guarded by m_ComponentsLock.
    std::set<ComponentEntry>::iterator m_Current;

private:
    static std::atomic<AttachHook> s_AttachHook;
};

} // namespace lorvat
