// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/messaging/Component.h"
#include "norv/platform/CriticalSection.h"

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace lorvat {

class CObjectFactory;
class CObjectRegistry;

// Every creatable class of the process, by class name and by type name. Comes
// into being with the first factory and is deleted by the application at
// shutdown. Registration is serialised against lookups and creation, since
// factories may be constructed on one thread while another creates or lists.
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

    CClassRegistry();
    ~CClassRegistry() noexcept override;
    void Initialize() override;
    static void CreateClassRegistry();
    static void SetObjectRegistry(CObjectRegistry* registry);
    void RegisterObjectFactory(CObjectFactory* factory);
    void UnregisterFactory(CObjectFactory* factory);
    CObjectFactory* FindFactory(const std::string& className);

    std::map<std::string, CObjectFactory*> m_Factories;
    std::multimap<std::string, CObjectFactory*> m_FactoriesByType;
    std::set<std::string> m_TypeNames;
    norv::platform::CriticalSection m_RegistryLock;

    static std::atomic<CObjectRegistry*> s_ObjectRegistry;
    static std::atomic<CreationHook> s_CreationHook;
};

} // namespace lorvat
