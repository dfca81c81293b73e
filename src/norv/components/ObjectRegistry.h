// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/messaging/Component.h"
#include "norv/object/HoldPtr.h"
#include "norv/platform/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace lorvat {

struct ObjectNotFound;

/// The directory of live framework objects by name. Names are not unique: every
/// filing is an entry, and lookups return the earliest-filed object of a name.
/// It never owns the objects it lists, and no entry outlives its object: an
/// object's destruction removes the entries that point at it, and only those,
/// so the others filed under the same name stay findable. One per process,
/// created and deleted by the application; reach it through
/// CBaseObject::GetObjectRegistry(), which is null outside that lifetime.
/// Names and types are compared exactly, case-sensitively.
///
/// Threads: any thread may call any operation. m_ObjectMapLock (re-entrant)
/// guards m_ObjectMap, m_EntriesOf and every object's entry count; it is held
/// for the map access of one operation only, and left before a type test, an
/// exception or a creation. Pointers handed out are not held: a caller that
/// uses one after the call must know by other means that the object lives
/// (HoldObjectsByType and Snapshot hand out held ones).
class NORV_EXPORT CObjectRegistry : public CComponent {
public:
    /// Files the object under its current name, as one more entry; an object
    /// filed twice has two. BaseInitialize does it for every initialised
    /// object.
    void RegisterObject(CBaseObject* object);
    /// Unfiling by name, on purpose: removes every entry under the object's
    /// current name, whichever objects they name, and any entry left pointing
    /// at this object under another name.
    void UnregisterObject(CBaseObject* object);
    /// Removes the entries that point at the object, and nothing else. Every
    /// object's destruction calls it; an object with no entry costs no lock.
    void RemoveEntriesOf(CBaseObject* object);
    /// Moves the object's first entry under its current name to the new name
    /// (adds one if it had none). The object's own name is left to the caller;
    /// CBaseObject::SetName does both. A null name is taken as "".
    void RenameObject(CBaseObject* object, const char* newName);

    /// The earliest-filed object of the name.
    /// \throws ObjectNotFound "The object you requested does not exist", when
    ///         nothing is filed under the name.
    CBaseObject* FindObject(const std::string& name);
    /// The error of a look-up that found nothing under the name: an
    /// ObjectNotFound "The object you requested does not exist" naming it
    /// (CExcept::GetSubject), with the names of the live objects nearest to
    /// it (CExcept::GetNearestNames), looked for only when first asked for.
    ObjectNotFound UnknownObject(const std::string& name);
    /// Whether anything is filed under the name.
    bool ObjectExists(const std::string& name);
    /// Append to the list, which is not cleared first. FindObjects gives every
    /// object filed under the name, in filing order; FindObjectsByType every
    /// entry whose object has the type, in name order and then filing order,
    /// so an object filed twice comes twice.
    ///@{
    void FindObjects(const std::string& name, std::list<CBaseObject*>& result);
    void FindObjectsByType(const std::string& type, std::list<CBaseObject*>& result);
    ///@}
    /// The same objects as FindObjectsByType, each held from under the lock,
    /// so that none is freed while the caller uses them. One whose last hold is
    /// already gone is being destroyed and is left out, and so is one that
    /// was never held. Dropping the vector gives the holds back.
    std::vector<HoldPtr<CBaseObject>> HoldObjectsByType(const std::string& type);
    /// The earliest-filed object of the name whose last hold has not gone,
    /// or null. Held into hold from under the lock when holds own it; an
    /// object never held is handed out as it is, since whoever made it keeps
    /// it alive.
    CBaseObject* FindLiveObject(const std::string& name, HoldPtr<CBaseObject>& hold);
    /// The earliest-filed object of the name, as a component.
    /// \throws ObjectNotFound "The object you requested does not exist", when
    ///         nothing is filed under the name.
    /// \throws NotAComponent the name, then "is not a component" (no space
    ///         between), when the object is not a component.
    CComponent* FindComponent(const std::string& name);
    /// A filed object that the factory made, under whatever name; null when
    /// there is none.
    CBaseObject* FindObjectMadeBy(const CObjectFactory* factory);
    /// The singleton instance of the class (found under its class name, or
    /// under any name it was given), created on demand with the registry as
    /// creator. Null when that creation fails; the failure has then been
    /// reported through CDebug::Msg. The look and the creation are one step
    /// (as CClassRegistry::HoldSingletonInstance says): threads asking first
    /// at once all get the one instance, once its creation has ended.
    /// \throws FactoryNotFound when no factory has that name (or no class
    ///         registry exists); the message is the name, then
    ///         " is an invalid or non-existent factory in GetFactory".
    /// \throws NotSingletonException the name, then " is not a singleton",
    ///         when the class is not a singleton.
    /// \throws NotAComponent the name, then "is not a component", when the
    ///         instance found is not a component.
    CComponent* GetSingletonInstance(const std::string& className);
    /// A diagnostics hook, run at shutdown: prints nothing and changes
    /// nothing.
    void PrintAllObjects();
    /// A copy of the names filed now, in map order; a name filed twice comes
    /// twice.
    std::vector<std::string> GetObjectNames();

