// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/diagnostics/HandlingCounters.h"
#include "norv/messaging/ComponentLink.h"
#include "norv/messaging/Creation.h"
#include "norv/messaging/MessageQueue.h"
#include "norv/messaging/SchedulerPort.h"
#include "norv/messaging/ServiceGuard.h"
#include "norv/object/BaseObject.h"
#include "norv/object/HoldPtr.h"
#include "norv/platform/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace lorvat {

class BaseScheduler;
class CClassRegistry;
class CMessage;
class CMessageEngine;
class EventMessage;
class PrecisionClock;

/// The framework object that receives messages: a queue, the scheduler that
/// services it, and a lock that serialises its message handling. Any thread
/// may enqueue to a component; its messages are handled one at a time, on its
/// scheduler's thread or on the thread of a caller. Derive a component from
/// it, override Initialize for its start-up and MessageReceiver to answer
/// the message classes it handles (testing each message's type, and passing
/// what it does not handle to ParentMessageReceiver), and register a factory
/// for it, so that it is created by class name; its factory's thread
/// affinity picks its scheduler.
///
/// Lifetime: the last release (ReleaseObject) takes the component out of the
/// object registry, the engine's tables, its sender link and its scheduler,
/// and waits until no other thread handles its messages, all before any
/// destructor runs; then it is deleted. A handler may release its own
/// component's last hold: the deletion then waits until that service is
/// over. Replies to a component that has gone are dropped and counted
/// (ComponentCounters::UndeliveredReplies of the replier). Deleting a
/// component directly while it is held or attached is reported on the debug
/// output: its derived part is gone before anything can wait for a handler.
///
/// Threads: m_ComponentLock is held while MessageReceiver runs (HandleMessage,
/// and so HandleNextMessage and every call made to the component) and during
/// BaseInitialize; a thread scheduler's worker holds it across a batch of
/// handlings, their dequeues and releases included. The service guard (ServiceGuard) says which threads
/// service the component; detach, re-attach and destruction wait on it. A
/// send takes no lock: it puts the message into a slot of the queue's inbox
/// claimed with one compare-exchange, from any thread, a handler's included. The queue's own
/// lock guards its taken side (a take, a flush), and a send takes it only
/// while a caller holds the queue (MessageQueue::LockQueue);
/// docs/internals.md gives the whole lock order. m_Scheduler is atomic: an attach writes it inside the
/// scheduler's lock, before the scheduler looks at the queue; a detach clears
/// it, waits for queue reports that read it before, and only then lets the
/// scheduler go; any thread reads it. The static service pointers are atomic,
/// written at start-up and shutdown and read on every thread.
/// Any thread may call EnqueueMessage, FlushMessageQueue, HandleMessage,
/// HasMessages and QueuedMessageCount (a snapshot), the dispatch, call and
/// shout functions, creation and lookup. HandleNextMessage is the scheduler's
/// call; another thread may service the component directly, but messages keep
/// their order only while one thread at a time does so. Attaching and
/// detaching may happen on any thread, but never on two threads at once for
/// one component.
class NORV_EXPORT CComponent : public CBaseObject {
public:
    /// A component of that name with an empty queue and no scheduler; it gets
    /// one when it is initialised.
    explicit CComponent(const char* name = "Unspecified");
    CComponent(const CComponent&) = delete;
    CComponent& operator=(const CComponent&) = delete;
    /// Releases every pending message once. Reached through the last release,
    /// everything else is done by then (see the class); deleted directly, the
    /// component leaves the registry, the engine and its scheduler here, and
    /// says so on the debug output when it was still held or attached.
    ~CComponent() noexcept override;

    /// Once: under the component lock, attaches a scheduler chosen by the
    /// factory's thread affinity (2 without a factory), then files the
    /// component and runs Initialize(); then, still under the lock, gives it
    /// the object name its creation asked for (CreateObject with a name), so
    /// that no handler sees its name change. A second call does nothing.
    /// \throws SchedulerException when the scheduler the affinity asks for
    ///         cannot be attached (see the attach members); the component is
    ///         then neither filed nor initialised.
    ///
    /// Whatever Initialize raises passes to the caller. Replies to messages
    /// the component sent while starting are dropped once it has gone.
    void BaseInitialize(CObjectFactory* factory) override;

