// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/diagnostics/HandlingCounters.h"
#include "norv/messaging/MessageQueue.h"
#include "norv/object/BaseObject.h"
#include "norv/platform/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace lorvat {

class BaseScheduler;
class CClassRegistry;
class CMessage;
class CMessageEngine;
class EventMessage;
class PrecisionClock;
class QueueObserver;

// Creation by class name with no creator; null (and a report) on failure.
NORV_EXPORT CBaseObject* CreateObject(const std::string& className);
NORV_EXPORT CBaseObject* CreateObject(const std::string& className, const std::string& objectName);

// The framework object that receives messages: a queue, the scheduler that
// services it, and a lock that serialises its message handling. Any thread
// may enqueue to a component; its messages are handled one at a time, on its
// scheduler's thread or on the thread of a caller.
//
// Threads: m_ComponentLock is held while MessageReceiver runs (HandleMessage,
// and so HandleNextMessage and every call made to the component) and during
// BaseInitialize; the destructor takes it to wait for a handler still
// leaving on another thread. The queue has a lock of its own, taken inside
// the component lock when a handler sends. m_Scheduler is atomic: an attach
// writes it inside the scheduler's lock, before the scheduler looks at the
// queue; a detach clears it before the scheduler lets the component go; any
// thread reads it. The static service pointers are
// atomic, written at start-up and shutdown and read on every thread.
// Any thread may call EnqueueMessage, FlushMessageQueue, HandleMessage,
// HasMessages and QueuedMessageCount (a snapshot), the dispatch, call and
// shout functions, creation and lookup. HandleNextMessage is the scheduler's
// call; another thread may service the component directly, but messages keep
// their order only while one thread at a time does so. Attaching and
// detaching may happen on any thread, but never on two threads at once for
// one component.
class NORV_EXPORT CComponent : public CBaseObject {
public:
    explicit CComponent(const char* name = "Unspecified");
    CComponent(const CComponent&) = delete;
    CComponent& operator=(const CComponent&) = delete;
    // Detaches from the scheduler, leaves the engine's tables, then releases
    // every pending message once.
    ~CComponent() noexcept override;

    // Once: under the component lock, attaches a scheduler chosen by the
    // factory's thread affinity (2 without a factory), then files the
    // component and runs Initialize(). Throws SchedulerException. When
    // Initialize raises after the component has sent messages in its own
    // name, their replies will come back to it: the component is retired
    // (unfiled, detached, out of the engine's tables) and kept alive until
    // the object registry is deleted, whatever its creator releases.
    void BaseInitialize(CObjectFactory* factory) override;
    // Releases the components retired so far. The object registry calls it
    // when it is deleted, after the schedulers have stopped.
    static void ReleaseRetiredComponents();

    // -- queue and handling -----------------------------------------------
    // Sequentially consistent, with the queue's count: a sender that counts its
    // message and then finds no scheduler, and an attach that publishes the
    // scheduler and then looks at the count, cannot both miss the other.
    BaseScheduler* GetScheduler() const { return m_Scheduler.load(std::memory_order_seq_cst); }
    // The scheduler seen through what the queue may tell it (null when none).
    QueueObserver* GetQueueObserver() const;
    // Belongs to the scheduler the component is attached to, for its own
    // bookkeeping (a pool records here whether the component waits in one of
    // its run queues or runs); nothing else reads or writes it.
    std::atomic<uint32_t>& SchedulingState() { return m_SchedulingState; }
    norv::platform::HANDLE GetQueueActiveEvent() const { return m_MessageQueue.GetQueueActiveEvent(); }
    // Queues the message with its hold; the sender is left as it is.
    void EnqueueMessage(CMessage* message);
    void FlushMessageQueue(const std::string& name);
    bool HasMessages() const { return m_MessageQueue.HasMessages(); }
    size_t QueuedMessageCount() const { return m_MessageQueue.MessageCount(); }
    size_t QueueHighWaterMark() const { return m_MessageQueue.HighWaterMark(); }
    // Handled messages, handling times (measured while timing is on) and
    // exceptions that left the receiver. Read on any thread.
    const ComponentCounters& GetCounters() const { return m_Counters; }
    // Runs the receiver under the component lock, on the calling thread.
    CMessage* HandleMessage(CMessage* message);
    // Handles the next queued message and routes its reply to the sender's
    // queue (or releases it). An exception from the handler passes to the
    // caller after the message has been released.
    void HandleNextMessage();

    // -- receiving -----------------------------------------------------------
    CMessage* MessageReceiver(CMessage* message) override;
    CMessage* ParentMessageReceiver(CMessage* message);
    CMessage* WaitHandler(EventMessage* message);
    CMessage* PingMessageHandler(CMessage* message);

    // -- diagnostics --------------------------------------------------------
    void LogMessageHandler(CMessage* message);
    void pushMemState(std::string state);
    void popMemState();
    // Takes a time-stamped diagnostic line; the framework keeps none of them.
    // An observer installed for diagnostics sees each line first. Thread-safe.
    static void SystemClockSnapshot(std::string text);
    using SnapshotObserver = void (*)(const std::string& text);
    // Installs the observer (null: none) and returns the previous one.
    static SnapshotObserver SetSnapshotObserver(SnapshotObserver observer);

