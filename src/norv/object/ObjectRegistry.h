// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/messaging/Component.h"
#include "norv/platform/CriticalSection.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string_view>
#include <string>
#include <vector>

namespace lorvat {

// The directory of live framework objects by name. Names are not unique: every
// filing is an entry, lookups return the earliest-filed object of a name, and
// destroying an object removes every entry under its name. It never owns the
// objects it lists; no entry outlives its object. One per process, created and
// deleted by the application. Any thread may call any operation.
class NORV_EXPORT CObjectRegistry : public CComponent {
public:
    void RegisterObject(CBaseObject* object);
    // Removes every entry under the object's current name, whichever objects
    // they name, and any entry left pointing at this object.
    void UnregisterObject(CBaseObject* object);
    // Moves the object's first entry under its current name to the new name
    // (adds one if it had none). The object's own name is left to the caller.
    void RenameObject(CBaseObject* object, const char* newName);

    // Throws ObjectNotFound "The object you requested does not exist".
    CBaseObject* FindObject(const std::string& name);
    bool ObjectExists(const std::string& name);
    // Append, in filing order; the list is not cleared first.
    void FindObjects(const std::string& name, std::list<CBaseObject*>& result);
    void FindObjectsByType(const std::string& type, std::list<CBaseObject*>& result);
    // Throws ObjectNotFound, or NotAComponent (the name, then "is not a component").
    CComponent* FindComponent(const std::string& name);
    // The singleton instance of the class, created on demand (null when that
    // creation fails). Throws FactoryNotFound, NotSingletonException, NotAComponent.
    CComponent* GetSingletonInstance(const std::string& className);
    void PrintAllObjects();
    // A copy of the names filed now, in map order.
    std::vector<std::string> GetObjectNames();

private:
    friend class CAppComponent;
    friend class NorvTestAccess;

    CObjectRegistry();
    ~CObjectRegistry() noexcept override;
    static CObjectRegistry* Create();
    void Initialize() override;
    void LockObjectMap() { m_ObjectMapLock.Enter(); }
    void UnlockObjectMap() { m_ObjectMapLock.Leave(); }

    using ObjectMap = std::multimap<std::string, CBaseObject*, std::less<>>;
    void EraseEntry(ObjectMap::iterator entry);
    void EraseStrayEntriesOf(CBaseObject* object);
    CBaseObject* FirstObjectNamed(const std::string& name);

    std::atomic<uint32_t>& NameBucket(std::string_view name);
    bool MayHoldEntriesNamed(std::string_view name);

    ObjectMap m_ObjectMap;
    norv::platform::CriticalSection m_ObjectMapLock;
    // Entries per hash of their name, changed under the lock. Every object's
    // destruction asks the registry to drop the entries under its name; most
    // dying objects (messages made directly) share no name with any entry,
    // and this lets them leave without taking the lock.
    std::array<std::atomic<uint32_t>, 1024> m_NameBuckets{};
};

} // namespace lorvat