    // -- queue and handling -----------------------------------------------
    /// The scheduler that services the queue, or null while there is none.
    /// Sequentially consistent, with the queue's count: a sender that counts its
    /// message and then finds no scheduler, and an attach that publishes the
    /// scheduler and then looks at the count, cannot both miss the other.
    /// Thread-safe. Call it as GetScheduler(), where BaseScheduler is
    /// declared (norv/scheduling/BaseScheduler.h): it is a template only so
    /// that this header need not see the scheduler classes, which sit above
    /// messaging.
    template <class Scheduler = BaseScheduler>
    Scheduler* GetScheduler() const
    {
        static_assert(std::is_same_v<Scheduler, BaseScheduler>, "GetScheduler() returns a BaseScheduler");
        return static_cast<Scheduler*>(m_Scheduler.load(std::memory_order_seq_cst));
    }
    /// Whether a scheduler services the queue now (see GetScheduler).
    /// Thread-safe.
    bool HasScheduler() const { return m_Scheduler.load(std::memory_order_seq_cst) != nullptr; }
    /// The scheduler seen through what the queue may tell it (null when none).
    QueueObserver* GetQueueObserver() const { return m_Scheduler.load(std::memory_order_seq_cst); }
    /// The component's slot, through which the messages it sends name it as
    /// their sender (SenderLink); it goes empty when the component's
    /// destruction begins.
    ComponentLink* GetLink() const { return m_Link; }
    /// Who services the component now (see ServiceGuard); schedulers claim
    /// it here before they hand it a message.
    ServiceGuard& GetServiceGuard() { return m_ServiceGuard; }
    /// The queue's event, signalled while messages wait; the queue keeps it.
    norv::platform::HANDLE GetQueueActiveEvent() const { return m_MessageQueue.GetQueueActiveEvent(); }
    /// Queues the message with its hold; the sender is left as it is (a reply
    /// to a message without sender is released at once).
    void EnqueueMessage(CMessage* message);
    /// Removes and releases once every queued message (empty name) or those
    /// of exactly that name; see MessageQueue::FlushMessages.
    void FlushMessageQueue(const std::string& name);
    /// Whether messages wait: a snapshot that may be out of date when used.
    bool HasMessages() const { return m_MessageQueue.HasMessages(); }
    /// How many messages wait: a snapshot that may be out of date when used.
    size_t QueuedMessageCount() const { return m_MessageQueue.MessageCount(); }
    /// The most messages the queue has held at once.
    size_t QueueHighWaterMark() const { return m_MessageQueue.HighWaterMark(); }
    /// Handled messages, handling times (measured while timing is on) and
    /// exceptions that left the receiver. Read on any thread.
    const ComponentCounters& GetCounters() const { return m_Counters; }
    /// Runs the receiver under the component lock, on the calling thread, and
    /// returns its reply (null for none), whose hold passes to the caller. The
    /// message's hold is not touched. The component is held for the call, so
    /// a receiver may release its last hold. A null message reaches no
    /// receiver and counts as no handling: the call only waits for the lock.
    ///
    /// Whatever the receiver raises passes to the caller, with the lock
    /// released.
    CMessage* HandleMessage(CMessage* message);
    /// Handles the next queued message and routes its reply to the sender's
    /// queue, with this component as the reply's sender (or releases it when
    /// the message had no sender); then releases the message. Does nothing on
    /// an empty queue.
    ///
    /// Whatever the handler raises passes to the caller, after the message
    /// has been released; no reply is routed then.
    void HandleNextMessage();
    /// Where the last exception that left a handler through
    /// HandleNextMessage on this thread came from, as
    /// `component "Tally", message lorvat::IntegerMsg`, and forgets it;
    /// empty when none has since the last call. For the report of whoever
    /// catches such an exception (the schedulers do). This thread only.
    static std::string TakeEscapedHandling();

