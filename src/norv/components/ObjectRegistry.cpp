// SPDX-License-Identifier: MIT
#include "norv/components/ObjectRegistry.h"

#include "norv/components/ClassRegistry.h"
#include "norv/errors/Exceptions.h"
#include "norv/internal/SingletonGate.h"
#include "norv/object/ObjectFactory.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace lorvat {

using norv::platform::CriticalSectionLock;

CObjectRegistry::CObjectRegistry() : CComponent("CObjectRegistry")
{
}

CObjectRegistry* CObjectRegistry::Create()
{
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
    // Withdrawn first, then every destruction that found it still in time is
    // let finish, so that none takes this registry's lock after it is gone.
    // A destruction that finds it withdrawn waits for the clearing below,
    // which still writes into that object.
    CBaseObject::BeginRegistryTeardown();
    if (GetObjectRegistry() == this) {
        CBaseObject::SetObjectRegistry(nullptr);
        CClassRegistry::SetObjectRegistry(nullptr);
    }
    CBaseObject::WaitForUnfilings();
    {
        CriticalSectionLock lock(m_ObjectMapLock);
        for (auto& entry : m_ObjectMap)
            entry.second->m_RegistryEntries.store(0, std::memory_order_release);
        m_ObjectMap.clear();
        m_FirstOfName.clear();
        m_EntriesOf.clear();
    }
    CBaseObject::EndRegistryTeardown();
}

// -- filing ------------------------------------------------------------------------

// An object's first entry stands in the object itself; only an object filed
// more than once (rare: a second RegisterObject) has the others in
// m_EntriesOf.
CObjectRegistry::ObjectMap::iterator CObjectRegistry::FirstEntry(const CBaseObject* object)
{
    static_assert(std::is_trivially_copyable_v<ObjectMap::iterator> &&
                      sizeof(ObjectMap::iterator) <= sizeof(object->m_FirstEntry),
                  "an entry must fit the object's slot");
    ObjectMap::iterator entry;
    std::memcpy(static_cast<void*>(&entry), object->m_FirstEntry, sizeof entry);
    return entry;
}

void CObjectRegistry::SetFirstEntry(CBaseObject* object, ObjectMap::iterator entry)
{
    std::memcpy(object->m_FirstEntry, static_cast<const void*>(&entry), sizeof entry);
}

void CObjectRegistry::File(const std::string& name, CBaseObject* object)
{
    ObjectMap::iterator entry;
    if (auto named = m_FirstOfName.find(name); named != m_FirstOfName.end()) {
        // A name filed again keeps its earliest entry as its first; the new
        // one goes at the end of the name's range, as an unhinted insertion
        // would put it.
        entry = m_ObjectMap.emplace_hint(std::next(named->second.last), name, object);
        named->second.last = entry;
    } else {
        entry = m_ObjectMap.emplace(name, object);
        m_FirstOfName.emplace(name, FirstOfName{entry, object, entry});
    }
    if (object->m_RegistryEntries.load(std::memory_order_relaxed) == 0)
        SetFirstEntry(object, entry);
    else
        m_EntriesOf.emplace(object, entry);
    object->m_RegistryEntries.fetch_add(1, std::memory_order_relaxed);
}

void CObjectRegistry::EraseEntry(ObjectMap::iterator entry)
{
    CBaseObject* object = entry->second;
    const int32_t entries = object->m_RegistryEntries.fetch_sub(1, std::memory_order_relaxed);
    if (FirstEntry(object) == entry) {
        // Another entry, if any, takes the slot.
        if (entries > 1) {
            auto other = m_EntriesOf.find(object);
            SetFirstEntry(object, other->second);
            m_EntriesOf.erase(other);
        }
    } else {
        auto [first, last] = m_EntriesOf.equal_range(object);
        for (auto own = first; own != last; ++own) {
            if (own->second == entry) {
                m_EntriesOf.erase(own);
                break;
            }
        }
    }
    Unmap(entry);
}

