// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/object/BaseObject.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <typeinfo>

namespace lorvat {

class CClassRegistry;
class CComponent;

// The published description of one creatable class, and its maker. Factories
// register with the class registry when constructed (creating the registry if
// there is none) and unregister when destroyed, so a module makes its classes
// creatable by being loaded. The four texts are not copied: they must outlive
// the factory. CreateNewObject may run on any thread.
//
// Threads: the published fields are set by the constructors and only read
// afterwards, so any thread may read them and CreateNewObject may run on
// several threads at once; the factory keeps no state of a creation.
// Construction and destruction run on the thread that loads or unloads the
// module (or makes the factory) and register and unregister through the
// class registry's own lock; s_ClassRegistry is atomic. The base constructor
// registers the factory before the derived part exists, so nothing may
// create through it until its construction is over: a module's static
// factories are whole by the time its load returns.
class NORV_EXPORT CObjectFactory {
public:
    CObjectFactory(const char* createdObjectName, const char* objectType, bool singleton,
                   short threadAffinity, short version, const char* description, const char* usageNotes);
    // The copy is not registered.
    CObjectFactory(const CObjectFactory& other);
    CObjectFactory& operator=(const CObjectFactory&) = delete;
    virtual ~CObjectFactory() noexcept;

    virtual void Initialize();
    // A new, initialised instance with one hold for the caller; null when
    // allocation fails. Exceptions of the constructor or the initialisation
    // pass to the caller, and the half-made object is destroyed.
    virtual CBaseObject* CreateNewObject(CComponent* creator) = 0;
    virtual const std::type_info& GetCreatedTypeInfo() = 0;

    void RegisterFactory();
    static void SetClassRegistry(CClassRegistry* registry);

    const char* GetCreatedObjectName() { return m_CreatedObjectName; }
    const char* GetObjectType() { return m_ObjectType; }
    bool IsSingleton() const { return m_Singleton; }
    short GetThreadAffinity() const { return m_ThreadAffinity; }
    short GetVersion() const { return m_Version; }
    const char* GetDescription() const { return m_Description; }
    const char* GetUsageNotes() const { return m_UsageNotes; }
    bool IsDLLBased() { return m_DLLBased; }

    // Names the object after the class, marks it dynamic, gives it the
    // caller's hold, records the creator and runs its BaseInitialize.
    void InitializeObject(CBaseObject* object, CComponent* creator);

protected:
    const char* m_CreatedObjectName;
    const char* m_ObjectType;
    bool m_Singleton;
    int16_t m_ThreadAffinity;
    int16_t m_Version;
    uint32_t m_FactorySize = 0;
    uint32_t m_ObjectSize = 0;
    const char* m_Description;
    const char* m_UsageNotes;
    bool m_DLLBased = true;

    // Set and cleared by the class registry; a factory that dies after the
    // registry skips unregistration.
    static std::atomic<CClassRegistry*> s_ClassRegistry;
};

// The factory of class T, which needs a public default constructor.
template <class T>
class ObjectFactoryClass : public CObjectFactory {
public:
    ObjectFactoryClass(const char* createdObjectName, const char* objectType, bool singleton,
                       short threadAffinity, short version, const char* description, const char* usageNotes)
        : CObjectFactory(createdObjectName, objectType, singleton, threadAffinity, version, description, usageNotes)
    {
        m_FactorySize = sizeof(ObjectFactoryClass<T>);
        m_ObjectSize = sizeof(T);
    }

    CBaseObject* CreateNewObject(CComponent* creator) override
    {
        T* object = new (std::nothrow) T();
        if (!object)
            return nullptr;
        try {
            InitializeObject(object, creator);
        } catch (...) {
            // A half-started object would stay filed and attached with no
            // owner: the caller gets only the exception.
            object->ReleaseObject();
            throw;
        }
        return object;
    }

    const std::type_info& GetCreatedTypeInfo() override { return typeid(T); }
};

} // namespace lorvat
