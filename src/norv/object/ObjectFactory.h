// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/object/BaseObject.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace lorvat {

class CClassRegistry;
class CComponent;
class CMessage;

/// The published description of one creatable class, and its maker. Factories
/// register with the class registry when constructed (creating the registry if
/// there is none) and unregister when destroyed, so a module makes its classes
/// creatable by being loaded. The four texts are not copied: they must outlive
/// the factory. A class is normally given a static ObjectFactoryClass next to
/// its definition.
///
/// Threads: the published fields are set by the constructors and only read
/// afterwards, so any thread may read them and CreateNewObject may run on
/// several threads at once. The one state of a creation is its pin, an atomic
/// count taken under the class registry's lock while the class registry
/// creates through the factory. Construction and destruction run on the
/// thread that loads or unloads the module (or makes the factory) and register
/// and unregister through the class registry's own lock and the lock of the
/// list below; s_ClassRegistry is atomic.
///
/// A factory is found for creation only while it is whole. ObjectFactoryClass
/// registers at the end of its own constructor and withdraws (unregisters,
/// then waits for the creations under way) at the start of its destructor,
/// so a creation on another thread never meets a factory half made or half
/// destroyed. A class deriving from ObjectFactoryClass is found once the
/// ObjectFactoryClass part is whole and until that part goes: what its own
/// constructor and destructor do must not be needed to create. A class
/// deriving from CObjectFactory directly is registered by the public base
/// constructor, before its own part exists: nothing may create through it
/// until its construction is over, and its destructor should call Withdraw()
/// first.
///
/// Every factory that has registered is also on a process-wide list until it
/// is destroyed: static factories outlive a class registry (the application
/// deletes it at shutdown), and a class registry made later takes every one of
/// them back, so a second start of the framework in one process finds the
/// library's classes and those of the modules still loaded.
class NORV_EXPORT CObjectFactory {
public:
    /// Stores the description and registers the factory. Never throws: a
    /// factory without a class name or an object type (null or empty) is
    /// refused, and so is any failure to register; both are told on the debug
    /// output with the file of the module that holds the factory. A class
    /// name that another factory registered first stays with that one: this
    /// factory is listed under its type but not used to create, and the debug
    /// output says so.
    /// \param createdObjectName the class name: the registry's key and the
    ///        name of every new instance.
    /// \param objectType the type name every instance takes (such as
    ///        "Component", "Message", "Scheduler").
    /// \param singleton whether at most one instance may live at a time.
    /// \param threadAffinity which scheduler a new component is attached to,
    ///        and its worker thread's priority (the codes of ThreadAffinity).
    /// \param version the class's version, for display.
    /// \param description,usageNotes texts for display.
    CObjectFactory(const char* createdObjectName, const char* objectType, bool singleton,
                   short threadAffinity, short version, const char* description, const char* usageNotes);
    /// The copy is not registered.
    CObjectFactory(const CObjectFactory& other);
    CObjectFactory& operator=(const CObjectFactory&) = delete;
    /// Unregisters what this factory registered (never another factory's entry
    /// under the same name), then waits until no creation by it is running, so
    /// that a module's code is not unmapped under a creation on another thread.
    /// Instances made earlier live on, but their GetFactory() must not be
    /// used after this.
    virtual ~CObjectFactory() noexcept;

    /// Marks the factory as coming from a loadable module, as the
    /// constructors already do. Nothing in the library calls it.
    virtual void Initialize();
    /// A new, initialised instance with one hold for the caller; null when
    /// allocation fails. Exceptions of the constructor or the initialisation
    /// pass to the caller; ObjectFactoryClass destroys the half-made object.
    /// Create through CClassRegistry::CreateObject rather than here: only
    /// that path keeps singletons single and pins the factory.
    virtual CBaseObject* CreateNewObject(CComponent* creator) = 0;
    /// The run-time type of the instances. Nothing in the library calls it.
    virtual const std::type_info& GetCreatedTypeInfo() = 0;

    /// Registers again, as the constructor does; refusals as there. Never throws.
    void RegisterFactory();
    /// Installs the class registry that factories register with; the class
    /// registry calls it with itself when made and with null when deleted.
    /// Thread-safe.
    static void SetClassRegistry(CClassRegistry* registry);
    /// The class registry factories register with. When there is none (before
    /// the first factory, or after the application has deleted it), one is
    /// made, and every live factory is registered with it again. Thread-safe.
    static CClassRegistry* ClassRegistry();
    /// The file of the module (or executable) whose image holds this factory,
    /// for reports; "an unknown module" when it cannot be told.
    std::string ModuleFile() const;

    /// The published description, as given to the constructor. Thread-safe.
    ///@{
    const char* GetCreatedObjectName() { return m_CreatedObjectName; }
    const char* GetObjectType() { return m_ObjectType; }
    bool IsSingleton() const { return m_Singleton; }
    short GetThreadAffinity() const { return m_ThreadAffinity; }
    short GetVersion() const { return m_Version; }
    const char* GetDescription() const { return m_Description; }
    const char* GetUsageNotes() const { return m_UsageNotes; }
    ///@}
    /// Whether the class comes from a loadable module: true for every factory
    /// the constructors make.
    bool IsDLLBased() { return m_DLLBased; }

