// SPDX-License-Identifier: MIT
#include "norv/messaging/Component.h"

#include "norv/components/ClassRegistry.h"
#include "norv/components/ObjectRegistry.h"
#include "norv/diagnostics/Debug.h"
#include "norv/diagnostics/Watchdog.h"
#include "norv/errors/Exceptions.h"
#include "norv/internal/TypeName.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/messaging/MessageTracing.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/ObjectFactory.h"

#include <utility>


namespace lorvat {

using norv::platform::CriticalSectionLock;

std::atomic<CMessageEngine*> CComponent::s_MessageEngine{nullptr};
std::atomic<CClassRegistry*> CComponent::s_ClassRegistry{nullptr};
std::atomic<SchedulerPort*> CComponent::s_DefaultScheduler{nullptr};
std::atomic<SchedulerPort*> CComponent::s_UIScheduler{nullptr};
std::atomic<PrecisionClock*> CComponent::s_AppClock{nullptr};

// -- lifetime ------------------------------------------------------------------

CComponent::CComponent(const char* name)
    : CBaseObject(name), m_Link(ComponentLink::Acquire(this)), m_MessageQueue(this)
{
}

namespace {

void ReportDirectDelete(const std::string& name, const char* state)
{
    CDebug::OutToDebugWindow("Component \"" + name + "\" deleted directly while " + state +
                             "; release its last hold instead");
}

} // namespace

CComponent::~CComponent() noexcept
{
    if (!m_TornDown.load(std::memory_order_acquire)) {
        if (GetHoldCount() > 0)
            ReportDirectDelete(GetName(), "held");
        else if (HasScheduler())
            ReportDirectDelete(GetName(), "attached");
        TearDown();
    }
    // The queue member, destroyed next, releases what is still pending.
}

// Nothing may service, shout to or reply to the component once its
// destructors begin. Look-ups that hold what they find pass over it already
// (its hold count says it is dying); its entries go with the base
// destructor, after its pending messages, as they always have.
void CComponent::TearDown()
{
    m_TornDown.store(true, std::memory_order_release);
    LeaveScheduler();
    CMessageEngine::LeaveTables(this);
    m_Link->Sever();
}

bool CComponent::OnFinalRelease()
{
    TearDown();
    if (!m_ServiceGuard.CloseForDestruction())
        return false;
    // A call in progress on an object that no hold owns (holds keep every
    // other caller's target alive) ends before the memory goes.
    WaitForCallInProgress();
    return true;
}

// Taking the component lock once is the wait: a call holds it throughout.
void CComponent::WaitForCallInProgress()
{
    CriticalSectionLock lock(m_ComponentLock);
}

void CComponent::DeleteDoomed(CComponent* component)
{
    delete component;
}

void CComponent::StopServicing()
{
    LeaveScheduler();
    m_ServiceGuard.Close();
    if (!m_ServiceGuard.CallingThreadIsInside())
        WaitForCallInProgress();
}

// -- a name asked for at creation ------------------------------------------------

namespace {

// The name a creation on this thread asks for, taken by the component its
// factory makes before anything can hand that component a message.
struct RequestedName {
    const std::string* className;
    const std::string* objectName;
    bool taken = false;
};
thread_local RequestedName* t_RequestedName = nullptr;

class RequestedNameScope {
public:
    RequestedNameScope(const std::string& className, const std::string* objectName)
        : m_Request{&className, objectName}, m_Outer(t_RequestedName)
    {
        t_RequestedName = objectName ? &m_Request : nullptr;
    }
    RequestedNameScope(const RequestedNameScope&) = delete;
    RequestedNameScope& operator=(const RequestedNameScope&) = delete;
    ~RequestedNameScope() { t_RequestedName = m_Outer; }
    bool Taken() const { return m_Request.taken; }

private:
    RequestedName m_Request;
    RequestedName* m_Outer;
};

} // namespace

// Only the object of the class asked for takes the name, and it claims the
// name before its Initialize, in which it may create more of its class.
const std::string* CComponent::ClaimRequestedName(CObjectFactory* factory)
{
    RequestedName* request = t_RequestedName;
    if (!request || request->taken || !factory || !factory->GetCreatedObjectName() ||
        *request->className != factory->GetCreatedObjectName())
        return nullptr;
    request->taken = true;
    return request->objectName;
}

// Initialize runs under the class name; the rename comes before the lock is
// left, so no handler (which takes the lock) sees the name change under it.
void CComponent::BaseInitialize(CObjectFactory* factory)
{
    CriticalSectionLock lock(m_ComponentLock);
    if (IsInitialized())
        return;
    const std::string* requestedName = ClaimRequestedName(factory);
    AttachAccordingToAffinity(factory);
    CBaseObject::BaseInitialize(factory);
    if (requestedName)
        SetName(*requestedName);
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
    if (!message) {
        CriticalSectionLock lock(m_ComponentLock);
        return nullptr;
    }
    // A receiver may release its component's last hold: this one keeps the
    // memory until the lock has been left.
    HoldPtr<CBaseObject> self = HoldPtr<CBaseObject>::TryHold(this);
    return HandleLocked(message);
}

CMessage* CComponent::HandleLocked(CMessage* message)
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
            const auto ns = static_cast<uint64_t>(endNs - startNs);
            counters.CountTime(ns);
            HandlingWatch::NoteHandlingNs(ns);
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
        TraceMessage(TraceKind::HandleStart, this, message);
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
    CMessage* message;
    ~ReleaseOnExit() { message->ReleaseObject(); }
};

} // namespace