    // -- receiving -----------------------------------------------------------
    /// Answers one message, under the component lock: an EventMessage goes to
    /// WaitHandler, anything else to ParentMessageReceiver. A derived class
    /// tests the message against the classes it handles, in its own order,
    /// calls the handler of the first match and returns its reply (a message
    /// with one hold, handed to the caller, or null), and passes the rest on
    /// to ParentMessageReceiver.
    CMessage* MessageReceiver(CMessage* message) override;
    /// Passes the message to the base class's receiver, which returns null.
    CMessage* ParentMessageReceiver(CMessage* message);
    /// Whether a handler registered with On takes the message, as
    /// CComponent::MessageReceiver would try them: true, with the handler's
    /// reply (one hold, or null) in reply, for the first that does.
    bool HandleByTable(CMessage* message, CMessage*& reply);
    /// Signals the event message; returns null.
    CMessage* WaitHandler(EventMessage* message);
    /// Does nothing and returns null; no receiver of the framework calls it.
    CMessage* PingMessageHandler(CMessage* message);

    // -- diagnostics --------------------------------------------------------
    /// Hands SystemClockSnapshot a line saying this component received the
    /// message: its name, " received ", "asynchronous : " (or "synchronous : "),
    /// the message's name, "  from : " and the sender's name (nothing after
    /// the colon for a message without sender).
    void LogMessageHandler(CMessage* message);
    /// Diagnostic hooks that accept their argument and do nothing.
    ///@{
    void pushMemState(std::string state);
    void popMemState();
    ///@}
    /// Takes a diagnostic line; the framework neither stamps it with the time
    /// nor keeps it. An observer installed for diagnostics (SetSnapshotObserver)
    /// sees each line, on the calling thread. Thread-safe.
    static void SystemClockSnapshot(std::string text);
    /// A function that sees each SystemClockSnapshot line, on the thread that
    /// hands it over.
    using SnapshotObserver = void (*)(const std::string& text);
    /// Installs the observer (null: none) and returns the previous one.
    /// Thread-safe.
    static SnapshotObserver SetSnapshotObserver(SnapshotObserver observer);

    // -- process-wide pointers ---------------------------------------------
    /// The process-wide services every component reaches: the message engine,
    /// the class registry, the default and user-interface schedulers and the
    /// application clock (null while there is none). Start-up and shutdown
    /// set them; the engine and the class registry install themselves. None
    /// is owned through these pointers. Thread-safe.
    ///@{
    static void SetMessageEngine(CMessageEngine* engine);
    static CMessageEngine* GetMessageEngine();
    static void SetClassRegistry(CClassRegistry* registry);
    static CClassRegistry* GetClassRegistry();
    static void SetDefaultScheduler(SchedulerPort* scheduler);
    static void SetUIScheduler(SchedulerPort* scheduler);
    static PrecisionClock* GetAppClock();
    ///@}
    /// The default scheduler (s_DefaultScheduler), as BaseScheduler, null
    /// while there is none: the worker, a ThreadScheduler or a PoolScheduler,
    /// that services the components of affinity 2. Not an object of class
    /// DefaultScheduler, which is the user-interface scheduler
    /// (GetUIScheduler). A template, as GetScheduler is, and called the same
    /// way. Thread-safe.
    template <class Scheduler = BaseScheduler>
    static Scheduler* GetWorkerScheduler()
    {
        static_assert(std::is_same_v<Scheduler, BaseScheduler>, "GetWorkerScheduler() returns a BaseScheduler");
        return static_cast<Scheduler*>(s_DefaultScheduler.load(std::memory_order_acquire));
    }
    /// GetWorkerScheduler under the name of the pointer it reads
    /// (s_DefaultScheduler): the worker, not a DefaultScheduler.
    template <class Scheduler = BaseScheduler>
    static Scheduler* GetDefaultScheduler()
    {
        return GetWorkerScheduler<Scheduler>();
    }
    /// The user-interface scheduler (s_UIScheduler), as BaseScheduler, null
    /// while there is none: the object of class DefaultScheduler that the
    /// host's message loop drives, serving the components of affinity 8. A
    /// template, as GetScheduler is. Thread-safe.
    template <class Scheduler = BaseScheduler>
    static Scheduler* GetUIScheduler()
    {
        static_assert(std::is_same_v<Scheduler, BaseScheduler>, "GetUIScheduler() returns a BaseScheduler");
        return static_cast<Scheduler*>(s_UIScheduler.load(std::memory_order_acquire));
    }

