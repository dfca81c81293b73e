// SPDX-License-Identifier: MIT
#include "norv/object/ObjectRegistry.h"

#include "norv/errors/Exceptions.h"
#include "norv/object/ClassRegistry.h"
#include "norv/object/ObjectFactory.h"

namespace lorvat {

using norv::platform::CriticalSectionLock;

// Keeps a name-ordered multimap of object pointers, guarded by one re-entrant lock, and answers
// lookups by name, type or class from it. Two tallies shadow the map: a count of entries inside
// the object itself and a count per name hash in the registry. Filing, erasing and renaming change
// map and tallies together under the lock, which lets unregistering return without locking when
// both read zero. Singleton lookup also consults the class registry and creates the component when
// no object carries the class name.
CObjectRegistry::CObjectRegistry() : CComponent("CObjectRegistry")
{
}

CObjectRegistry* CObjectRegistry::Create()
{
    // Construction finishes before Initialize publishes the pointer, so nobody reaches a
    // half-built registry through it.
    auto* registry = new CObjectRegistry();
    registry->Initialize();
    return registry;
}

void CObjectRegistry::Initialize()
{
    CBaseObject::SetObjectRegistry(this);
    CClassRegistry::SetObjectRegistry(this);
}

// The objects still filed are alive; they forget their entries so that a
// registry made later starts from a true count.
CObjectRegistry::~CObjectRegistry() noexcept
{
    {
        CriticalSectionLock lock(m_ObjectMapLock);
        for (auto& entry : m_ObjectMap)
            entry.second->m_RegistryEntries.store(0, std::memory_order_relaxed);
        m_ObjectMap.clear();
        for (auto& bucket : m_NameBuckets)
            bucket.store(0, std::memory_order_relaxed);
    }
    // Another registry may have been installed since; its pointers must stay.
    if (GetObjectRegistry() == this) {
        CBaseObject::SetObjectRegistry(nullptr);
        CClassRegistry::SetObjectRegistry(nullptr);
    }
}

// -- filing ------------------------------------------------------------------------

std::atomic<uint32_t>& CObjectRegistry::NameBucket(std::string_view name)
{
    // Different names can share a bucket: hashes 5 and 1029 both land in bucket 5. A zero
    // therefore proves that no entry has the name, while a nonzero count only means the map must
    // be searched.
    return m_NameBuckets[std::hash<std::string_view>{}(name) % m_NameBuckets.size()];
}

// A racing filing under the same name is ordered after this destruction,
// as it would be had it taken the lock a moment later.
bool CObjectRegistry::MayHoldEntriesNamed(std::string_view name)
{
    return NameBucket(name).load(std::memory_order_acquire) != 0;
}

// Filing the same object twice makes two entries and a count of 2. The key is the map's own
// string, so a later change of m_Name does not move the entry.
void CObjectRegistry::RegisterObject(CBaseObject* object)
{
    CriticalSectionLock lock(m_ObjectMapLock);
    m_ObjectMap.emplace(object->m_Name, object);
    NameBucket(object->m_Name).fetch_add(1, std::memory_order_release);
    object->m_RegistryEntries.fetch_add(1, std::memory_order_relaxed);
}

// The caller holds the lock. The bucket comes from the entry's key, since the object's current
// name may differ, and both tallies are updated before erase destroys the node they are read
// through.
void CObjectRegistry::EraseEntry(ObjectMap::iterator entry)
{
    entry->second->m_RegistryEntries.fetch_sub(1, std::memory_order_relaxed);
    NameBucket(entry->first).fetch_sub(1, std::memory_order_release);
    m_ObjectMap.erase(entry);
}

// With A and B both filed under "x", unregistering A erases both entries and lowers B's count too.
// What remains in A's count afterwards can only be entries under other names.
void CObjectRegistry::UnregisterObject(CBaseObject* object)
{
    if (object->m_RegistryEntries.load(std::memory_order_relaxed) == 0 && !MayHoldEntriesNamed(object->m_Name))
        return;
    CriticalSectionLock lock(m_ObjectMapLock);
    auto [first, last] = m_ObjectMap.equal_range(object->m_Name);
    // The iterator steps on before its node is erased; other multimap iterators stay valid.
    while (first != last)
        EraseEntry(first++);
    // Only an object filed under a name it no longer carries gets here; the
    // common path costs one search by name.
    if (object->m_RegistryEntries.load(std::memory_order_relaxed) > 0)
        EraseStrayEntriesOf(object);
}

// Searches by pointer through the whole map, because the key is unknown. The caller holds the
// lock.
void CObjectRegistry::EraseStrayEntriesOf(CBaseObject* object)
{
    for (auto entry = m_ObjectMap.begin(); entry != m_ObjectMap.end();) {
        if (entry->second == object)
            EraseEntry(entry++);
        else
            ++entry;
    }
}

// Call this while m_Name still holds the old name, which is the search key. The new entry goes
// behind those already filed under the new name, so lookups keep returning the earlier object.
void CObjectRegistry::RenameObject(CBaseObject* object, const char* newName)
{
    CriticalSectionLock lock(m_ObjectMapLock);
    auto [first, last] = m_ObjectMap.equal_range(object->m_Name);
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == object) {
            EraseEntry(entry);
            break;
        }
    }
    // A null name is filed as the empty string.
    auto added = m_ObjectMap.emplace(newName ? newName : "", object);
    NameBucket(added->first).fetch_add(1, std::memory_order_release);
    object->m_RegistryEntries.fetch_add(1, std::memory_order_relaxed);
}

