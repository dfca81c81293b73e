// SPDX-License-Identifier: MIT
#include "norv/messaging/Component.h"

#include "norv/diagnostics/Debug.h"
#include "norv/diagnostics/Watchdog.h"
#include "norv/errors/Exceptions.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/messaging/MessageTracing.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/ClassRegistry.h"
#include "norv/object/ObjectFactory.h"
#include "norv/object/ObjectRegistry.h"

#include <mutex>
#include <vector>

namespace lorvat {

using norv::platform::CriticalSectionLock;

std::atomic<CMessageEngine*> CComponent::s_MessageEngine{nullptr};
std::atomic<CClassRegistry*> CComponent::s_ClassRegistry{nullptr};
std::atomic<BaseScheduler*> CComponent::s_DefaultScheduler{nullptr};
std::atomic<BaseScheduler*> CComponent::s_UIScheduler{nullptr};
std::atomic<PrecisionClock*> CComponent::s_AppClock{nullptr};

// -- lifetime ------------------------------------------------------------------

CComponent::CComponent(const char* name) : CBaseObject(name), m_MessageQueue(this)
{
}

CComponent::~CComponent() noexcept
{
    // A component deleted without a last release still waits for its worker.
    WaitUntilNotServiced();
    // Waits for a handler still leaving on another thread (a waiter woken by
    // an event message may destroy the component before the handler's thread
    // has let go of the lock).
    CriticalSectionLock lock(m_ComponentLock);
    LeaveScheduler();
    if (CMessageEngine* engine = s_MessageEngine.load(std::memory_order_acquire))
        engine->UnregisterComponent(this);
    // The queue member, destroyed next, releases what is still pending.
}

void CComponent::OnFinalRelease()
{
    WaitUntilNotServiced();
}

// -- a start that fails ------------------------------------------------------------

namespace {

// The components whose Initialize is running on this thread, innermost
// first, and whether each has sent a message naming itself as the sender.
struct StartingComponent {
    CComponent* component;
    StartingComponent* outer;
    bool sent = false;
};
thread_local StartingComponent* t_Starting = nullptr;

class StartingScope {
public:
    explicit StartingScope(CComponent* component) : m_Record{component, t_Starting} { t_Starting = &m_Record; }
    StartingScope(const StartingScope&) = delete;
    StartingScope& operator=(const StartingScope&) = delete;
    ~StartingScope() { t_Starting = m_Record.outer; }
    bool Sent() const { return m_Record.sent; }

private:
    StartingComponent m_Record;
};

// Components retired after a failed start, each with the list's hold.
struct RetiredComponents {
    std::mutex lock;
    std::vector<CComponent*> components;
};

RetiredComponents& Retired()
{
    static auto* retired = new RetiredComponents;
    return *retired;
}

} // namespace

void CComponent::BaseInitialize(CObjectFactory* factory)
{
    CriticalSectionLock lock(m_ComponentLock);
    if (IsInitialized())
        return;
    AttachAccordingToAffinity(factory);
    StartingScope starting(this);
    try {
        CBaseObject::BaseInitialize(factory);
    } catch (...) {
        if (starting.Sent())
            Retire();
        throw;
    }
}

void CComponent::NoteSending()
{
    for (StartingComponent* starting = t_Starting; starting; starting = starting->outer) {
        if (starting->component == this) {
            starting->sent = true;
            return;
        }
    }
}

// The messages it sent while starting name it as their sender, and their
// replies come back to its queue: its memory must outlast them, though its
// creator will release it at once. It leaves the registry, the engine's
// tables and its scheduler, so nothing finds, shouts to or services it, and
// waits with a hold of its own until the object registry goes.
void CComponent::Retire()
{
    HoldObject();
    if (CObjectRegistry* registry = GetObjectRegistry())
        registry->RemoveEntriesOf(this);
    if (CMessageEngine* engine = s_MessageEngine.load(std::memory_order_acquire))
        engine->UnregisterComponent(this);
    LeaveScheduler();
    RetiredComponents& retired = Retired();
    std::lock_guard guard(retired.lock);
    retired.components.push_back(this);
}

void CComponent::ReleaseRetiredComponents()
{
    std::vector<CComponent*> components;
    {
        RetiredComponents& retired = Retired();
        std::lock_guard guard(retired.lock);
        components.swap(retired.components);
    }
    for (CComponent* component : components)
        component->ReleaseObject();
}

// -- queue and handling ------------------------------------------------------------

void CComponent::EnqueueMessage(CMessage* message)
{
    m_MessageQueue.Enqueue(message);
}

void CComponent::FlushMessageQueue(const std::string& name)
{
    m_MessageQueue.FlushMessages(name);
}

CMessage* CComponent::HandleMessage(CMessage* message)
{
    CriticalSectionLock lock(m_ComponentLock);
    if (const uint32_t switches = DiagnosticSwitches::Current()) [[unlikely]]
        return HandleMessageWatched(message, switches);
    m_Counters.CountHandled();
    try {
        return MessageReceiver(message);
    } catch (...) {
        m_Counters.CountException();
        throw;
    }
}

namespace {

// What the measuring switches ask of one handling once the receiver has
// returned or thrown: its time, the watchdog's end, the trace's end event.
struct HandlingMeasure {
    CComponent* component;
    CMessage* message;
    ComponentCounters& counters;
    uint32_t switches;
    int64_t startNs;
    ~HandlingMeasure()
    {
        if (startNs) {
            const int64_t endNs = DiagnosticsNowNs();
            counters.CountTime(static_cast<uint64_t>(endNs - startNs));
            if (switches & DiagnosticSwitches::kWatchdog)
                SlowHandlerWatchdog::End(endNs);
        }
        if (switches & DiagnosticSwitches::kTrace)
            TraceMessage(TraceKind::HandleEnd, component, message);
    }
};

} // namespace

// Called with the component lock held, while some switch is on.
CMessage* CComponent::HandleMessageWatched(CMessage* message, uint32_t switches)
{
    if (switches & DiagnosticSwitches::kTrace)
        TraceMessage(TraceKind::HandleStart, this, message, static_cast<uint32_t>(QueuedMessageCount()));
    const bool timed = (switches & (DiagnosticSwitches::kTiming | DiagnosticSwitches::kWatchdog)) != 0;
    HandlingMeasure measure{this, message, m_Counters, switches, timed ? DiagnosticsNowNs() : 0};
    if (switches & DiagnosticSwitches::kWatchdog)
        SlowHandlerWatchdog::Begin(GetName(), message->GetName(), measure.startNs);
    m_Counters.CountHandled();
    try {
        return MessageReceiver(message);
    } catch (...) {
        m_Counters.CountException();
        throw;
    }
}

namespace {

// Releases the handled message on every way out, so a handler that throws
// leaks nothing.
struct ReleaseOnExit {
    CComponent* handler;
    CMessage* message;
    ~ReleaseOnExit()
    {
        TraceMessage(TraceKind::Release, handler, message);
        message->ReleaseObject();
    }
};

} // namespace

void CComponent::HandleNextMessage()
{
    HandleNextQueuedMessage();
}

bool CComponent::HandleNextQueuedMessage()
{
    CMessage* message = m_MessageQueue.Dequeue();
    if (!message)
        return false;
    ReleaseOnExit release{this, message};
    CComponent* sender = message->GetSender();
    CMessage* reply = HandleMessage(message);
    // The handler may post, subscribe or destroy objects; nothing below relies
    // on state read before the call except the sender it named.
    if (reply)
        RouteReply(sender, reply);
    return true;
}

void CComponent::RouteReply(CComponent* sender, CMessage* reply)
{
    if (!sender) {
        reply->ReleaseObject();
        return;
    }
    reply->SetSender(this);
    TraceMessage(TraceKind::Reply, sender, reply);
    CMessageEngine::DispatchMessage(sender, reply);
}

// -- receiving -----------------------------------------------------------------------

CMessage* CComponent::MessageReceiver(CMessage* message)
{
    if (auto* event = dynamic_cast<EventMessage*>(message))
        return WaitHandler(event);
    return ParentMessageReceiver(message);
}

CMessage* CComponent::ParentMessageReceiver(CMessage* message)
{
    return CBaseObject::MessageReceiver(message);
}

CMessage* CComponent::WaitHandler(EventMessage* message)
{
    message->Signal();
    return nullptr;
}

CMessage* CComponent::PingMessageHandler(CMessage*)
{
    return nullptr;
}

// -- sending and listening --------------------------------------------------------------

void CComponent::DispatchMessage(CComponent* target, CMessage* message)
{
    NoteSending();
    message->SetSender(this);
    TraceMessage(TraceKind::Dispatch, target, message);
    CMessageEngine::DispatchMessage(target, message);
}

void CComponent::DispatchMessage(const std::string& targetName, CMessage* message)
{
    CComponent* target = LookUpTarget(targetName);
    DispatchMessage(target, message);
}

void CComponent::DispatchMessage(CMessage* message)
{
    CMessageEngine& engine = RunningEngine();
    NoteSending();
    message->SetSender(this);
    engine.ShoutMessage(message);
}

CMessage* CComponent::CallMessage(CComponent* target, CMessage* message)
{
    NoteSending();
    message->SetSender(this);
    return CMessageEngine::CallMessage(target, message);
}

CMessage* CComponent::CallMessage(const std::string& targetName, CMessage* message)
{
    CComponent* target = LookUpTarget(targetName);
    return CallMessage(target, message);
}

// A name of an object that is not a component is refused like an unknown
// name, before the message is touched.
CComponent* CComponent::LookUpTarget(const std::string& name)
{
    CObjectRegistry* registry = GetObjectRegistry();
    if (!registry)
        throw ObjectNotFound("The object you requested does not exist");
    return registry->FindComponent(name);
}

// Outside a running framework there is no engine: a shout or a listener
// registration is refused before anything is touched.
CMessageEngine& CComponent::RunningEngine()
{
    CMessageEngine* engine = s_MessageEngine.load(std::memory_order_acquire);
    if (!engine)
        throw ObjectNotFound("The message engine does not exist: the framework is not running");
    return *engine;
}

void CComponent::RegisterComponentListener(CComponent* source)
{
    RunningEngine().RegisterComponentListener(source, this);
}

void CComponent::RegisterMessageClassListener(std::string messageName)
{
    RunningEngine().RegisterMessageClassListener(messageName, this);
}

// -- diagnostics -----------------------------------------------------------------------

void CComponent::LogMessageHandler(CMessage* message)
{
    CComponent* sender = message->GetSender();
    std::string text = GetName();
    text += " received ";
    text += message->IsSynchronous() ? "synchronous : " : "asynchronous : ";
    text += message->GetName();
    text += "  from : ";
    if (sender)
        text += sender->GetName();
    SystemClockSnapshot(text);
}

void CComponent::Log(const char*)
{
}

void CComponent::Log(const std::string&)
{
}

void CComponent::pushMemState(std::string)
{
}

void CComponent::popMemState()
{
}

namespace {

std::atomic<CComponent::SnapshotObserver> s_SnapshotObserver{nullptr};

} // namespace

void CComponent::SystemClockSnapshot(std::string text)
{
    if (SnapshotObserver observer = s_SnapshotObserver.load(std::memory_order_acquire))
        observer(text);
}

CComponent::SnapshotObserver CComponent::SetSnapshotObserver(SnapshotObserver observer)
{
    return s_SnapshotObserver.exchange(observer, std::memory_order_acq_rel);
}

// -- process-wide pointers ----------------------------------------------------------------

void CComponent::SetMessageEngine(CMessageEngine* engine)
{
    s_MessageEngine.store(engine, std::memory_order_release);
}

CMessageEngine* CComponent::GetMessageEngine()
{
    return s_MessageEngine.load(std::memory_order_acquire);
}

void CComponent::SetClassRegistry(CClassRegistry* registry)
{
    s_ClassRegistry.store(registry, std::memory_order_release);
}

CClassRegistry* CComponent::GetClassRegistry()
{
    return s_ClassRegistry.load(std::memory_order_acquire);
}

void CComponent::SetDefaultScheduler(BaseScheduler* scheduler)
{
    s_DefaultScheduler.store(scheduler, std::memory_order_release);
}

void CComponent::SetUIScheduler(BaseScheduler* scheduler)
{
    s_UIScheduler.store(scheduler, std::memory_order_release);
}

BaseScheduler* CComponent::GetDefaultScheduler()
{
    return s_DefaultScheduler.load(std::memory_order_acquire);
}

BaseScheduler* CComponent::GetUIScheduler()
{
    return s_UIScheduler.load(std::memory_order_acquire);
}

PrecisionClock* CComponent::GetAppClock()
{
    return s_AppClock.load(std::memory_order_acquire);
}

// -- creation and lookup by name ------------------------------------------------------------

CBaseObject* CComponent::CreateFor(CComponent* creator, const std::string& className,
                                   const std::string* objectName)
{
    try {
        // After a shutdown the next creation brings the classes back, as the
        // next start-up would.
        CBaseObject* object = CObjectFactory::ClassRegistry()->CreateObject(className, creator);
        if (objectName)
            object->SetName(*objectName);
        return object;
    } catch (CExcept& e) {
        CDebug::Msg("Exception -- CreateObject : " + e.ErrorMessage());
        return nullptr;
    }
}

CBaseObject* CComponent::CreateObject(const std::string& className)
{
    return CreateFor(this, className, nullptr);
}

CBaseObject* CComponent::CreateObject(const std::string& className, const std::string& objectName)
{
    return CreateFor(this, className, &objectName);
}

namespace {

// The caller of a creation of the wrong kind gets null and so could never
// release what was made: it is released here, and the mismatch told.
template <class Kind>
Kind* OfKind(CBaseObject* object, const std::string& className, const char* kindName)
{
    if (!object)
        return nullptr;
    if (auto* kind = dynamic_cast<Kind*>(object))
        return kind;
    CDebug::OutToDebugWindow("\"" + className + "\" is not " + kindName + "; the object made for it is released");
    object->ReleaseObject();
    return nullptr;
}

} // namespace

CComponent* CComponent::CreateComponent(const std::string& className)
{
    return OfKind<CComponent>(CreateObject(className), className, "a component");
}

CComponent* CComponent::CreateComponent(const std::string& className, const std::string& objectName)
{
    return OfKind<CComponent>(CreateObject(className, objectName), className, "a component");
}

CComponent* CComponent::CreateComponentExternal(const std::string& className)
{
    return OfKind<CComponent>(lorvat::CreateObject(className), className, "a component");
}

CComponent* CComponent::CreateComponentExternal(const std::string& className, const std::string& objectName)
{
    return OfKind<CComponent>(lorvat::CreateObject(className, objectName), className, "a component");
}

CMessage* CComponent::CreateMessage(const std::string& className)
{
    return OfKind<CMessage>(lorvat::CreateObject(className), className, "a message");
}

CMessage* CComponent::CreateMessage(const std::string& className, const std::string& objectName)
{
    return OfKind<CMessage>(lorvat::CreateObject(className, objectName), className, "a message");
}

CBaseObject* CComponent::FindObject(const std::string& name)
{
    CObjectRegistry* registry = GetObjectRegistry();
    if (!registry)
        throw ObjectNotFound("The object you requested does not exist");
    return registry->FindObject(name);
}

CComponent* CComponent::FindComponent(const std::string& name)
{
    return dynamic_cast<CComponent*>(FindObject(name));
}

CComponent* CComponent::GetSingletonInstance(const std::string& className)
{
    CObjectRegistry* registry = GetObjectRegistry();
    if (!registry)
        throw ObjectNotFound("The object you requested does not exist");
    return registry->GetSingletonInstance(className);
}

CBaseObject* CreateObject(const std::string& className)
{
    return CComponent::CreateFor(nullptr, className, nullptr);
}

CBaseObject* CreateObject(const std::string& className, const std::string& objectName)
{
    return CComponent::CreateFor(nullptr, className, &objectName);
}

} // namespace lorvat