    // -- creation and lookup by name -----------------------------------------
    /// Creates an object by class name with this component as its creator,
    /// optionally renamed to objectName once initialised. The new object comes
    /// with one hold, which the caller releases. Never throws a framework
    /// error: a CExcept raised on the way is shown through CDebug::Msg behind
    /// "Exception -- CreateObject : " and the result is null; other
    /// exceptions pass to the caller. Thread-safe.
    ///@{
    CBaseObject* CreateObject(const std::string& className);
    CBaseObject* CreateObject(const std::string& className, const std::string& objectName);
    ///@}
    /// As CreateObject, for a component. An object of another kind is
    /// released, the mismatch told on the debug output, and the result is
    /// null.
    ///@{
    CComponent* CreateComponent(const std::string& className);
    CComponent* CreateComponent(const std::string& className, const std::string& objectName);
    ///@}
    /// As CreateComponent, with no creator (so a class whose affinity asks
    /// for its creator's scheduler is refused: null, and a report).
    ///@{
    static CComponent* CreateComponentExternal(const std::string& className);
    static CComponent* CreateComponentExternal(const std::string& className, const std::string& objectName);
    ///@}
    /// As CreateComponentExternal, for a message: one hold, which the caller
    /// hands over with a dispatch, call or shout, or releases.
    ///@{
    static CMessage* CreateMessage(const std::string& className);
    static CMessage* CreateMessage(const std::string& className, const std::string& objectName);
    ///@}
    /// As the free Create: the new object's one hold as a T, empty when the
    /// creation fails (reported) or the object is not a T (released); with
    /// this component as creator.
    /// `Create<T>(className)` or `Create<T>(className, objectName)`.
    template <class T, class... ObjectName>
    HoldPtr<T> Create(const std::string& className, const ObjectName&... objectName)
    {
        return AdoptCreated<T>(CreateObject(className, objectName...), className);
    }
    /// A component found by name for one send or call. It is held while
    /// holds own it; one that holds never owned (constructed directly and
    /// never held) is handed out unheld, since whoever made it keeps it.
    struct HeldTarget {
        CComponent* component = nullptr; ///< The component, never null.
        HoldPtr<CBaseObject> hold;        ///< Its hold; empty for one never held.
    };
    /// The component of that name (the earliest filed that is not being
    /// destroyed), held from under the registry's lock: it stays alive for
    /// as long as the result does. Thread-safe.
    /// \throws ObjectNotFound when no object has the name, or there is no
    ///         object registry; the exception names it (GetSubject).
    /// \throws NotAComponent when the object of that name is not a component.
    static HeldTarget HoldTarget(const std::string& name);
    /// The earliest-filed object of that name; no hold is taken for the
    /// caller. Thread-safe.
    /// \throws ObjectNotFound when no object has the name, or there is no
    ///         object registry.
    static CBaseObject* FindObject(const std::string& name);
    /// As FindObject; null when the object found is not a component.
    /// \throws ObjectNotFound when no object has the name, or there is no
    ///         object registry.
    static CComponent* FindComponent(const std::string& name);
    /// The instance of a singleton class, created on demand (with the object
    /// registry as creator) and null when that creation fails; no hold is
    /// taken for the caller. Thread-safe.
    /// \throws ObjectNotFound when there is no object registry.
    /// \throws FactoryNotFound when no factory has the class name.
    /// \throws NotSingletonException when the class is not a singleton.
    /// \throws NotAComponent when its instance is not a component.
    static CComponent* GetSingletonInstance(const std::string& className);

