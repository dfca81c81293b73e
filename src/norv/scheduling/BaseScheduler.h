// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/messaging/Component.h"
#include "norv/messaging/QueueObserver.h"
#include "norv/platform/CriticalSection.h"
#include "norv/platform/Event.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace lorvat {

// What every scheduler shares: the attached components (ordered by address,
// which is the order of service), a round-robin position, a wake event that
// signals every change of the set, and the hooks through which queues report
// their traffic. A scheduler lives by its holds: its creator's and one per
// attached component. Attach and detach may run on any thread; servicing runs
// on the scheduler's own thread.
//
// Threads: m_ComponentsLock guards the attached set, the round-robin
// position, the component in service and those on their way out
// (m_Components, m_Current, m_InService, m_Leaving); OnComponentAttached/
// Detached run under it, and so does the change of the component's scheduler
// field as its queue sees it (the queue's lock is passed through inside). It
// may be taken inside a component's lock (attachment during initialisation),
// never the reverse: a service step picks its component under it and leaves
// it before the handler runs. m_PendingLock guards every change of
// m_PendingCount, which is atomic so that a pass can look without it, and is
// taken inside m_ComponentsLock, never the reverse. m_Running is atomic and
// the wake event may be set from any thread. The queue traffic hooks run on
// whichever thread changed the queue, after its lock was left;
// ComponentLeaving runs on the thread destroying a component, with no lock
// held.
class NORV_EXPORT BaseScheduler : public CComponent, public QueueObserver {
public:
    using ComponentEntry = std::pair<CComponent*, norv::platform::HANDLE>;

    // Adds the component, records this scheduler in it and takes one hold
    // for it. Throws SchedulerException when the component already has one.
    void AttachComponent(CComponent* component);
    // Removes the component, clears its scheduler and releases its hold; the
    // scheduler may be destroyed by this call. A private scheduler stops when
    // its last component leaves; the two shared ones keep running.
    void DetachComponent(CComponent* component);

    virtual void ServiceComponents();
    virtual void MessageEnqueued();
    virtual void MessageDequeued();
    virtual void StopScheduler();
    virtual void SetPriority(short affinity);

    // Queue traffic as the queues report it, with the component concerned and
    // whether its queue just became non-empty or empty. Called after the
    // queue's lock is left. The defaults pass on to MessageEnqueued /
    // MessageDequeued; a flush is not reported by default.
    void ComponentMessageEnqueued(CComponent* component, bool becameNonEmpty) override;
    void ComponentMessageDequeued(CComponent* component, bool becameEmpty) override;
    void ComponentMessagesFlushed(CComponent* component, size_t count) override;
    // Called by a component's destructor before it detaches, with no lock
    // held: returns once the servicing thread no longer services it, and no
    // later step picks it. Returns at once on the servicing thread itself.
    virtual void ComponentLeaving(CComponent* component);

    bool IsRunning() const { return m_Running.load(std::memory_order_acquire); }
    size_t GetComponentCount();
    norv::platform::HANDLE GetWakeEvent() const { return m_WakeEvent; }
    int32_t GetPendingCount();
    // Servicing threads, attached components, messages handled and the time
    // spent handling them (while handling is timed). Thread-safe.
    struct Counters {
        size_t threads = 0;
        size_t components = 0;
        uint64_t handled = 0;
        uint64_t busyNs = 0;
    };
    virtual Counters GetCounters();

    // One round-robin step: the component at the position handles at most one
    // message, and the position moves on by one whether or not it had work.
    void ServiceNextComponent();

    // Runs on the attaching thread at the end of every attach, once the
    // scheduler has taken the component in and before the attach returns;
    // null (the default) for none. Lets a test send at that very moment,
    // which is otherwise a window of a few instructions. Returns the hook it
    // replaces.
    using AttachHook = void (*)(CComponent* component);
    static AttachHook SetAttachHook(AttachHook hook);

protected:
    BaseScheduler();
    ~BaseScheduler() noexcept override;

    void Initialize() override;
    virtual void EnsureValidCurrent();
    virtual void SendServiceMessage();
    virtual void log(std::string line);

    // Nothing waits on an array of queue events any more (the worker sleeps on
    // one event of its own, a pass looks at the queues); the operation stays,
    // doing nothing, because classes derived from the exported scheduler may
    // call it.
    void GenerateWaitArray();
    bool IsSharedScheduler() const;
    // Whether the scheduler stops once its last component has left: a
    // private one does, the two shared ones do not.
    virtual bool StopsWithItsLastComponent() const { return !IsSharedScheduler(); }
    // Told of each change of the attached set, under m_ComponentsLock.
    virtual void OnComponentAttached(CComponent* component);
    virtual void OnComponentDetached(CComponent* component);
    // Told when the running flag has been cleared, after the wake event was
    // signalled, so a servicing thread waiting elsewhere can be woken too.
    virtual void OnRunningCleared();
    // A component whose destruction has begun: no step serves it any more.
    // Called with m_ComponentsLock held.
    bool IsLeaving(CComponent* component) const { return m_Leaving.contains(component); }
    // Has the component handle its next message; an exception that escapes
    // the handler is reported on the debug output and servicing goes on.
    // The calling thread's tally counts the message (and its time, while
    // handling is timed).
    static void HandleNextMessageOf(CComponent* component, SchedulerTally& tally);
    // The tally of a scheduler that services on one thread.
    SchedulerTally m_Tally;

    std::atomic<bool> m_Running{false};
    norv::platform::HANDLE m_WakeEvent;
    norv::platform::CriticalSection m_ComponentsLock;
    norv::platform::CriticalSection m_PendingLock;
    // Changed under m_PendingLock; read without it for a quick look.
    std::atomic<int32_t> m_PendingCount{0};
    std::set<ComponentEntry> m_Components;
    std::set<ComponentEntry>::iterator m_Current;

private:
    static std::atomic<AttachHook> s_AttachHook;

    // What ServiceNextComponent is handling, so that a component destroyed on
    // another thread meanwhile waits for it; and the components on their way
    // out, which no step picks any more. Guarded by m_ComponentsLock.
    CComponent* m_InService = nullptr;
    unsigned long m_ServicingThread = 0;
    int m_LeavingWaiters = 0;
    std::condition_variable_any m_ServiceEnded;
    std::set<CComponent*> m_Leaving;
};

} // namespace lorvat
