// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/messaging/Component.h"
#include "norv/object/HoldPtr.h"
#include "norv/platform/CriticalSection.h"

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lorvat {

class CObjectFactory;
class CObjectRegistry;
struct FactoryNotFound;

/// Every creatable class of the process, by class name and by type name. Comes
/// into being with the first factory and is deleted by the application at
/// shutdown; the next one made (by a factory, or by the next start-up) takes
/// back every factory still alive, so a second start finds the same classes.
/// It does not own the factories. Reach it through CComponent's
/// GetClassRegistry(), or create by name with CComponent::CreateObject, which
/// reports failures instead of throwing.
///
/// Threads: any thread may create, look up and list, and factories may be
/// constructed and destroyed on any thread (modules load and unload, the
/// benchmark makes factories at run time). m_RegistryLock guards the three
/// containers and the duplicate record; it is held only for one access of them,
/// never while an object is made, so an object's initialisation may construct
/// factories or create objects itself. A creation pins its factory under the
/// lock, and a factory's destructor waits for its pins, so a module's code
/// stays mapped until the creations it serves have ended. GetFactories() and
/// GetTypeNames() hand out the containers themselves and are only safe while no
/// factory comes or goes; GetFactoryList() and GetTypeNameList() are copies.
/// Singleton creations of one class pass one at a time (see CreateObject); a
/// creation that waits for a thread which itself waits to create or look up
/// that class waits for ever, as any two threads waiting for each other do.
class NORV_EXPORT CClassRegistry : public CComponent {
public:
    /// A new object of the class with one hold for the caller, already filed
    /// in the object registry under the class name (when one exists). The
    /// creator is recorded as the object's creator and may be null. A
    /// singleton counts as alive while any object is filed under its class
    /// name, or an object its factory made is filed under any name. A null
    /// class name is taken as "". Exceptions of the object's constructor or
    /// initialisation (such as SchedulerException) pass through;
    /// ObjectFactoryClass destroys the half-made object. For a singleton the
    /// check and the creation are one step: a thread creating the class
    /// while another one is making it waits for that creation to end (and
    /// is then refused, or makes the instance when that creation failed).
    /// \throws FactoryNotFound "Invalid Factory in CreateObject : " and the
    ///         class name, when no factory has that name.
    /// \throws RecreatingSingleton "Cannot create a singleton twice", when the
    ///         class is a singleton whose instance lives; the class name and
    ///         " is asked for by its own creation before it exists", when the
    ///         creation of a singleton asks to create its class again before
    ///         its instance is filed (from its constructor, say).
    /// \throws MemAllocException "Allocation Failed in CreateObject", when the
    ///         factory yields no object.
    ///@{
    CBaseObject* CreateObject(const std::string& className, CComponent* creator);
    CBaseObject* CreateObject(const char* className, CComponent* creator);
    ///@}
    /// The living instance of a singleton class, held for the caller, found
    /// as CreateObject counts it (under the class name, or under any name
    /// the factory's instance was given); when none lives, a new one made as
    /// CreateObject makes it, whose one hold is the caller's. The look and
    /// the creation are one step: a thread that asks while another is making
    /// the instance waits for that creation to end and gets its instance.
    /// A creation that asks for its own class gets the instance filed so far
    /// without waiting for itself, also when it asks from another thread
    /// that the creation waits for.
    /// \throws FactoryNotFound "Invalid Factory in CreateObject : " and the
    ///         class name, when no factory has that name.
    /// \throws NotSingletonException the name, then " is not a singleton".
    /// \throws NotAComponent the name, then "is not a component", when the
    ///         instance is not a component (one made here is released).
    /// \throws RecreatingSingleton when an instance that can no longer be
    ///         held (its last hold is gone) is still filed, or when the
    ///         class is asked for by its own creation before its instance
    ///         exists. Whatever the creation raises passes through, as from
    ///         CreateObject.
    HoldPtr<CComponent> HoldSingletonInstance(const std::string& className, CComponent* creator);
    /// The factory that creates the class.
    /// \throws FactoryNotFound when no factory has that name; the message is
    ///         the name and " is an invalid or non-existent factory in GetFactory".
    CObjectFactory* GetFactory(const std::string& className);
    /// Whether a factory creates the class.
    bool FactoryExists(const std::string& className);
    /// The class-name index itself. Only safe while no factory registers or
    /// unregisters; listings should prefer GetFactoryList.
    std::map<std::string, CObjectFactory*>& GetFactories();
    /// Appends the class names of the type's factories in registration order.
    /// The list is not cleared first; a class name registered twice is listed
    /// twice.
    void GetFactories(const std::string& type, std::list<std::string>& names);
    /// Every type name a factory has registered; a type stays after its last
    /// factory is gone. The set itself: only safe while no factory registers;
    /// listings should prefer GetTypeNameList.
    std::set<std::string>& GetTypeNames();
    /// Consistent copies, taken under the registry's lock: the factories in
    /// class-name order, and the type names in order.
    ///@{
    std::vector<CObjectFactory*> GetFactoryList();
    std::vector<std::string> GetTypeNameList();
    ///@}
    /// Empties the class-name index only: no class can be created until its
    /// factory registers again, while the type index keeps its content.
    void ClearRegistry();

    /// Run each time a class registry is about to come into being, before it
    /// exists. The application installs its start-up step here (its clock must
    /// run from the first registration), so this layer needs nothing of it.
    using CreationHook = void (*)();
    /// Installs the hook (null for none). Thread-safe.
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
    // A factory with a pin for a creation, given back on every way out.
    using PinnedFactory = std::unique_ptr<CObjectFactory, void (*)(CObjectFactory*)>;
    // The factory of the class name, pinned; empty when there is none.
    PinnedFactory PinFactory(const std::string& className);
    static void Unpin(CObjectFactory* factory);
    // The factory's new object; throws MemAllocException when it yields none.
    static CBaseObject* MadeBy(CObjectFactory& factory, CComponent* creator);
    static bool SingletonLives(CObjectFactory* factory);
    // The error for a class name that no factory has, naming the class and
    // the registered names nearest to it.
    FactoryNotFound UnknownClass(const std::string& message, const std::string& className);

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