    // -- scheduler attachment -----------------------------------------------
    /// Refuses a second scheduler.
    /// \throws SchedulerException when the component already has a
    ///         scheduler; the message is
    ///         "Attaching component to more than one scheduler".
    void CheckAttachScheduler();
    /// Attaches the component to the scheduler, which takes a hold of its own
    /// for it and services its queue from now on.
    /// \throws SchedulerException when the component already has a
    ///         scheduler; the message is
    ///         "Attaching component to more than one scheduler".
    void AttachScheduler(SchedulerPort* scheduler);
    /// Attaches the component to the shared default or user-interface
    /// scheduler; nothing happens while that scheduler does not exist.
    /// \throws SchedulerException when the component already has a
    ///         scheduler and the shared one exists; the message is
    ///         "Attaching component to more than one scheduler".
    ///@{
    void AttachDefaultScheduler();
    void AttachUIScheduler();
    ///@}
    /// Attaches the component to its creator's scheduler; a creator without
    /// one leaves the component without one too.
    /// \throws SchedulerException when the component has no creator; the
    ///         message is "No creator exists in AttachCreatorsScheduler".
    /// \throws SchedulerException when the component already has a
    ///         scheduler; the message is
    ///         "Attaching component to more than one scheduler".
    void AttachCreatorsScheduler();
    /// A worker thread of the component's own, at the priority of the value's
    /// priority bits (those of a thread-affinity value). The scheduler stops
    /// when the component leaves it.
    /// \throws SchedulerException when the component already has a
    ///         scheduler; the message is
    ///         "Attaching component to more than one scheduler".
    /// \throws SchedulerException when the thread scheduler cannot be made;
    ///         the message is "No scheduler could be created for this component".
    void CreateNewScheduler(short priority);
    /// Leaves the scheduler, if any, which releases its hold on the
    /// component (a private scheduler stops). Of two detaches at once only
    /// one reaches the scheduler.
    void DetachScheduler();
    /// Passes the value to the attached scheduler's SetPriority: a thread
    /// scheduler sets its worker's priority from the value's priority bits
    /// (those of a thread-affinity value). Nothing happens without a
    /// scheduler.
    void SetSchedulerPriority(short priority);

protected:
    // -- sending and listening (on the component's own behalf) ---------------
    /// Queues the message, with its hold, to the target, with this component
    /// as its sender: a reply comes back to this component's queue.
    void DispatchMessage(CComponent* target, CMessage* message);
    /// As above, to the component of that name (the earliest filed that is
    /// not being destroyed), held from the look-up to the enqueue. When the
    /// name is refused the message is left untouched, its hold still the
    /// caller's.
    /// \throws ObjectNotFound when no object has the name, or there is no
    ///         object registry.
    /// \throws NotAComponent when the object of that name is not a component.
    void DispatchMessage(const std::string& targetName, CMessage* message);
    /// A shout through the message engine, with this component as sender: the
    /// engine queues the message to every matching listener and releases the
    /// hold handed over. The caller must own a hold.
    /// \throws ObjectNotFound when there is no engine (the framework is not
    ///         running); the message is left untouched.
    void DispatchMessage(CMessage* message);
    /// Has the target handle the message at once, on this thread, with this
    /// component as sender; releases the message once and returns the reply,
    /// which the caller owns (null for none). The target is held for the
    /// call.
    ///
    /// Whatever the target's handler raises passes to the caller, after the
    /// message has been released.
    CMessage* CallMessage(CComponent* target, CMessage* message);
    /// As above, to the component of that name (the earliest filed that is
    /// not being destroyed), held for the call. When the name is refused the
    /// message is left untouched, its hold still the caller's; whatever the
    /// target's handler raises passes to the caller, after the message has
    /// been released.
    /// \throws ObjectNotFound when no object has the name, or there is no
    ///         object registry.
    /// \throws NotAComponent when the object of that name is not a component.
    CMessage* CallMessage(const std::string& targetName, CMessage* message);
    /// The sends above for a message held in a HoldPtr (MakeMessage,
    /// Create): its hold is handed over, and the HoldPtr left empty. When a
    /// name is refused (the exceptions above) the message is released.
    ///@{
    void DispatchMessage(CComponent* target, HoldPtr<CMessage> message);
    void DispatchMessage(const std::string& targetName, HoldPtr<CMessage> message);
    void DispatchMessage(HoldPtr<CMessage> message);
    ///@}
    /// The calls above for a message held in a HoldPtr, whose hold is handed
    /// over; the reply comes held (empty for none).
    ///@{
    HoldPtr<CMessage> CallMessage(CComponent* target, HoldPtr<CMessage> message);
    HoldPtr<CMessage> CallMessage(const std::string& targetName, HoldPtr<CMessage> message);
    ///@}
    /// This component hears every message the source shouts.
    /// \throws ObjectNotFound when there is no engine.
    void RegisterComponentListener(CComponent* source);
    /// This component hears every shouted message of that name.
    /// \throws ObjectNotFound when there is no engine.
    void RegisterMessageClassListener(std::string messageName);