// -- lookup ------------------------------------------------------------------------

CBaseObject* CObjectRegistry::FirstObjectNamed(const std::string& name)
{
    CriticalSectionLock lock(m_ObjectMapLock);
    // The earliest-filed entry of a name is the first of its range.
    auto entry = m_ObjectMap.lower_bound(name);
    // lower_bound may stop at a later name: with "a" and "c" filed, "b" lands on "c".
    if (entry == m_ObjectMap.end() || entry->first != name)
        return nullptr;
    return entry->second;
}

CBaseObject* CObjectRegistry::FindObject(const std::string& name)
{
    CBaseObject* object = FirstObjectNamed(name);
    if (!object)
        throw ObjectNotFound("The object you requested does not exist");
    return object;
}

bool CObjectRegistry::ObjectExists(const std::string& name)
{
    CriticalSectionLock lock(m_ObjectMapLock);
    return m_ObjectMap.find(name) != m_ObjectMap.end();
}

void CObjectRegistry::FindObjects(const std::string& name, std::list<CBaseObject*>& result)
{
    CriticalSectionLock lock(m_ObjectMapLock);
    auto [first, last] = m_ObjectMap.equal_range(name);
    for (auto entry = first; entry != last; ++entry)
        result.push_back(entry->second);
}

// Matches come in name order, and in filing order only within a name; an object with two entries
// is appended twice.
void CObjectRegistry::FindObjectsByType(const std::string& type, std::list<CBaseObject*>& result)
{
    CriticalSectionLock lock(m_ObjectMapLock);
    for (auto& entry : m_ObjectMap)
        if (entry.second->GetType() == type)
            result.push_back(entry.second);
}

CComponent* CObjectRegistry::FindComponent(const std::string& name)
{
    CBaseObject* object = FindObject(name);
    auto* component = dynamic_cast<CComponent*>(object);
    if (!component)
        throw NotAComponent(name + "is not a component");
    return component;
}

CComponent* CObjectRegistry::GetSingletonInstance(const std::string& className)
{
    CClassRegistry* classes = GetClassRegistry();
    if (!classes)
        throw FactoryNotFound(className + " is an invalid or non-existent factory in GetFactory");
    CObjectFactory* factory = classes->GetFactory(className);
    // Checked before the lookup, so a class that is no singleton is refused even if an object
    // carries its name.
    if (!factory->IsSingleton())
        throw NotSingletonException(className + " is not a singleton");
    // Absence is a normal case here, hence not FindObject, which would throw.
    CBaseObject* existing = FirstObjectNamed(className);
    if (!existing)
        return CreateComponent(className);
    auto* component = dynamic_cast<CComponent*>(existing);
    if (!component)
        throw NotAComponent(className + "is not a component");
    return component;
}

void CObjectRegistry::PrintAllObjects()
{
}

// A name filed several times appears as often in the result.
std::vector<std::string> CObjectRegistry::GetObjectNames()
{
    CriticalSectionLock lock(m_ObjectMapLock);
    std::vector<std::string> names;
    names.reserve(m_ObjectMap.size());
    for (auto& entry : m_ObjectMap)
        names.push_back(entry.first);
    return names;
}

} // namespace lorvat
