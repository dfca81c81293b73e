// SPDX-License-Identifier: MIT
#include "norv/object/BaseObject.h"

#include "norv/components/ObjectRegistry.h"
#include "norv/diagnostics/Debug.h"
#include "norv/internal/TypeName.h"
#include "norv/object/ObjectFactory.h"
#include "norv/platform/CriticalSection.h"

#include <thread>
#include <unordered_set>

namespace lorvat {

std::atomic<CObjectRegistry*> CBaseObject::s_ObjectRegistry{nullptr};
bool CBaseObject::s_IsFactoryConstruction = false;

namespace {

// Type names come from factories, whose text goes when their module is
// unloaded; objects keep theirs. Each distinct name is stored once and never
// freed: there are as many as there are factory types, not objects.
class TypeNames {
public:
    const std::string* Intern(const char* type)
    {
        norv::platform::CriticalSectionLock lock(m_Lock);
        return &*m_Names.emplace(type).first;
    }

private:
    norv::platform::CriticalSection m_Lock;
    std::unordered_set<std::string> m_Names;
};

// Never destroyed: objects that outlive static destruction keep their type.
TypeNames& AllTypeNames()
{
    static TypeNames* names = new TypeNames;
    return *names;
}

// A creation by name goes through the same few factories again and again:
// the last one of this thread is known without the table's lock. The text
// is compared, not only its address, since a module loaded anew may put
// another type's text where an unloaded one's was.
const std::string* InternTypeName(const char* type)
{
    thread_local const char* t_LastText = nullptr;
    thread_local const std::string* t_LastName = nullptr;
    if (type == t_LastText && *t_LastName == type)
        return t_LastName;
    t_LastName = AllTypeNames().Intern(type);
    t_LastText = type;
    return t_LastName;
}

} // namespace

const std::string* CBaseObject::UnknownType()
{
    static const std::string* const unknown = AllTypeNames().Intern("Unknown");
    return unknown;
}

CBaseObject::CBaseObject(const char* name) : m_Name(name ? name : "")
{
}

// A copy is never filed, so it starts with no registry entries of its own.
CBaseObject::CBaseObject(const CBaseObject& other)
    : m_Initialized(other.m_Initialized),
      m_DynamicCreation(other.m_DynamicCreation),
      m_HoldCount(other.m_HoldCount.load(std::memory_order_relaxed)),
      m_Name(other.m_Name),
      m_Type(other.m_Type),
      m_Factory(other.m_Factory),
      m_Creator(other.m_Creator)
{
}

CBaseObject& CBaseObject::operator=(const CBaseObject& other)
{
    if (this == &other)
        return *this;
    if (m_Name != other.m_Name)
        RenameInRegistry(other.m_Name.c_str());
    m_Initialized = other.m_Initialized;
    m_Name = other.m_Name;
    m_Type = other.m_Type;
    m_HoldCount.store(other.m_HoldCount.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_Factory = other.m_Factory;
    m_Creator = other.m_Creator;
    m_DynamicCreation = other.m_DynamicCreation;
    return *this;
}

namespace {
// Destructions of filed objects under way on any thread. The object registry
// waits for them to end before its memory goes, since an object may die on a
// thread of its own (a private scheduler) while the application shuts down.
std::atomic<int> s_Unfilings{0};
// Set while a registry's destructor withdraws and then clears the objects it
// still files: such an object, dying meanwhile on another thread, must not
// be freed before the clearing has written into it.
std::atomic<int> s_RegistriesGoing{0};
} // namespace

// Counting in comes before the look at the registry, and the registry's
// withdrawal before its look at the count: one of the two sees the other.
CBaseObject::~CBaseObject() noexcept
{
    if (m_RegistryEntries.load(std::memory_order_acquire) == 0)
        return;
    s_Unfilings.fetch_add(1, std::memory_order_seq_cst);
    if (CObjectRegistry* registry = s_ObjectRegistry.load(std::memory_order_seq_cst)) {
        registry->RemoveEntriesOf(this);
        s_Unfilings.fetch_sub(1, std::memory_order_release);
        return;
    }
    // The registry is going and still lists this object: its clearing
    // writes into it, so the memory waits for the clearing to end.
    s_Unfilings.fetch_sub(1, std::memory_order_release);
    while (s_RegistriesGoing.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

void CBaseObject::BeginRegistryTeardown()
{
    s_RegistriesGoing.fetch_add(1, std::memory_order_seq_cst);
}

void CBaseObject::WaitForUnfilings()
{
    while (s_Unfilings.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

void CBaseObject::EndRegistryTeardown()
{
    s_RegistriesGoing.fetch_sub(1, std::memory_order_release);
}

void CBaseObject::BaseInitialize(CObjectFactory* factory)
{
    if (m_Initialized)
        return;
    m_Initialized = true;
    m_Factory = factory;
    if (factory)
        m_Type = factory->GetObjectType() ? InternTypeName(factory->GetObjectType()) : UnknownType();
    if (CObjectRegistry* registry = s_ObjectRegistry.load(std::memory_order_acquire))
        registry->RegisterObject(this);
    Initialize();
}

void CBaseObject::Initialize()
{
}

bool CBaseObject::OnFinalRelease()
{
    return true;
}

CMessage* CBaseObject::MessageReceiver(CMessage*)
{
    return nullptr;
}

void CBaseObject::SetName(const char* name)
{
    if (!name)
        name = "";
    if (CObjectRegistry* registry = s_ObjectRegistry.load(std::memory_order_acquire))
        registry->RenameObject(this, name);
    m_Name = name;
}

void CBaseObject::SetName(const std::string& name)
{
    SetName(name.c_str());
}

void CBaseObject::InitName(const char* name)
{
    if (!name)
        name = "";
    RenameInRegistry(name);
    m_Name = name;
}

// Only a filed object has an entry to move; for every other object the name
// change stays private, as the plain setter promises.
void CBaseObject::RenameInRegistry(const char* name)
{
    if (m_RegistryEntries.load(std::memory_order_relaxed) == 0)
        return;
    if (CObjectRegistry* registry = s_ObjectRegistry.load(std::memory_order_acquire))
        registry->RenameObject(this, name);
}

// Taking a hold needs no ordering: the taker already reaches the object. The
// release is acq_rel so that every write made under any hold happens before
// the deleting thread runs the destructor.
void CBaseObject::HoldObject()
{
    m_HoldCount.fetch_add(1, std::memory_order_relaxed);
    m_EverHeld.store(true, std::memory_order_relaxed);
}

// One locked operation, as the release of a message's hold on another
// thread must be cheap. A count that reached 0 belongs to a dying object
// once the object was ever held (IsDying), and the last release then marks
// it released, far below 0, so a release too many is told apart.
void CBaseObject::ReleaseObject()
{
    const int32_t previous = m_HoldCount.fetch_sub(1, std::memory_order_acq_rel);
    if (previous > 1)
        return;
    if (previous < 0) {
        ReportReleaseAfterLastHold(previous);
        return;
    }
    m_EverHeld.store(true, std::memory_order_relaxed);
    m_HoldCount.store(kReleasedCount, std::memory_order_relaxed);
    if (OnFinalRelease()) {
        delete this;
        return;
    }
    // Deleted later, by the work still running on it on this thread: until
    // then the whole object is there, and a release too many may say its
    // class.
    m_HoldCount.store(kPostponedCount, std::memory_order_relaxed);
}

// Only an object whose deletion waits is known to be whole; after its
// deletion (a release of freed memory) nothing of it can be read safely,
// and a sanitizer build reports the use itself.
void CBaseObject::ReportReleaseAfterLastHold(int32_t previous)
{
    std::string text = "\"" + m_Name + "\" released after its last hold; the release is ignored";
    if (previous <= kPostponedCount && previous > kPostponedCount - kReleasesTold)
        text += " (class " + internal::ReadableTypeName(typeid(*this)) + ")";
    CDebug::OutToDebugWindow(text);
}

bool CBaseObject::TryHoldObject()
{
    int32_t count = m_HoldCount.load(std::memory_order_relaxed);
    while (count > 0)
        if (m_HoldCount.compare_exchange_weak(count, count + 1, std::memory_order_relaxed))
            return true;
    return false;
}

CObjectRegistry* CBaseObject::GetObjectRegistry()
{
    return s_ObjectRegistry.load(std::memory_order_acquire);
}

void CBaseObject::SetObjectRegistry(CObjectRegistry* registry)
{
    s_ObjectRegistry.store(registry, std::memory_order_seq_cst);
}

} // namespace lorvat