    // -- a table of handlers, beside the receive chain -------------------------
    /// Registers handler for messages of class M (and of classes derived
    /// from it), in place of a test of M in an overridden MessageReceiver;
    /// call it in the constructor: `On<IntegerMsg>(&Tally::NumberHandler);`.
    /// CComponent::MessageReceiver tries the registered handlers before its
    /// own tests, and the first whose class the message is of handles it, as
    /// the receive chain does: a class's handlers in the order it registered
    /// them, a derived class's before its base's (grouped by the class that
    /// declares the handler), so what no handler takes falls through to the
    /// base class's tests and ends in null. An overridden MessageReceiver
    /// that ends in CComponent::MessageReceiver still tests first. The
    /// handler returns the reply as a message pointer with one hold, a
    /// HoldPtr (whose hold is handed over), or nothing (no reply). Owning
    /// thread only, before the component receives messages.
    template <class M, class C, class R>
    void On(R (C::*handler)(M*))
    {
        static_assert(std::is_base_of_v<CMessage, M>, "On<M>: M must be a message class");
        static_assert(std::is_base_of_v<CComponent, C>, "On<M>: the handler must be a member of a component");
        static_assert(sizeof handler <= sizeof(HandlerEntry::handler), "a member pointer too large for the table");
        HandlerEntry entry{&typeid(M), &InvokeHandler<M, C, R>, &CallHandler<M, C, R>, {}};
        std::memcpy(entry.handler, &handler, sizeof handler);
        AddHandler(entry, typeid(C));
    }

    /// Diagnostic hooks that accept a text and discard it.
    ///@{
    void Log(const char* text);
    void Log(const std::string& text);
    ///@}

    /// For a derived class whose handlers use its own members, when it must
    /// stop before its last release (a destructor reached by a direct
    /// delete, say): detaches the component from its scheduler and returns
    /// once no other thread handles its messages, calls included. Called from
    /// one of its own handlers it cannot wait for that handler: it detaches,
    /// and the handler in progress is the last one.
    void StopServicing();

    /// The last release's work before any destructor runs (see the class):
    /// out of the registry, the engine, the link and the scheduler, and no
    /// handler left running elsewhere. False when a handler of this
    /// component on the calling thread is still running; the component is
    /// deleted when that service ends.
    bool OnFinalRelease() override;

    /// The process-wide pointers behind the Get and Set members above.
    /// Written at start-up and shutdown, read on every thread.
    ///@{
    static std::atomic<CMessageEngine*> s_MessageEngine;
    static std::atomic<CClassRegistry*> s_ClassRegistry;
    static std::atomic<SchedulerPort*> s_DefaultScheduler;
    static std::atomic<SchedulerPort*> s_UIScheduler;
    static std::atomic<PrecisionClock*> s_AppClock;
    ///@}

private:
    friend class BaseScheduler;
    friend class CAppComponent;
    friend class MessageQueue;
    friend class ReplyCatcher;
    friend class ServiceGuard;
    friend class ServiceScope;
    friend CBaseObject* CreateObject(const std::string& className);
    friend CBaseObject* CreateObject(const std::string& className, const std::string& objectName);

    // The scheduling side of a component's lifetime. These and the attachment
    // members above are defined in ComponentAttachment.cpp: the one place
    // where a component calls into its scheduler, through its SchedulerPort.
    // Called by a scheduler inside its own lock, as it takes the component
    // in or lets it go: swaps the scheduler field from expected to scheduler,
    // false when it held something else.
    bool PublishScheduler(SchedulerPort* expected, SchedulerPort* scheduler);
    void AttachAccordingToAffinity(CObjectFactory* factory);
    void AttachToShared(SchedulerPort* scheduler);
    // Detaches and, except from this component's own service, waits until no
    // thread services it; the one path of explicit detach and destruction.
    void LeaveScheduler();
    void TearDown();
    void WaitForCallInProgress();
    const std::string* ClaimRequestedName(CObjectFactory* factory);
    static void DeleteDoomed(CComponent* component);
    void RouteReply(const SenderLink& sender, CMessage* reply);
    static CMessageEngine& RunningEngine();
    // HandleNextMessage for a scheduler that has claimed the component:
    // whether a message was taken. Kept inside the library, so that
    // HandleNextMessage calls it directly.
    NORV_NO_EXPORT bool HandleNextQueuedMessage();
    CMessage* HandleLocked(CMessage* message);
    CMessage* HandleMessageWatched(CMessage* message, uint32_t switches) NORV_REQUIRES(m_ComponentLock);
    static CBaseObject* CreateFor(CComponent* creator, const std::string& className, const std::string* objectName);