// The name's first entry passes to the next of its name, which was filed
// after it, and its last to the one before.
void CObjectRegistry::Unmap(ObjectMap::iterator entry)
{
    auto named = m_FirstOfName.find(entry->first);
    if (named != m_FirstOfName.end()) {
        FirstOfName& ends = named->second;
        if (ends.entry == entry && ends.last == entry) {
            m_FirstOfName.erase(named);
        } else if (ends.entry == entry) {
            ends.entry = std::next(entry);
            ends.object = ends.entry->second;
        } else if (ends.last == entry) {
            ends.last = std::prev(entry);
        }
    }
    m_ObjectMap.erase(entry);
}

// A look-up by name costs a hash, whatever the number of objects filed;
// the ordered map keeps the listings in name order.
CObjectRegistry::ObjectMap::iterator CObjectRegistry::FirstNamed(const std::string& name)
{
    auto first = m_FirstOfName.find(name);
    return first == m_FirstOfName.end() ? m_ObjectMap.end() : first->second.entry;
}

void CObjectRegistry::EraseEntriesOf(CBaseObject* object)
{
    const int32_t entries = object->m_RegistryEntries.exchange(0, std::memory_order_relaxed);
    if (entries == 0)
        return;
    Unmap(FirstEntry(object));
    if (entries > 1) {
        auto [first, last] = m_EntriesOf.equal_range(object);
        for (auto own = first; own != last; ++own)
            Unmap(own->second);
        m_EntriesOf.erase(first, last);
    }
}

// The earliest-filed entry of the object under the name: the first of its
// own entries met in the name's range, which keeps filing order.
CObjectRegistry::ObjectMap::iterator CObjectRegistry::FirstEntryOf(CBaseObject* object, const std::string& name)
{
    const int32_t entries = object->m_RegistryEntries.load(std::memory_order_relaxed);
    if (entries == 0)
        return m_ObjectMap.end();
    ObjectMap::iterator only = m_ObjectMap.end();
    int named = 0;
    auto consider = [&](ObjectMap::iterator entry) {
        if (entry->first == name) {
            only = entry;
            ++named;
        }
    };
    consider(FirstEntry(object));
    if (entries > 1) {
        auto [first, last] = m_EntriesOf.equal_range(object);
        for (auto own = first; own != last; ++own)
            consider(own->second);
    }
    if (named <= 1)
        return only;
    for (auto entry = FirstNamed(name); entry != m_ObjectMap.end() && entry->first == name; ++entry)
        if (entry->second == object)
            return entry;
    return m_ObjectMap.end();
}

void CObjectRegistry::RegisterObject(CBaseObject* object)
{
    CriticalSectionLock lock(m_ObjectMapLock);
    File(object->m_Name, object);
}

void CObjectRegistry::UnregisterObject(CBaseObject* object)
{
    CriticalSectionLock lock(m_ObjectMapLock);
    const std::string name = object->m_Name;
    for (auto entry = FirstNamed(name); entry != m_ObjectMap.end() && entry->first == name;)
        EraseEntry(entry++);
    if (object->m_RegistryEntries.load(std::memory_order_relaxed) > 0)
        EraseEntriesOf(object);
}

// The count is only changed under the lock, by whoever holds the object; the
// thread destroying it has seen every change made before the last release.
void CObjectRegistry::RemoveEntriesOf(CBaseObject* object)
{
    if (object->m_RegistryEntries.load(std::memory_order_relaxed) == 0)
        return;
    CriticalSectionLock lock(m_ObjectMapLock);
    EraseEntriesOf(object);
}

void CObjectRegistry::RenameObject(CBaseObject* object, const char* newName)
{
    CriticalSectionLock lock(m_ObjectMapLock);
    auto entry = FirstEntryOf(object, object->m_Name);
    if (entry != m_ObjectMap.end())
        EraseEntry(entry);
    File(newName ? newName : "", object);
}

// -- lookup ------------------------------------------------------------------------

CBaseObject* CObjectRegistry::FirstObjectNamed(const std::string& name)
{
    CriticalSectionLock lock(m_ObjectMapLock);
    // The object is kept beside its entry: one look in the hash, none in the
    // tree.
    auto first = m_FirstOfName.find(name);
    return first == m_FirstOfName.end() ? nullptr : first->second.object;
}

