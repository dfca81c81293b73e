// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/object/BaseObject.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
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
// several threads at once. The one state of a creation is its pin, an atomic
// count taken under the class registry's lock while the class registry
// creates through the factory. Construction and destruction run on the
// thread that loads or unloads the module (or makes the factory) and register
// and unregister through the class registry's own lock and the lock of the
// list below; s_ClassRegistry is atomic. The base constructor registers the
// factory before the derived part exists, so nothing may create through it
// until its construction is over: a module's static factories are whole by
// the time its load returns.
//
// Every factory that has registered is also on a process-wide list until it
// is destroyed: static factories outlive a class registry (the application
// deletes it at shutdown), and a class registry made later takes every one of
// them back, so a second start of the framework in one process finds the
// library's classes and those of the modules still loaded.
class NORV_EXPORT CObjectFactory {
public:
    // Never throws: a factory without a class name or an object type (null or
    // empty) is refused, and so is any failure to register; both are told on
    // the debug output with the file of the module that holds the factory.
    CObjectFactory(const char* createdObjectName, const char* objectType, bool singleton,
                   short threadAffinity, short version, const char* description, const char* usageNotes);
    // The copy is not registered.
    CObjectFactory(const CObjectFactory& other);
    CObjectFactory& operator=(const CObjectFactory&) = delete;
    // Unregisters what this factory registered (never another factory's entry
    // under the same name), then waits until no creation by it is running, so
    // that a module's code is not unmapped under a creation on another thread.
    virtual ~CObjectFactory() noexcept;

    virtual void Initialize();
    // A new, initialised instance with one hold for the caller; null when
    // allocation fails. Exceptions of the constructor or the initialisation
    // pass to the caller, and the half-made object is destroyed.
    virtual CBaseObject* CreateNewObject(CComponent* creator) = 0;
    virtual const std::type_info& GetCreatedTypeInfo() = 0;

    // Registers again, as the constructor does; refusals as there. Never throws.
    void RegisterFactory();
    static void SetClassRegistry(CClassRegistry* registry);
    // The class registry factories register with. When there is none (before
    // the first factory, or after the application has deleted it), one is
    // made, and every live factory is registered with it again. Thread-safe.
    static CClassRegistry* ClassRegistry();
    // The file of the module (or executable) whose image holds this factory,
    // for reports; empty when it cannot be told.
    std::string ModuleFile() const;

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

private:
    friend class CClassRegistry;

    // Registers every factory of the process-wide list with the registry, in
    // the order they first registered, quietly.
    static void RegisterLiveFactories(CClassRegistry* registry);
    bool HasNames() const;
    void RegisterOrRefuse();
    void JoinLiveFactories();
    // Whether it was on the list.
    bool LeaveLiveFactories();

    // A pin is taken under the class registry's lock while a creation by this
    // factory runs; the destructor waits for the pins to go.
    void Pin() { m_Pins.fetch_add(1, std::memory_order_seq_cst); }
    void Unpin();
    void WaitUntilUnpinned();

    std::atomic<int32_t> m_Pins{0};
    bool m_Live = false;
    // Neighbours on the process's list of live factories, in first
    // registration order; guarded by that list's lock.
    CObjectFactory* m_LivePrevious = nullptr;
    CObjectFactory* m_LiveNext = nullptr;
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
