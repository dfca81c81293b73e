// SPDX-License-Identifier: MIT
#include "norv/components/ClassRegistry.h"

#include "norv/components/ObjectRegistry.h"
#include "norv/errors/Exceptions.h"
#include "norv/internal/SingletonGate.h"
#include "norv/object/ObjectFactory.h"

#include <memory>

namespace lorvat {

using norv::platform::CriticalSectionLock;

namespace {

// A creation that needs itself: its class is asked for before its instance
// exists.
[[noreturn]] void ThrowRecursion(const std::string& className)
{
    throw RecreatingSingleton(className + " is asked for by its own creation before it exists");
}

} // namespace

std::atomic<CObjectRegistry*> CClassRegistry::s_ObjectRegistry{nullptr};
std::atomic<CClassRegistry::CreationHook> CClassRegistry::s_CreationHook{nullptr};

CClassRegistry::CClassRegistry() : CComponent("CClassRegistry")
{
    CComponent::SetClassRegistry(this);
    CObjectFactory::SetClassRegistry(this);
}

CClassRegistry::~CClassRegistry() noexcept
{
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

CClassRegistry* CClassRegistry::CreateClassRegistry()
{
    if (CreationHook hook = s_CreationHook.load(std::memory_order_acquire))
        hook();
    auto* registry = new CClassRegistry();
    CObjectFactory::RegisterLiveFactories(registry);
    return registry;
}

void CClassRegistry::SetObjectRegistry(CObjectRegistry* registry)
{
    s_ObjectRegistry.store(registry, std::memory_order_release);
}

// -- registration ----------------------------------------------------------------------

CClassRegistry::Duplicate CClassRegistry::RegisterObjectFactory(CObjectFactory* factory, bool tellDuplicate)
{
    CriticalSectionLock lock(m_RegistryLock);
    Duplicate duplicate;
    auto [named, added] = m_Factories.emplace(factory->GetCreatedObjectName(), factory);
    if (!added && named->second != factory && tellDuplicate &&
        m_ToldDuplicates.emplace(named->first, factory->GetCreatedObjectName()).second)
        duplicate = {named->second, named->second->GetCreatedObjectName()};
    m_FactoriesByType.emplace(factory->GetObjectType(), factory);
    m_TypeNames.emplace(factory->GetObjectType());
    return duplicate;
}

void CClassRegistry::UnregisterFactory(CObjectFactory* factory)
{
    CriticalSectionLock lock(m_RegistryLock);
    auto named = m_Factories.find(factory->GetCreatedObjectName());
    if (named != m_Factories.end() && named->second == factory)
        m_Factories.erase(named);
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
    CriticalSectionLock lock(m_RegistryLock);
    auto entry = m_Factories.find(className);
    return entry == m_Factories.end() ? nullptr : entry->second;
}

CClassRegistry::PinnedFactory CClassRegistry::PinFactory(const std::string& className)
{
    CriticalSectionLock lock(m_RegistryLock);
    auto entry = m_Factories.find(className);
    if (entry == m_Factories.end())
        return {nullptr, &Unpin};
    entry->second->Pin();
    return {entry->second, &Unpin};
}

void CClassRegistry::Unpin(CObjectFactory* factory)
{
    factory->Unpin();
}

// An instance counts under the class name, and under any other name it was
// given since: a singleton is one live object, whatever it is called.
bool CClassRegistry::SingletonLives(CObjectFactory* factory)
{
    CObjectRegistry* objects = s_ObjectRegistry.load(std::memory_order_acquire);
    return objects &&
           (objects->ObjectExists(factory->GetCreatedObjectName()) || objects->FindObjectMadeBy(factory));
}

// The lock is not held while the object is made: its initialisation may
// construct factories of its own. The pin keeps the factory (and the code of
// its module) until the creation is over.
CBaseObject* CClassRegistry::CreateObject(const std::string& className, CComponent* creator)
{
    PinnedFactory factory = PinFactory(className);
    if (!factory)
        throw UnknownClass("Invalid Factory in CreateObject : " + className, className);
    // Without an object registry no instance counts as living, and every
    // creation of a singleton succeeds, one at a time or not.
    if (!factory->IsSingleton() || !s_ObjectRegistry.load(std::memory_order_acquire))
        return MadeBy(*factory, creator);
    // Whether an instance lives and the making of one are a single step
    // against creations on other threads.
    auto gate = internal::SingletonGate::ForCreation(className);
    if (SingletonLives(factory.get()))
        throw RecreatingSingleton("Cannot create a singleton twice");
    if (gate.InsideItsOwnCreation())
        ThrowRecursion(className);
    return MadeBy(*factory, creator);
}

CBaseObject* CClassRegistry::MadeBy(CObjectFactory& factory, CComponent* creator)
{
    CBaseObject* object = factory.CreateNewObject(creator);
    if (!object)
        throw MemAllocException("Allocation Failed in CreateObject");
    return object;
}

HoldPtr<CComponent> CClassRegistry::HoldSingletonInstance(const std::string& className, CComponent* creator)
{
    auto gate = internal::SingletonGate::ForLookup(className);
    HoldPtr<CBaseObject> instance;
    {
        PinnedFactory factory = PinFactory(className);
        if (!factory)
            throw UnknownClass("Invalid Factory in CreateObject : " + className, className);
        if (!factory->IsSingleton())
            throw NotSingletonException(className + " is not a singleton");
        if (CObjectRegistry* objects = s_ObjectRegistry.load(std::memory_order_acquire))
            instance = objects->HoldInstanceOf(factory.get());
    }
    // Made here, the instance comes with the hold that is the caller's.
    if (!instance)
        instance = HoldPtr<CBaseObject>::Adopt(CreateObject(className, creator));
    auto* component = dynamic_cast<CComponent*>(instance.Get());
    if (!component)
        throw NotAComponent(className + "is not a component");
    instance.Detach();
    return HoldPtr<CComponent>::Adopt(component);
}

CBaseObject* CClassRegistry::CreateObject(const char* className, CComponent* creator)
{
    return CreateObject(std::string(className ? className : ""), creator);
}

CObjectFactory* CClassRegistry::GetFactory(const std::string& className)
{
    CObjectFactory* factory = FindFactory(className);
    if (!factory)
        throw UnknownClass(className + " is an invalid or non-existent factory in GetFactory", className);
    return factory;
}

// Only a failure pays for the search, over a copy of the names taken under
// the lock.
FactoryNotFound CClassRegistry::UnknownClass(const std::string& message, const std::string& className)
{
    std::vector<std::string> names;
    {
        CriticalSectionLock lock(m_RegistryLock);
        names.reserve(m_Factories.size());
        for (const auto& [name, factory] : m_Factories)
            names.push_back(name);
    }
    FactoryNotFound error(message);
    error.About("class", className, NearestNames(className, names));
    return error;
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
    return {m_TypeNames.begin(), m_TypeNames.end()};
}

} // namespace lorvat