    /// One entry as a snapshot found it. The texts and the count are copied
    /// under the registry's lock; the object is held for as long as the entry
    /// lives, so it may be read after the lock is left. An object that had no
    /// hold to share (one made without holds, or one already being destroyed)
    /// is listed without it: only the copied fields may be read of it.
    struct Entry {
        std::string name; ///< The name the entry is filed under.
        std::string type; ///< The object's type name.
        /// The factory's class name; empty for an object made without one.
        std::string className;
        int32_t holdCount = 0; ///< The object's hold count before the snapshot took one.
        /// The object, held; empty when it had no hold to share.
        HoldPtr<CBaseObject> object;
    };
    /// A consistent copy of every entry, in map order, taken in one stretch
    /// under the lock. Dropping the copy gives the holds back, which may
    /// destroy objects released meanwhile by their owners.
    std::vector<Entry> Snapshot();

private:
    friend class CAppComponent;
    friend class CClassRegistry;
    // A test seam: the tests make and destroy the registries and the engine
    // through it; the framework itself does not.
    friend class NorvTestAccess;

    using ObjectMap = std::multimap<std::string, CBaseObject*, std::less<>>;

    CObjectRegistry();
    ~CObjectRegistry() noexcept override;
    static CObjectRegistry* Create();
    void Initialize() override;
    // Part of the class's published interface, though every operation above
    // takes the lock itself and nothing calls these.
    void LockObjectMap() NORV_ACQUIRE(m_ObjectMapLock) { m_ObjectMapLock.Enter(); }
    void UnlockObjectMap() NORV_RELEASE(m_ObjectMapLock) { m_ObjectMapLock.Leave(); }

    static ObjectMap::iterator FirstEntry(const CBaseObject* object);
    static void SetFirstEntry(CBaseObject* object, ObjectMap::iterator entry);
    void File(const std::string& name, CBaseObject* object) NORV_REQUIRES(m_ObjectMapLock);
    void EraseEntry(ObjectMap::iterator entry) NORV_REQUIRES(m_ObjectMapLock);
    void EraseEntriesOf(CBaseObject* object) NORV_REQUIRES(m_ObjectMapLock);
    ObjectMap::iterator FirstEntryOf(CBaseObject* object, const std::string& name) NORV_REQUIRES(m_ObjectMapLock);
    CBaseObject* FirstObjectNamed(const std::string& name);
    ObjectMap::iterator FirstNamed(const std::string& name) NORV_REQUIRES(m_ObjectMapLock);
    void Unmap(ObjectMap::iterator entry) NORV_REQUIRES(m_ObjectMapLock);
    // The names nearest to name (NearestNames) among those that a live
    // object is filed under.
    std::vector<std::string> NearestLiveNames(const std::string& name);
    // Whether an object filed under the name is not being destroyed.
    bool HasLiveObjectNamed(const std::string& name) NORV_REQUIRES(m_ObjectMapLock);
    // The singleton's instance as FirstObjectNamed and FindObjectMadeBy find
    // it, held from under the lock; empty when none lives.
    HoldPtr<CBaseObject> HoldInstanceOf(CObjectFactory* factory);

    ObjectMap m_ObjectMap NORV_GUARDED_BY(m_ObjectMapLock);
    // Each name's earliest-filed entry, so that a look-up by name does not
    // walk a tree of a million names through cold memory, and its latest, so
    // that a name filed again (thousands of components of one class share
    // their class's name) goes in after it without walking the tree either.
    struct FirstOfName {
        ObjectMap::iterator entry;
        CBaseObject* object;
        ObjectMap::iterator last;
    };
    std::unordered_map<std::string, FirstOfName> m_FirstOfName NORV_GUARDED_BY(m_ObjectMapLock);
    // The entries of each object beyond its first (which the object itself
    // keeps), so that a dying object finds its own among thousands that
    // share its name without walking them.
    std::unordered_multimap<const CBaseObject*, ObjectMap::iterator> m_EntriesOf NORV_GUARDED_BY(m_ObjectMapLock);
    norv::platform::CriticalSection m_ObjectMapLock;
};

} // namespace lorvat