namespace {
thread_local std::string t_EscapedHandling;
} // namespace

// A thread that is not the scheduler's may service the component directly;
// its service counts like a scheduler's, so a destruction waits for it.
void CComponent::HandleNextMessage()
{
    m_ServiceGuard.Claim();
    ServiceScope scope(*this);
    HandleNextQueuedMessage();
}

bool CComponent::HandleNextQueuedMessage()
{
    CMessage* message = m_MessageQueue.Dequeue();
    if (!message)
        return false;
    ReleaseOnExit release{message};
    // The handler may post, subscribe, destroy objects or send this very
    // message on: the sender it named is kept from before the call.
    const SenderLink sender = message->GetSenderLink();
    CMessage* reply = nullptr;
    try {
        reply = HandleLocked(message);
    } catch (...) {
        // The message is released on the way out: its class is noted now,
        // for the report of whoever catches this.
        t_EscapedHandling = "component \"" + GetName() + "\", message " + internal::ReadableTypeName(typeid(*message));
        throw;
    }
    if (reply)
        RouteReply(sender, reply);
    return true;
}

std::string CComponent::TakeEscapedHandling()
{
    return std::exchange(t_EscapedHandling, std::string());
}

void CComponent::RouteReply(const SenderLink& sender, CMessage* reply)
{
    if (!sender) {
        reply->ReleaseObject();
        return;
    }
    reply->SetSender(this);
    const bool delivered = sender.Visit([reply](CComponent& target) {
        TraceMessage(TraceKind::Reply, &target, reply);
        CMessageEngine::DispatchMessage(&target, reply);
    });
    if (!delivered) {
        m_Counters.CountUndeliveredReply();
        reply->ReleaseObject();
    }
}

// -- receiving -----------------------------------------------------------------------

CMessage* CComponent::MessageReceiver(CMessage* message)
{
    // The table stands for the derived classes' own tests, which come first.
    if (!m_Handlers.empty()) {
        CMessage* reply = nullptr;
        if (HandleByTable(message, reply))
            return reply;
    }
    // A flag, not a type test: every message of every class passes here.
    if (message->IsEventMessage())
        return WaitHandler(static_cast<EventMessage*>(message));
    return ParentMessageReceiver(message);
}

// A message of a class seen before goes straight to its handler (or past the
// table); the first of its class pays for the walk, in which every entry
// tries its cast as the receive chain would.
bool CComponent::HandleByTable(CMessage* message, CMessage*& reply)
{
    static_assert(alignof(std::type_info) > kCacheIndexMask, "the index bits must be free in a type_info address");
    const std::type_info* messageType = &typeid(*message);
    const auto typeBits = reinterpret_cast<uintptr_t>(messageType);
    std::atomic<uintptr_t>& slot = m_HandlerCache[(typeBits / alignof(std::type_info)) % kHandlerCacheSlots];
    const uintptr_t cached = slot.load(std::memory_order_relaxed);
    if ((cached & ~kCacheIndexMask) == typeBits) {
        const uintptr_t index = cached & kCacheIndexMask;
        if (index == kNoHandler)
            return false;
        const HandlerEntry& entry = m_Handlers[index - 1];
        reply = entry.call(*this, message, entry);
        return true;
    }
    for (size_t i = 0; i < m_Handlers.size(); ++i) {
        const HandlerEntry& entry = m_Handlers[i];
        if (entry.invoke(*this, message, entry, reply)) {
            if (i + 1 < kNoHandler)
                slot.store(typeBits | (i + 1), std::memory_order_relaxed);
            return true;
        }
    }
    slot.store(typeBits | kNoHandler, std::memory_order_relaxed);
    return false;
}

// Constructors run from the base down: each class that registers starts a
// new group in front of its bases' handlers.
void CComponent::AddHandler(const HandlerEntry& entry, const std::type_info& declaringClass)
{
    if (!m_FrontGroupClass || *m_FrontGroupClass != declaringClass) {
        m_FrontGroupClass = &declaringClass;
        m_FrontGroupSize = 0;
    }
    m_Handlers.insert(m_Handlers.begin() + static_cast<std::ptrdiff_t>(m_FrontGroupSize), entry);
    ++m_FrontGroupSize;
    for (std::atomic<uintptr_t>& slot : m_HandlerCache)
        slot.store(0, std::memory_order_relaxed);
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
    message->SetSender(this);
    CMessageEngine::DispatchMessage(target, message);
}

