// SPDX-License-Identifier: MIT
#include "norv/messaging/Component.h"

#include "norv/diagnostics/Debug.h"
#include "norv/errors/Exceptions.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/ClassRegistry.h"
#include "norv/object/ObjectRegistry.h"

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

void CComponent::BaseInitialize(CObjectFactory* factory)
{
    CriticalSectionLock lock(m_ComponentLock);
    if (IsInitialized())
        return;
    AttachAccordingToAffinity(factory);
    CBaseObject::BaseInitialize(factory);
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
    return MessageReceiver(message);
}

namespace {

// Releases the handled message on every way out, so a handler that throws
// leaks nothing.
struct ReleaseOnExit {
    CMessage* message;
    ~ReleaseOnExit() { message->ReleaseObject(); }
};

} // namespace

void CComponent::HandleNextMessage()
{
    CMessage* message = m_MessageQueue.Dequeue();
    if (!message)
        return;
    ReleaseOnExit release{message};
    CComponent* sender = message->GetSender();
    CMessage* reply = HandleMessage(message);
    // The handler may post, subscribe or destroy objects; nothing below relies
    // on state read before the call except the sender it named.
    if (reply)
        RouteReply(sender, reply);
}

void CComponent::RouteReply(CComponent* sender, CMessage* reply)
{
    if (!sender) {
        reply->ReleaseObject();
        return;
    }
    reply->SetSender(this);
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
    message->SetSender(this);
    CMessageEngine::DispatchMessage(target, message);
}

void CComponent::DispatchMessage(const std::string& targetName, CMessage* message)
{
    CComponent* target = LookUpTarget(targetName);
    DispatchMessage(target, message);
}

void CComponent::DispatchMessage(CMessage* message)
{
    message->SetSender(this);
    s_MessageEngine.load(std::memory_order_acquire)->ShoutMessage(message);
}

CMessage* CComponent::CallMessage(CComponent* target, CMessage* message)
{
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

void CComponent::RegisterComponentListener(CComponent* source)
{
    s_MessageEngine.load(std::memory_order_acquire)->RegisterComponentListener(source, this);
}

void CComponent::RegisterMessageClassListener(std::string messageName)
{
    s_MessageEngine.load(std::memory_order_acquire)->RegisterMessageClassListener(messageName, this);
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
        CClassRegistry* registry = s_ClassRegistry.load(std::memory_order_acquire);
        if (!registry)
            throw FactoryNotFound("Invalid Factory in CreateObject : " + className);
        CBaseObject* object = registry->CreateObject(className, creator);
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

CComponent* CComponent::CreateComponent(const std::string& className)
{
    return dynamic_cast<CComponent*>(CreateObject(className));
}

CComponent* CComponent::CreateComponent(const std::string& className, const std::string& objectName)
{
    return dynamic_cast<CComponent*>(CreateObject(className, objectName));
}

CComponent* CComponent::CreateComponentExternal(const std::string& className)
{
    return dynamic_cast<CComponent*>(lorvat::CreateObject(className));
}

CComponent* CComponent::CreateComponentExternal(const std::string& className, const std::string& objectName)
{
    return dynamic_cast<CComponent*>(lorvat::CreateObject(className, objectName));
}

CMessage* CComponent::CreateMessage(const std::string& className)
{
    return dynamic_cast<CMessage*>(lorvat::CreateObject(className));
}

CMessage* CComponent::CreateMessage(const std::string& className, const std::string& objectName)
{
    return dynamic_cast<CMessage*>(lorvat::CreateObject(className, objectName));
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