CBaseObject* CObjectRegistry::FindObject(const std::string& name)
{
    CBaseObject* object = FirstObjectNamed(name);
    if (!object)
        throw UnknownObject(name);
    return object;
}

// The names are searched when the error is read, not when it is raised: a
// caller that polls for a name by catching the error would otherwise walk
// every name filed, under the lock every destruction takes, at each try.
// The registry is found again then, as it may be gone by the time.
ObjectNotFound CObjectRegistry::UnknownObject(const std::string& name)
{
    ObjectNotFound error("The object you requested does not exist");
    error.About("object", name, [name] {
        CObjectRegistry* registry = GetObjectRegistry();
        return registry ? registry->NearestLiveNames(name) : std::vector<std::string>{};
    });
    return error;
}

// The lock is held to copy the names, not to compare them, nor to look at
// every object: only the few nearest are checked for a live object. A name
// whose objects are all dying would fail a send as an unknown one does, so
// the search is made again without it (rare: a destruction under way).
std::vector<std::string> CObjectRegistry::NearestLiveNames(const std::string& name)
{
    std::vector<std::string> names;
    {
        CriticalSectionLock lock(m_ObjectMapLock);
        names.reserve(m_FirstOfName.size());
        for (const auto& filed : m_FirstOfName)
            names.push_back(filed.first);
    }
    for (;;) {
        std::vector<std::string> nearest = NearestNames(name, names);
        std::vector<std::string> dying;
        {
            CriticalSectionLock lock(m_ObjectMapLock);
            for (const std::string& near : nearest)
                if (!HasLiveObjectNamed(near))
                    dying.push_back(near);
        }
        if (dying.empty())
            return nearest;
        std::erase_if(names, [&](const std::string& filed) {
            return std::find(dying.begin(), dying.end(), filed) != dying.end();
        });
    }
}

bool CObjectRegistry::HasLiveObjectNamed(const std::string& name)
{
    for (auto entry = FirstNamed(name); entry != m_ObjectMap.end() && entry->first == name; ++entry)
        if (!entry->second->IsDying())
            return true;
    return false;
}

CBaseObject* CObjectRegistry::FindLiveObject(const std::string& name, HoldPtr<CBaseObject>& hold)
{
    CriticalSectionLock lock(m_ObjectMapLock);
    for (auto entry = FirstNamed(name); entry != m_ObjectMap.end() && entry->first == name; ++entry) {
        CBaseObject* object = entry->second;
        hold = HoldPtr<CBaseObject>::TryHold(object);
        // No hold taken: either holds never owned it, or its last one has
        // just gone and its destruction waits for this lock.
        if (hold || !object->IsDying())
            return object;
    }
    return nullptr;
}

bool CObjectRegistry::ObjectExists(const std::string& name)
{
    CriticalSectionLock lock(m_ObjectMapLock);
    return m_FirstOfName.contains(name);
}

void CObjectRegistry::FindObjects(const std::string& name, std::list<CBaseObject*>& result)
{
    CriticalSectionLock lock(m_ObjectMapLock);
    for (auto entry = FirstNamed(name); entry != m_ObjectMap.end() && entry->first == name; ++entry)
        result.push_back(entry->second);
}

void CObjectRegistry::FindObjectsByType(const std::string& type, std::list<CBaseObject*>& result)
{
    CriticalSectionLock lock(m_ObjectMapLock);
    for (auto& entry : m_ObjectMap)
        if (entry.second->GetType() == type)
            result.push_back(entry.second);
}

// The list is made before the lock and so outlives it: a release that falls
// to it later destroys its object outside the lock.
std::vector<HoldPtr<CBaseObject>> CObjectRegistry::HoldObjectsByType(const std::string& type)
{
    std::vector<HoldPtr<CBaseObject>> held;
    CriticalSectionLock lock(m_ObjectMapLock);
    for (auto& entry : m_ObjectMap)
        if (entry.second->GetType() == type)
            if (auto object = HoldPtr<CBaseObject>::TryHold(entry.second))
                held.push_back(std::move(object));
    return held;
}