void CComponent::DispatchMessage(const std::string& targetName, CMessage* message)
{
    HeldTarget target = HoldTarget(targetName);
    DispatchMessage(target.component, message);
}

void CComponent::DispatchMessage(CComponent* target, HoldPtr<CMessage> message)
{
    DispatchMessage(target, message.Detach());
}

// The look-up comes first, so that a refused name releases the message.
void CComponent::DispatchMessage(const std::string& targetName, HoldPtr<CMessage> message)
{
    HeldTarget target = HoldTarget(targetName);
    DispatchMessage(target.component, message.Detach());
}

void CComponent::DispatchMessage(HoldPtr<CMessage> message)
{
    CMessageEngine& engine = RunningEngine();
    message->SetSender(this);
    engine.ShoutMessage(message.Detach());
}

void CComponent::DispatchMessage(CMessage* message)
{
    CMessageEngine& engine = RunningEngine();
    message->SetSender(this);
    engine.ShoutMessage(message);
}

CMessage* CComponent::CallMessage(CComponent* target, CMessage* message)
{
    message->SetSender(this);
    return CMessageEngine::CallMessage(target, message);
}

CMessage* CComponent::CallMessage(const std::string& targetName, CMessage* message)
{
    HeldTarget target = HoldTarget(targetName);
    return CallMessage(target.component, message);
}

HoldPtr<CMessage> CComponent::CallMessage(CComponent* target, HoldPtr<CMessage> message)
{
    return HoldPtr<CMessage>::Adopt(CallMessage(target, message.Detach()));
}

HoldPtr<CMessage> CComponent::CallMessage(const std::string& targetName, HoldPtr<CMessage> message)
{
    HeldTarget target = HoldTarget(targetName);
    return HoldPtr<CMessage>::Adopt(CallMessage(target.component, message.Detach()));
}

// A name of an object that is not a component is refused like an unknown
// name, before the message is touched. The hold is taken under the
// registry's lock, where the object cannot go.
CComponent::HeldTarget CComponent::HoldTarget(const std::string& name)
{
    CObjectRegistry* registry = GetObjectRegistry();
    if (!registry)
        ThrowAbout(ObjectNotFound("The object you requested does not exist"), "object", name);
    HeldTarget target;
    CBaseObject* object = registry->FindLiveObject(name, target.hold);
    if (!object)
        throw registry->UnknownObject(name);
    target.component = dynamic_cast<CComponent*>(object);
    if (!target.component)
        ThrowAbout(NotAComponent(name + "is not a component"), "component", name);
    return target;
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
    std::string text = GetName();
    text += " received ";
    text += message->IsSynchronous() ? "synchronous : " : "asynchronous : ";
    text += message->GetName();
    text += "  from : ";
    message->GetSenderLink().Visit([&text](CComponent& component) { text += component.GetName(); });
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

void CComponent::SetDefaultScheduler(SchedulerPort* scheduler)
{
    s_DefaultScheduler.store(scheduler, std::memory_order_release);
}

void CComponent::SetUIScheduler(SchedulerPort* scheduler)
{
    s_UIScheduler.store(scheduler, std::memory_order_release);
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
        RequestedNameScope naming(className, objectName);
        CBaseObject* object = CObjectFactory::ClassRegistry()->CreateObject(className, creator);
        if (objectName && !naming.Taken())
            object->SetName(*objectName);
        return object;
    } catch (CExcept& e) {
        CDebug::Msg("Exception -- CreateObject : " + e.ErrorMessage());
        // The box keeps the text it has always had; what the error knows of
        // the class asked for follows it on the debug output.
        if (const std::string detail = e.Detail(); !detail.empty())
            CDebug::OutToDebugWindow("CreateObject : " + detail);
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

void ReleaseMadeOf(CBaseObject* object, const std::string& className, const std::string& kindName)
{
    CDebug::OutToDebugWindow("\"" + className + "\" is not " + kindName + "; the object made for it is released");
    object->ReleaseObject();
}

// The caller of a creation of the wrong kind gets null and so could never
// release what was made: it is released here, and the mismatch told.
template <class Kind>
Kind* OfKind(CBaseObject* object, const std::string& className, const char* kindName)
{
    if (!object)
        return nullptr;
    if (auto* kind = dynamic_cast<Kind*>(object))
        return kind;
    ReleaseMadeOf(object, className, kindName);
    return nullptr;
}

} // namespace

void ReleaseMadeOfAnotherClass(CBaseObject* object, const std::string& className, const std::type_info& wanted)
{
    ReleaseMadeOf(object, className, "a " + internal::ReadableTypeName(wanted));
}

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
        ThrowAbout(ObjectNotFound("The object you requested does not exist"), "object", name);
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
        ThrowAbout(ObjectNotFound("The object you requested does not exist"), "object", className);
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
