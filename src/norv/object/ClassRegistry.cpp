// SPDX-License-Identifier: MIT
#include "norv/object/ClassRegistry.h"

#include "norv/errors/Exceptions.h"
#include "norv/object/ObjectFactory.h"
#include "norv/object/ObjectRegistry.h"

namespace lorvat {

using norv::platform::CriticalSectionLock;

// SingletonLives reads this pointer without m_RegistryLock; the release store in SetObjectRegistry
// pairs with its acquire load. While it is null, no singleton counts as alive.
std::atomic<CObjectRegistry*> CClassRegistry::s_ObjectRegistry{nullptr};
std::atomic<CClassRegistry::CreationHook> CClassRegistry::s_CreationHook{nullptr};

CClassRegistry::CClassRegistry() : CComponent("CClassRegistry")
{
    // Base and members are built before this body runs, so a thread that picks up the pointer from
    // CObjectFactory::ClassRegistry, which takes no lock once it is set, finds working containers
    // and a working lock.
    CComponent::SetClassRegistry(this);
    CObjectFactory::SetClassRegistry(this);
}

CClassRegistry::~CClassRegistry() noexcept
{
    // Both pointers are withdrawn before the containers are emptied: a factory destroyed later
    // reads null and skips UnregisterFactory, and one constructed later makes a new registry.
    CComponent::SetClassRegistry(nullptr);
    CObjectFactory::SetClassRegistry(nullptr);
    CriticalSectionLock lock(m_RegistryLock);
    m_Factories.clear();
    m_FactoriesByType.clear();
    m_TypeNames.clear();
}

void CClassRegistry::Initialize()
{
}

void CClassRegistry::SetCreationHook(CreationHook hook)
{
    s_CreationHook.store(hook, std::memory_order_release);
}

void CClassRegistry::CreateClassRegistry()
{
    if (CreationHook hook = s_CreationHook.load(std::memory_order_acquire))
        hook();
    new CClassRegistry();
}

void CClassRegistry::SetObjectRegistry(CObjectRegistry* registry)
{
    s_ObjectRegistry.store(registry, std::memory_order_release);
}

// -- registration ----------------------------------------------------------------------

void CClassRegistry::RegisterObjectFactory(CObjectFactory* factory)
{
    CriticalSectionLock lock(m_RegistryLock);
    m_Factories.emplace(factory->GetCreatedObjectName(), factory);
    m_FactoriesByType.emplace(factory->GetObjectType(), factory);
    m_TypeNames.emplace(factory->GetObjectType());
}

void CClassRegistry::UnregisterFactory(CObjectFactory* factory)
{
    CriticalSectionLock lock(m_RegistryLock);
    m_Factories.erase(factory->GetCreatedObjectName());
    auto [first, last] = m_FactoriesByType.equal_range(factory->GetObjectType());
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == factory) {
            m_FactoriesByType.erase(entry);
            break;
        }
    }
}

void CClassRegistry::ClearRegistry()
{
    CriticalSectionLock lock(m_RegistryLock);
    m_Factories.clear();
}

// -- creation and queries -------------------------------------------------------------

CObjectFactory* CClassRegistry::FindFactory(const std::string& className)
{
    // The lock ends with the return and no pin is taken, so the result is good only while the
    // factory lives; creation goes through PinFactory instead.
    CriticalSectionLock lock(m_RegistryLock);
    auto entry = m_Factories.find(className);
    return entry == m_Factories.end() ? nullptr : entry->second;
}

// The lock is not held while the object is made: its initialisation may
// construct factories of its own.
CBaseObject* CClassRegistry::CreateObject(const std::string& className, CComponent* creator)
{
    CObjectFactory* factory = FindFactory(className);
    if (!factory)
        throw FactoryNotFound("Invalid Factory in CreateObject : " + className);
    if (factory->IsSingleton()) {
        CObjectRegistry* objects = s_ObjectRegistry.load(std::memory_order_acquire);
        if (objects && objects->ObjectExists(factory->GetCreatedObjectName()))
            throw RecreatingSingleton("Cannot create a singleton twice");
    }
    CBaseObject* object = factory->CreateNewObject(creator);
    if (!object)
        throw MemAllocException("Allocation Failed in CreateObject");
    return object;
}

CBaseObject* CClassRegistry::CreateObject(const char* className, CComponent* creator)
{
    // Constructing a std::string from a null pointer is undefined, so null is replaced first.
    return CreateObject(std::string(className ? className : ""), creator);
}

CObjectFactory* CClassRegistry::GetFactory(const std::string& className)
{
    CObjectFactory* factory = FindFactory(className);
    if (!factory)
        throw FactoryNotFound(className + " is an invalid or non-existent factory in GetFactory");
    return factory;
}

bool CClassRegistry::FactoryExists(const std::string& className)
{
    return FindFactory(className) != nullptr;
}

std::map<std::string, CObjectFactory*>& CClassRegistry::GetFactories()
{
    return m_Factories;
}

void CClassRegistry::GetFactories(const std::string& type, std::list<std::string>& names)
{
    CriticalSectionLock lock(m_RegistryLock);
    // Equal keys of a multimap keep their insertion order, which gives the registration order.
    auto [first, last] = m_FactoriesByType.equal_range(type);
    for (auto entry = first; entry != last; ++entry)
        names.push_back(entry->second->GetCreatedObjectName());
}

std::set<std::string>& CClassRegistry::GetTypeNames()
{
    return m_TypeNames;
}

std::vector<CObjectFactory*> CClassRegistry::GetFactoryList()
{
    CriticalSectionLock lock(m_RegistryLock);
    std::vector<CObjectFactory*> factories;
    factories.reserve(m_Factories.size());
    for (const auto& entry : m_Factories)
        factories.push_back(entry.second);
    return factories;
}

std::vector<std::string> CClassRegistry::GetTypeNameList()
{
    CriticalSectionLock lock(m_RegistryLock);
    // The returned vector is filled before the local lock is destroyed, so the copy is complete
    // while the set is still guarded.
    return {m_TypeNames.begin(), m_TypeNames.end()};
}

} // namespace lorvat