    /// Names the object after the class, marks it dynamic, gives it the
    /// caller's hold, records the creator and runs its BaseInitialize.
    /// Exceptions of the initialisation pass to the caller, who is then left
    /// with the half-made object and its hold (ObjectFactoryClass releases it).
    void InitializeObject(CBaseObject* object, CComponent* creator);

protected:
    /// Chooses the constructor that stores the description without
    /// registering: the derived class registers (RegisterFactory) once it is
    /// whole, as ObjectFactoryClass does.
    struct RegisteredByDerived {};
    /// Stores the description as the public constructor does, but does not
    /// register.
    CObjectFactory(const char* createdObjectName, const char* objectType, bool singleton, short threadAffinity,
                   short version, const char* description, const char* usageNotes, RegisteredByDerived);
    /// Unregisters what this factory registered, then waits until no
    /// creation by it is running; afterwards no creation can reach it. The
    /// destructor does it too, but by then the derived part is gone: a derived
    /// class calls it first in its own destructor. Later calls do nothing.
    /// Never throws.
    void Withdraw() noexcept;

    /// The published description, as given to the constructor.
    ///@{
    const char* m_CreatedObjectName;
    const char* m_ObjectType;
    bool m_Singleton;
    int16_t m_ThreadAffinity;
    int16_t m_Version;
    ///@}
    /// Sizes in bytes of the concrete factory and of one instance; 0 for a
    /// factory not made by ObjectFactoryClass. Nothing in the library reads
    /// them.
    ///@{
    uint32_t m_FactorySize = 0;
    uint32_t m_ObjectSize = 0;
    ///@}
    /// Display texts, as given to the constructor; not copied.
    ///@{
    const char* m_Description;
    const char* m_UsageNotes;
    ///@}
    /// Whether the class comes from a loadable module.
    bool m_DLLBased = true;

    /// Set and cleared by the class registry; a factory that dies after the
    /// registry skips unregistration.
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

/// The published description of a class, by name, for the factory
/// constructor that takes it: `ObjectFactoryClass<Tally> s_Tally({.className =
/// "Tally", .threadAffinity = ThreadAffinity::OwnThread});`. What is left out
/// takes the default below. The texts are not copied: give string literals.
struct FactorySettings {
    /// The class name: the registry's key and the name of every instance.
    const char* className = nullptr;
    /// The type name; null: "Message" for a message class, "Component" for
    /// a component class, "Unspecified" for any other.
    const char* objectType = nullptr;
    /// Whether at most one instance may live at a time.
    bool singleton = false;
    /// The scheduler a new component is attached to, and a private worker's
    /// priority: the codes of ThreadAffinity (2, the default scheduler, by
    /// default).
    short threadAffinity = 2;
    /// The class's version, for display.
    short version = 1;
    /// Texts for display.
    ///@{
    const char* description = "Unspecified description";
    const char* usageNotes = "No usage notes provided";
    ///@}
};

/// The factory of class T, which needs a public default constructor. Its
/// instances are made with new and given back with ReleaseObject.
///
/// Threads: as CObjectFactory.
template <class T>
class ObjectFactoryClass : public CObjectFactory {
public:
    /// Records the two sizes, then registers the factory of T (with the same
    /// arguments as CObjectFactory), whole.
    ObjectFactoryClass(const char* createdObjectName, const char* objectType, bool singleton,
                       short threadAffinity, short version, const char* description, const char* usageNotes)
        : CObjectFactory(createdObjectName, objectType, singleton, threadAffinity, version, description, usageNotes,
                         RegisteredByDerived{})
    {
        m_FactorySize = sizeof(ObjectFactoryClass<T>);
        m_ObjectSize = sizeof(T);
        RegisterFactory();
    }
    /// The same, from named settings; a class name left out registers
    /// nothing (the refusal is told as for the constructor above).
    explicit ObjectFactoryClass(const FactorySettings& settings)
        : ObjectFactoryClass(settings.className, settings.objectType ? settings.objectType : DefaultObjectType(),
                             settings.singleton, settings.threadAffinity, settings.version, settings.description,
                             settings.usageNotes)
    {
    }
    /// The copy is not registered.
    ObjectFactoryClass(const ObjectFactoryClass&) = default;
    /// Withdraws the factory while it is still whole, then destroys it.
    ~ObjectFactoryClass() noexcept override { Withdraw(); }

    /// A new T, initialised, with one hold for the caller; null when
    /// allocation fails. When T's constructor or its initialisation throws,
    /// the half-made object is released and the exception passes on.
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

    /// The type information of T.
    const std::type_info& GetCreatedTypeInfo() override { return typeid(T); }

private:
    // T is complete here; a base it does not derive from may be incomplete.
    static constexpr const char* DefaultObjectType()
    {
        if constexpr (std::is_base_of_v<CMessage, T>)
            return "Message";
        else if constexpr (std::is_base_of_v<CComponent, T>)
            return "Component";
        else
            return "Unspecified";
    }
};

} // namespace lorvat