    // -- process-wide pointers ---------------------------------------------
    static void SetMessageEngine(CMessageEngine* engine);
    static CMessageEngine* GetMessageEngine();
    static void SetClassRegistry(CClassRegistry* registry);
    static CClassRegistry* GetClassRegistry();
    static void SetDefaultScheduler(BaseScheduler* scheduler);
    static void SetUIScheduler(BaseScheduler* scheduler);
    static BaseScheduler* GetDefaultScheduler();
    static BaseScheduler* GetUIScheduler();
    static PrecisionClock* GetAppClock();

    // -- creation and lookup by name -----------------------------------------
    // Creation never throws a framework error: it reports it through
    // CDebug::Msg and returns null. Lookups throw ObjectNotFound.
    CBaseObject* CreateObject(const std::string& className);
    CBaseObject* CreateObject(const std::string& className, const std::string& objectName);
    CComponent* CreateComponent(const std::string& className);
    CComponent* CreateComponent(const std::string& className, const std::string& objectName);
    static CComponent* CreateComponentExternal(const std::string& className);
    static CComponent* CreateComponentExternal(const std::string& className, const std::string& objectName);
    static CMessage* CreateMessage(const std::string& className);
    static CMessage* CreateMessage(const std::string& className, const std::string& objectName);
    static CBaseObject* FindObject(const std::string& name);
    // Null when the object found is not a component.
    static CComponent* FindComponent(const std::string& name);
    static CComponent* GetSingletonInstance(const std::string& className);

    // -- scheduler attachment -----------------------------------------------
    // Each attach raises SchedulerException "Attaching component to more than
    // one scheduler" when the component already has one.
    void CheckAttachScheduler();
    void AttachScheduler(BaseScheduler* scheduler);
    void AttachDefaultScheduler();
    void AttachUIScheduler();
    void AttachCreatorsScheduler();
    // A worker thread of the component's own, at the priority of the value's
    // priority bits.
    void CreateNewScheduler(short priority);
    void DetachScheduler();
    void SetSchedulerPriority(short priority);

protected:
    // -- sending and listening (on the component's own behalf) ---------------
    void DispatchMessage(CComponent* target, CMessage* message);
    // Throws ObjectNotFound or NotAComponent and leaves the message untouched.
    void DispatchMessage(const std::string& targetName, CMessage* message);
    // A shout through the message engine. Throws ObjectNotFound when there
    // is no engine, as do the listener registrations.
    void DispatchMessage(CMessage* message);
    CMessage* CallMessage(CComponent* target, CMessage* message);
    CMessage* CallMessage(const std::string& targetName, CMessage* message);
    void RegisterComponentListener(CComponent* source);
    void RegisterMessageClassListener(std::string messageName);

    void Log(const char* text);
    void Log(const std::string& text);

    // Waits until the scheduler's thread no longer services this component,
    // before the destructors begin.
    void OnFinalRelease() override;

    // Written at start-up and shutdown, read on every thread.
    static std::atomic<CMessageEngine*> s_MessageEngine;
    static std::atomic<CClassRegistry*> s_ClassRegistry;
    static std::atomic<BaseScheduler*> s_DefaultScheduler;
    static std::atomic<BaseScheduler*> s_UIScheduler;
    static std::atomic<PrecisionClock*> s_AppClock;

private:
    friend class BaseScheduler;
    friend class CAppComponent;
    friend CBaseObject* CreateObject(const std::string& className);
    friend CBaseObject* CreateObject(const std::string& className, const std::string& objectName);

    // The scheduling side of a component's lifetime. These and the attachment
    // members above are defined in scheduling/ComponentAttachment.cpp: they
    // are the one place where a component calls into its scheduler, so that
    // messaging itself includes nothing of scheduling.
    void WaitUntilNotServiced();
    // Called by a scheduler inside its own lock, as it takes the component
    // in or lets it go: swaps the scheduler field from expected to scheduler,
    // false when it held something else.
    bool PublishScheduler(BaseScheduler* expected, BaseScheduler* scheduler);
    void LeaveScheduler();
    void AttachAccordingToAffinity(CObjectFactory* factory);
    void AttachToShared(BaseScheduler* scheduler);
    void RouteReply(CComponent* sender, CMessage* reply);
    void NoteSending();
    void Retire();
    static CMessageEngine& RunningEngine();
    // HandleNextMessage for a scheduler: whether a message was taken. Kept
    // inside the library, so that HandleNextMessage calls it directly.
    NORV_NO_EXPORT bool HandleNextQueuedMessage();
    CMessage* HandleMessageWatched(CMessage* message, uint32_t switches);
    CComponent* LookUpTarget(const std::string& name);
    static CBaseObject* CreateFor(CComponent* creator, const std::string& className, const std::string* objectName);

    // Read by every sender; kept off the cache lines that handling writes
    // (the queue's consumer side and the component lock).
    std::atomic<BaseScheduler*> m_Scheduler{nullptr};
    std::atomic<uint32_t> m_SchedulingState{0};
    MessageQueue m_MessageQueue;
    norv::platform::CriticalSection m_ComponentLock;
    ComponentCounters m_Counters;
};

} // namespace lorvat