    // One handler of the table: the message class it takes, and the member
    // function, called through a function made for its exact signature.
    struct HandlerEntry {
        const std::type_info* messageType;
        // Tries the cast; false when the message is not an M.
        bool (*invoke)(CComponent& self, CMessage* message, const HandlerEntry& entry, CMessage*& reply);
        // For a message known to be an M (of exactly that class, or found
        // to be one before): calls the handler, and returns its reply.
        CMessage* (*call)(CComponent& self, CMessage* message, const HandlerEntry& entry);
        alignas(void*) unsigned char handler[2 * sizeof(void*)];
    };
    template <class M, class C, class R>
    static CMessage* CallHandler(CComponent& self, CMessage* message, const HandlerEntry& entry)
    {
        M* typed;
        // Only a message whose class was found to be an M before comes here,
        // so no search of its bases is needed where the cast can go without
        // one (no virtual base between).
        if constexpr (requires { static_cast<M*>(message); })
            typed = static_cast<M*>(message);
        else
            typed = dynamic_cast<M*>(message);
        return Call<M, C, R>(self, typed, entry);
    }
    template <class M, class C, class R>
    static bool InvokeHandler(CComponent& self, CMessage* message, const HandlerEntry& entry, CMessage*& reply)
    {
        M* typed = dynamic_cast<M*>(message);
        if (!typed)
            return false;
        reply = Call<M, C, R>(self, typed, entry);
        return true;
    }
    template <class M, class C, class R>
    static CMessage* Call(CComponent& self, M* typed, const HandlerEntry& entry)
    {
        R (C::*handler)(M*);
        std::memcpy(&handler, entry.handler, sizeof handler);
        C& component = static_cast<C&>(self);
        if constexpr (std::is_void_v<R>) {
            (component.*handler)(typed);
            return nullptr;
        } else if constexpr (std::is_pointer_v<R>) {
            return (component.*handler)(typed);
        } else {
            return (component.*handler)(typed).Detach();
        }
    }
    void AddHandler(const HandlerEntry& entry, const std::type_info& declaringClass);

    // Read by every sender; kept off the cache lines that handling writes
    // (the queue's consumer side and the component lock).
    std::atomic<SchedulerPort*> m_Scheduler{nullptr};
    std::atomic<uint32_t> m_SchedulingState{0};
    ComponentLink* m_Link;
    MessageQueue m_MessageQueue;
    ServiceGuard m_ServiceGuard;
    std::atomic<bool> m_TornDown{false};
    norv::platform::CriticalSection m_ComponentLock;
    ComponentCounters m_Counters;
    // The handlers registered with On, in the order they are tried: the
    // group of the class that registered last first.
    std::vector<HandlerEntry> m_Handlers;
    size_t m_FrontGroupSize = 0;
    const std::type_info* m_FrontGroupClass = nullptr;
    // Which handler the last messages of a few classes went to: the walk's
    // result depends on the message's class alone. Each slot packs the
    // class's type_info address with the entry's index + 1 in its low bits
    // (kNoHandler: none takes it); 0 is an empty slot. One word each, so a
    // receiver called on two threads at once reads a whole slot or none.
    static constexpr size_t kHandlerCacheSlots = 4;
    static constexpr uintptr_t kCacheIndexMask = 7;
    static constexpr uintptr_t kNoHandler = 7;
    std::atomic<uintptr_t> m_HandlerCache[kHandlerCacheSlots] = {};
};

} // namespace lorvat
