// SPDX-License-Identifier: MIT
#include "norv/object/ObjectFactory.h"

#include "norv/components/ClassRegistry.h"
#include "norv/diagnostics/Debug.h"
#include "norv/platform/Module.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

namespace lorvat {

namespace {

// Every factory that has registered and is not destroyed yet, in the order
// of first registration. The lock also serialises the making of a class
// registry, so that two first registrations make one registry between them;
// it is re-entrant because making a registry takes the live factories back
// under it. Lock order: this one, then the class registry's.
// A list threaded through the factories themselves, so that a factory joins
// and leaves it in constant time however many live.
struct LiveFactories {
    std::recursive_mutex lock;
    CObjectFactory* first = nullptr;
    CObjectFactory* last = nullptr;
};

// Never destroyed: static factories of the executable and of modules still
// loaded at exit die after every static of this library.
LiveFactories& Live()
{
    static auto* live = new LiveFactories;
    return *live;
}

// Where the destructors of factories wait for creations still running. One
// for the process, never destroyed, so that the thread that ends a creation
// never touches the factory after its pin is gone.
struct PinWaits {
    std::mutex lock;
    std::condition_variable released;
    std::atomic<int> waiting{0};
};

PinWaits& Waits()
{
    static auto* waits = new PinWaits;
    return *waits;
}

// A static factory lies in its module's image; one made on the heap is told
// by its class name, normally a literal of the module that made it. Only the
// addresses are looked at, never what they point to.
std::string FileOf(const void* factory, const char* className)
{
    std::string file = norv::platform::ModuleFileOf(factory);
    if (file.empty())
        file = norv::platform::ModuleFileOf(className);
    return file.empty() ? "an unknown module" : file;
}

std::string Quoted(const char* text)
{
    if (!text)
        return "null";
    std::string quoted(1, '"');
    quoted.append(text).push_back('"');
    return quoted;
}

} // namespace

std::atomic<CClassRegistry*> CObjectFactory::s_ClassRegistry{nullptr};

CObjectFactory::CObjectFactory(const char* createdObjectName, const char* objectType, bool singleton,
                               short threadAffinity, short version, const char* description,
                               const char* usageNotes)
    : CObjectFactory(createdObjectName, objectType, singleton, threadAffinity, version, description, usageNotes,
                     RegisteredByDerived{})
{
    RegisterFactory();
}

CObjectFactory::CObjectFactory(const char* createdObjectName, const char* objectType, bool singleton,
                               short threadAffinity, short version, const char* description,
                               const char* usageNotes, RegisteredByDerived)
    : m_CreatedObjectName(createdObjectName),
      m_ObjectType(objectType),
      m_Singleton(singleton),
      m_ThreadAffinity(threadAffinity),
      m_Version(version),
      m_Description(description),
      m_UsageNotes(usageNotes)
{
}

CObjectFactory::CObjectFactory(const CObjectFactory& other)
    : m_CreatedObjectName(other.m_CreatedObjectName),
      m_ObjectType(other.m_ObjectType),
      m_Singleton(other.m_Singleton),
      m_ThreadAffinity(other.m_ThreadAffinity),
      m_Version(other.m_Version),
      m_FactorySize(other.m_FactorySize),
      m_ObjectSize(other.m_ObjectSize),
      m_Description(other.m_Description),
      m_UsageNotes(other.m_UsageNotes),
      m_DLLBased(other.m_DLLBased)
{
}

CObjectFactory::~CObjectFactory() noexcept
{
    Withdraw();
}

// Off the list first: a registry made meanwhile then cannot take this factory
// back after it has been unregistered. A factory that never registered (a
// copy, or one refused) or has withdrawn already has nothing to remove.
void CObjectFactory::Withdraw() noexcept
{
    if (!LeaveLiveFactories())
        return;
    if (CClassRegistry* registry = s_ClassRegistry.load(std::memory_order_acquire))
        registry->UnregisterFactory(this);
    WaitUntilUnpinned();
}

void CObjectFactory::Initialize()
{
    m_DLLBased = true;
}

// -- registration ----------------------------------------------------------------------

// An exception leaving a static initialiser ends the host, and the loader
// cannot catch it; so nothing leaves here.
void CObjectFactory::RegisterFactory()
{
    try {
        RegisterOrRefuse();
    } catch (const std::exception& e) {
        CDebug::OutToDebugWindow("The factory of class " + Quoted(m_CreatedObjectName) + " in " + ModuleFile() +
                                 " could not be registered: " + e.what());
    } catch (...) {
        CDebug::OutToDebugWindow("The factory of class " + Quoted(m_CreatedObjectName) + " in " + ModuleFile() +
                                 " could not be registered");
    }
}

bool CObjectFactory::HasNames() const
{
    return m_CreatedObjectName && *m_CreatedObjectName && m_ObjectType && *m_ObjectType;
}

void CObjectFactory::RegisterOrRefuse()
{
    if (!HasNames()) {
        CDebug::OutToDebugWindow("A factory with the class name " + Quoted(m_CreatedObjectName) +
                                 " and the object type " + Quoted(m_ObjectType) + " in " + ModuleFile() +
                                 " is refused: a factory needs both");
        return;
    }
    CClassRegistry::Duplicate duplicate;
    {
        std::lock_guard lock(Live().lock);
        duplicate = ClassRegistry()->RegisterObjectFactory(this, true);
        JoinLiveFactories();
    }
    // Told outside the locks: finding a module's file takes the dynamic
    // loader's lock, which a thread loading a module holds while its
    // factories wait for ours.
    if (duplicate.kept)
        CDebug::OutToDebugWindow("Class \"" + std::string(m_CreatedObjectName) + "\" of " + ModuleFile() +
                                 " is already registered by " + FileOf(duplicate.kept, duplicate.keptName) +
                                 ", which keeps it; this factory is not used to create it");
}

// Every creation by name asks: the common answer takes no lock.
CClassRegistry* CObjectFactory::ClassRegistry()
{
    if (CClassRegistry* registry = s_ClassRegistry.load(std::memory_order_acquire))
        return registry;
    std::lock_guard lock(Live().lock);
    if (CClassRegistry* registry = s_ClassRegistry.load(std::memory_order_acquire))
        return registry;
    return CClassRegistry::CreateClassRegistry();
}

void CObjectFactory::JoinLiveFactories()
{
    if (m_Live)
        return;
    LiveFactories& live = Live();
    m_LivePrevious = live.last;
    m_LiveNext = nullptr;
    (live.last ? live.last->m_LiveNext : live.first) = this;
    live.last = this;
    m_Live = true;
}

bool CObjectFactory::LeaveLiveFactories()
{
    LiveFactories& live = Live();
    std::lock_guard lock(live.lock);
    if (!m_Live)
        return false;
    (m_LivePrevious ? m_LivePrevious->m_LiveNext : live.first) = m_LiveNext;
    (m_LiveNext ? m_LiveNext->m_LivePrevious : live.last) = m_LivePrevious;
    m_LivePrevious = m_LiveNext = nullptr;
    m_Live = false;
    return true;
}

void CObjectFactory::RegisterLiveFactories(CClassRegistry* registry)
{
    LiveFactories& live = Live();
    std::lock_guard lock(live.lock);
    for (CObjectFactory* factory = live.first; factory; factory = factory->m_LiveNext)
        registry->RegisterObjectFactory(factory, false);
}

void CObjectFactory::SetClassRegistry(CClassRegistry* registry)
{
    s_ClassRegistry.store(registry, std::memory_order_release);
}

std::string CObjectFactory::ModuleFile() const
{
    return FileOf(this, m_CreatedObjectName);
}

// -- pins ----------------------------------------------------------------------------

// Pins and the waiters count are sequentially consistent: a waiter that
// counts itself before it looks at the pins is seen by every unpin that
// comes after its look, so no wake-up is lost.
void CObjectFactory::Unpin()
{
    if (m_Pins.fetch_sub(1, std::memory_order_seq_cst) != 1)
        return;
    PinWaits& waits = Waits();
    if (waits.waiting.load(std::memory_order_seq_cst) == 0)
        return;
    std::lock_guard lock(waits.lock);
    waits.released.notify_all();
}

// No new pin can come: the factory is out of the class-name index, and pins
// are only taken there, under the registry's lock.
void CObjectFactory::WaitUntilUnpinned()
{
    if (m_Pins.load(std::memory_order_seq_cst) == 0)
        return;
    PinWaits& waits = Waits();
    waits.waiting.fetch_add(1, std::memory_order_seq_cst);
    {
        std::unique_lock lock(waits.lock);
        waits.released.wait(lock, [this] { return m_Pins.load(std::memory_order_seq_cst) == 0; });
    }
    waits.waiting.fetch_sub(1, std::memory_order_seq_cst);
}

// -- instances -----------------------------------------------------------------------

void CObjectFactory::InitializeObject(CBaseObject* object, CComponent* creator)
{
    object->m_Name = m_CreatedObjectName;
    object->m_DynamicCreation = true;
    object->HoldObject();
    object->m_Creator = creator;
    object->BaseInitialize(this);
}

} // namespace lorvat