CComponent* CObjectRegistry::FindComponent(const std::string& name)
{
    CBaseObject* object = FindObject(name);
    auto* component = dynamic_cast<CComponent*>(object);
    if (!component)
        ThrowAbout(NotAComponent(name + "is not a component"), "component", name);
    return component;
}

CBaseObject* CObjectRegistry::FindObjectMadeBy(const CObjectFactory* factory)
{
    CriticalSectionLock lock(m_ObjectMapLock);
    for (auto& entry : m_ObjectMap)
        if (entry.second->m_Factory == factory)
            return entry.second;
    return nullptr;
}

CComponent* CObjectRegistry::GetSingletonInstance(const std::string& className)
{
    // Pinned: a factory destroyed meanwhile on another thread waits until
    // this is over.
    CClassRegistry* classes = GetClassRegistry();
    CClassRegistry::PinnedFactory factory =
        classes ? classes->PinFactory(className) : CClassRegistry::PinnedFactory(nullptr, nullptr);
    if (!factory && classes)
        throw classes->UnknownClass(className + " is an invalid or non-existent factory in GetFactory", className);
    if (!factory)
        ThrowAbout(FactoryNotFound(className + " is an invalid or non-existent factory in GetFactory"), "class",
                   className);
    if (!factory->IsSingleton())
        throw NotSingletonException(className + " is not a singleton");
    auto gate = internal::SingletonGate::ForLookup(className);
    CBaseObject* existing = FirstObjectNamed(className);
    // An instance renamed since it was made is still the one.
    if (!existing)
        existing = FindObjectMadeBy(factory.get());
    if (!existing)
        return CreateComponent(className);
    auto* component = dynamic_cast<CComponent*>(existing);
    if (!component)
        throw NotAComponent(className + "is not a component");
    return component;
}

HoldPtr<CBaseObject> CObjectRegistry::HoldInstanceOf(CObjectFactory* factory)
{
    const std::string className = factory->GetCreatedObjectName();
    CriticalSectionLock lock(m_ObjectMapLock);
    auto named = FirstNamed(className);
    if (named != m_ObjectMap.end())
        return HoldPtr<CBaseObject>::TryHold(named->second);
    for (auto& entry : m_ObjectMap)
        if (entry.second->m_Factory == factory)
            return HoldPtr<CBaseObject>::TryHold(entry.second);
    return {};
}

void CObjectRegistry::PrintAllObjects()
{
}

std::vector<std::string> CObjectRegistry::GetObjectNames()
{
    CriticalSectionLock lock(m_ObjectMapLock);
    std::vector<std::string> names;
    names.reserve(m_ObjectMap.size());
    for (auto& entry : m_ObjectMap)
        names.push_back(entry.first);
    return names;
}

// A hold is shared only while the count is above 0: a count that reached 0
// belongs to a destruction under way (or to an object never held), and
// taking a hold then would destroy the object a second time on release.
std::vector<CObjectRegistry::Entry> CObjectRegistry::Snapshot()
{
    CriticalSectionLock lock(m_ObjectMapLock);
    std::vector<Entry> entries;
    entries.reserve(m_ObjectMap.size());
    for (auto& [name, object] : m_ObjectMap) {
        Entry& entry = entries.emplace_back();
        entry.name = name;
        entry.type = *object->m_Type;
        if (CObjectFactory* factory = object->m_Factory)
            entry.className = factory->GetCreatedObjectName() ? factory->GetCreatedObjectName() : "";
        int32_t holds = object->m_HoldCount.load(std::memory_order_relaxed);
        while (holds > 0 && !object->m_HoldCount.compare_exchange_weak(holds, holds + 1, std::memory_order_relaxed)) {
        }
        entry.holdCount = holds;
        if (holds > 0)
            entry.object = HoldPtr<CBaseObject>::Adopt(object);
    }
    return entries;
}

} // namespace lorvat
