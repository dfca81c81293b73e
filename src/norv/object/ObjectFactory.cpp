// SPDX-License-Identifier: MIT
#include "norv/object/ObjectFactory.h"

#include "norv/object/ClassRegistry.h"

namespace lorvat {

std::atomic<CClassRegistry*> CObjectFactory::s_ClassRegistry{nullptr};

CObjectFactory::CObjectFactory(const char* createdObjectName, const char* objectType, bool singleton,
                               short threadAffinity, short version, const char* description,
                               const char* usageNotes)
    : m_CreatedObjectName(createdObjectName),
      m_ObjectType(objectType),
      m_Singleton(singleton),
      m_ThreadAffinity(threadAffinity),
      m_Version(version),
      m_Description(description),
      m_UsageNotes(usageNotes)
{
    RegisterFactory();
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
    if (CClassRegistry* registry = s_ClassRegistry.load(std::memory_order_acquire))
        registry->UnregisterFactory(this);
}

void CObjectFactory::Initialize()
{
    m_DLLBased = true;
}

void CObjectFactory::RegisterFactory()
{
    if (!s_ClassRegistry.load(std::memory_order_acquire))
        CClassRegistry::CreateClassRegistry();
    s_ClassRegistry.load(std::memory_order_acquire)->RegisterObjectFactory(this);
}

void CObjectFactory::SetClassRegistry(CClassRegistry* registry)
{
    s_ClassRegistry.store(registry, std::memory_order_release);
}

void CObjectFactory::InitializeObject(CBaseObject* object, CComponent* creator)
{
    object->m_Name = m_CreatedObjectName;
    object->m_DynamicCreation = true;
    object->HoldObject();
    object->m_Creator = creator;
    object->BaseInitialize(this);
}

} // namespace lorvat
