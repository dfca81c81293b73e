// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/messaging/Component.h"
#include "norv/platform/CriticalSection.h"

#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lorvat {

class CObjectFactory;
class CObjectRegistry;

// Every creatable class of the process, by class name and by type name. Comes
// into being with the first factory and is deleted by the application at
// shutdown; the next one made (by a factory, or by the next start-up) takes
// back every factory still alive, so a second start finds the same classes.
//
// Threads: any thread may create, look up and list, and factories may be
// constructed and destroyed on any thread (modules load and unload, the
// benchmark makes factories at run time). m_RegistryLock guards the three
// containers and the duplicate record; it is held only for one access of them,
// never while an object is made, so an object's initialisation may construct
// factories or create objects itself. A creation pins its factory under the
// lock, and a factory's destructor waits for its pins, so a module's code
// stays mapped until the creations it serves have ended. GetFactories() and
// GetTypeNames() hand out the containers themselves and are only safe while no
// factory comes or goes; GetFactoryList() and GetTypeNameList() are copies.
class NORV_EXPORT CClassRegistry : public CComponent {
public:
    // A new object of the class with one hold for the caller. Throws
    // FactoryNotFound, RecreatingSingleton or MemAllocException; exceptions of
    // the object's own initialisation pass through.
    CBaseObject* CreateObject(const std::string& className, CComponent* creator);
    CBaseObject* CreateObject(const char* className, CComponent* creator);
    // Throws FactoryNotFound when the name has no factory.
    CObjectFactory* GetFactory(const std::string& className);
    bool FactoryExists(const std::string& className);
    // The class-name index itself. Only safe while no factory registers or
    // unregisters; listings should prefer GetFactoryList.
    std::map<std::string, CObjectFactory*>& GetFactories();
    // Appends the class names of the type's factories in registration order.
    void GetFactories(const std::string& type, std::list<std::string>& names);
    std::set<std::string>& GetTypeNames();
    // Consistent copies, taken under the registry's lock.
    std::vector<CObjectFactory*> GetFactoryList();
    std::vector<std::string> GetTypeNameList();
    // Empties the class-name index only.
    void ClearRegistry();

    // Run each time a class registry is about to come into being, before it
    // exists. The application installs its start-up step here (its clock must
    // run from the first registration), so this layer needs nothing of it.
    using CreationHook = void (*)();
    static void SetCreationHook(CreationHook hook);

private:
    friend class CObjectFactory;
    friend class CObjectRegistry;
    friend class CAppComponent;
    friend class NorvTestAccess;

    // The factory that keeps a class name another factory asked for.
    struct Duplicate {
        const CObjectFactory* kept = nullptr;
        const char* keptName = nullptr;
    };

    CClassRegistry();
    ~CClassRegistry() noexcept override;
    void Initialize() override;
    // Makes the registry and registers every live factory with it. The
    // caller serialises it (CObjectFactory::ClassRegistry does).
    static CClassRegistry* CreateClassRegistry();
    static void SetObjectRegistry(CObjectRegistry* registry);
    // A name already taken keeps its factory; the keeper is returned the
    // first time a factory of that text asks for the name, when told to.
    Duplicate RegisterObjectFactory(CObjectFactory* factory, bool tellDuplicate);
    // Removes only what this factory registered.
    void UnregisterFactory(CObjectFactory* factory);
    CObjectFactory* FindFactory(const std::string& className);
    // The factory of the class name with a pin for a creation, or null.
    CObjectFactory* PinFactory(const std::string& className);
    static bool SingletonLives(CObjectFactory* factory);

    std::map<std::string, CObjectFactory*> m_Factories;
    std::multimap<std::string, CObjectFactory*> m_FactoriesByType;
    std::set<std::string> m_TypeNames;
    // Duplicates already told, by class name and the address of the asking
    // factory's name text: the benchmark makes thousands of factories of one
    // class, and one line says it.
    std::set<std::pair<std::string, const void*>> m_ToldDuplicates;
    norv::platform::CriticalSection m_RegistryLock;

    static std::atomic<CObjectRegistry*> s_ObjectRegistry;
    static std::atomic<CreationHook> s_CreationHook;
};

} // namespace lorvat
