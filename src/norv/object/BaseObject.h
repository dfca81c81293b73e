// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace lorvat {

class CComponent;
class CMessage;
class CObjectFactory;
class CObjectRegistry;

/// The root of every framework object: messages, components, registries,
/// schedulers and exceptions. It carries a name (the key under which the object
/// registry files it), a type name, a hold count that destroys the object at
/// its last release, and the record of the factory and creator that made it.
///
/// Owned by its holds: an object made by a factory comes with one hold for
/// the caller, one constructed directly starts with none.
///
/// Threads: HoldObject, ReleaseObject, TryHoldObject and GetHoldCount may be
/// called on any thread; the registry hook is atomic. The other members
/// belong to whoever owns the object.
class NORV_EXPORT CBaseObject {
public:
    /// A new object with type "Unknown", no holds, not filed; a null name is
    /// taken as "".
    explicit CBaseObject(const char* name = "Undefined");
    /// Copies every field, the hold count and the initialised flag included;
    /// the copy is not filed, and cannot be initialised.
    CBaseObject(const CBaseObject& other);
    /// Copies every field; a filed object's entry follows it to the new name.
    CBaseObject& operator=(const CBaseObject& other);
    /// Removes the registry entries that point at this object; other objects
    /// filed under the same name stay findable.
    virtual ~CBaseObject() noexcept;

    // -- initialisation --------------------------------------------------
    /// Runs once: records the factory, takes its object type, files the object
    /// in the object registry and calls Initialize(). Later calls do nothing.
    /// Derived classes that override it call this one last. Exceptions of
    /// Initialize() pass to the caller, with the object already filed.
    virtual void BaseInitialize(CObjectFactory* factory);
    /// Whether BaseInitialize has run (or the object was copied from one on
    /// which it had).
    bool IsInitialized() const { return m_Initialized; }

    /// The base object answers no message: returns null.
    virtual CMessage* MessageReceiver(CMessage* message);

    // -- naming ----------------------------------------------------------
    /// The name as a C string, valid until the object is renamed or destroyed.
    const char* Name() const { return m_Name.c_str(); }
    /// The name, valid until the object is renamed or destroyed.
    const std::string& GetName() { return m_Name; }
    /// Moves the registry entry first, then renames the object. An object
    /// that was never filed is filed under the new name while an object
    /// registry exists. A null name is taken as "".
    ///@{
    void SetName(const char* name);
    void SetName(const std::string& name);
    ///@}
    /// Meant for objects not filed yet; a filed object is renamed through the
    /// registry all the same, so that no entry outlives it under an old name.
    void InitName(const char* name);
    /// The type name: the creating factory's object type, or "Unknown".
    /// Valid for the whole run, past the object and its factory.
    const std::string& GetType() { return *m_Type; }

    // -- creation record -------------------------------------------------
    /// The dynamic-creation flag: set for objects made by a factory (there is
    /// no way to clear it). The framework never looks at it to decide
    /// whether an object may be released.
    ///@{
    void SetDynamicCreation() { m_DynamicCreation = true; }
    bool GetDynamicCreation() { return m_DynamicCreation; }
    ///@}
    /// The component on whose behalf the object was created (not owned), or
    /// null.
    ///@{
    void SetCreator(CComponent* creator) { m_Creator = creator; }
    CComponent* GetCreator() { return m_Creator; }
    ///@}
    /// The factory that made the object, or null. It must not be used after
    /// its module has been unloaded.
    CObjectFactory* GetFactory() { return m_Factory; }

    // -- holds -----------------------------------------------------------
    /// Take a hold, or give one back. The release that brings the count to 0
    /// or below deletes the object through its virtual destructor, exactly
    /// once; a directly constructed object, which has no hold, is deleted by
    /// one release, so release only objects made on the heap. From that last
    /// release on the count reads below 0, and a release more is reported on
    /// the debug output instead of deleting again. Thread-safe.
    ///@{
    void HoldObject();
    void ReleaseObject();
    ///@}
    /// Takes a hold only while the count is above 0. At 0 or below the last
    /// hold is gone and the object is being destroyed (or was never held and
    /// belongs to no one): it must not be brought back. The caller must know
    /// that the memory is still there, as the object registry knows it of an
    /// object it lists, under the lock that every destruction takes.
    /// \return true when the hold was taken.
    bool TryHoldObject();
    /// The current count, for diagnostics and tests; below 0 once the last
    /// hold has gone.
    int32_t GetHoldCount() const { return m_HoldCount.load(std::memory_order_relaxed); }
    /// Whether the object's last hold has gone, so that it is being destroyed.
    /// An object never held is not: holds do not own it.
    bool IsDying() const
    {
        const int32_t count = m_HoldCount.load(std::memory_order_acquire);
        return count < 0 || (count == 0 && m_EverHeld.load(std::memory_order_relaxed));
    }

    // -- registry hook ---------------------------------------------------
    /// The object registry that objects are filed in, or null outside its
    /// lifetime. The registry installs itself at start-up and withdraws at
    /// shutdown. Thread-safe.
    ///@{
    static CObjectRegistry* GetObjectRegistry();
    static void SetObjectRegistry(CObjectRegistry* registry);
    ///@}
    /// Returns once no destruction that found the object registry is still
    /// taking its entries out of it (any thread).
    static void WaitForUnfilings();
    /// The object registry's destructor, around its withdrawal and its
    /// clearing of the objects it still files (see the destructor).
    ///@{
    static void BeginRegistryTeardown();
    static void EndRegistryTeardown();
    ///@}

protected:
    /// The hold count read with acquire ordering: a caller that finds its own
    /// hold the only one has seen every other holder's release.
    int32_t AcquireHoldCount() const { return m_HoldCount.load(std::memory_order_acquire); }
    /// The derived class's own set-up, run once by BaseInitialize after the
    /// object has been filed. The base one does nothing.
    virtual void Initialize();
    /// Runs when the last hold is released, before any destructor: the last
    /// moment at which the whole object still exists, so work still running
    /// on it elsewhere can be waited for. Runs on the releasing thread.
    /// Returns whether the object is to be deleted now; false when the object
    /// has arranged to be deleted later, by the work still running on it.
    virtual bool OnFinalRelease();

    /// Written at start-up and shutdown, read by every destructor on any thread.
    static std::atomic<CObjectRegistry*> s_ObjectRegistry;
    /// Never read or written by the library: it stays because it belongs to
    /// the class's exported interface, which modules are built against.
    static bool s_IsFactoryConstruction;

private:
    friend class CObjectFactory;
    friend class CObjectRegistry;

    void RenameInRegistry(const char* name);
    static const std::string* UnknownType();
    // What the count becomes at the last release: far below any count a
    // release too many could reach from it.
    static constexpr int32_t kReleasedCount = -0x40000000;
    // What it becomes when the deletion waits for work on the releasing
    // thread; releases too many count down from either, far apart.
    static constexpr int32_t kPostponedCount = -0x20000000;
    static constexpr int32_t kReleasesTold = 0x10000000;
    void ReportReleaseAfterLastHold(int32_t previous);

    // What every hold, release and destruction touches comes first, on the
    // line of the virtual table pointer; what a message adds follows the
    // rest, so the whole stays small. The count is not in the first 16 bytes:
    // the C library's allocator writes its own bookkeeping there when the
    // memory is freed, and the released mark should survive until the memory
    // is used again, so that a release too many is told apart more often.
    //
    // Set by every hold, on the count's own cache line: a count of 0 is then
    // a last hold gone, not an object that holds never owned.
    std::atomic<bool> m_EverHeld{false};
    bool m_Initialized = false;
    bool m_DynamicCreation = false;
    // How many object-registry entries point at this object. Changed only
    // under the registry's lock; read outside it to skip the registry when the
    // object is not filed.
    std::atomic<int32_t> m_RegistryEntries{0};
    std::atomic<int32_t> m_HoldCount{0};
    std::string m_Name;
    // One copy of each type name for the whole run, shared by all objects of
    // that type (see InternTypeName): a pointer, not a string in each.
    const std::string* m_Type = UnknownType();
    CObjectFactory* m_Factory = nullptr;
    CComponent* m_Creator = nullptr;
    // The object registry's own: where the first of the object's entries
    // stands, so that most objects are unfiled without a search. Opaque here;
    // only the registry reads and writes it, under its lock.
    alignas(void*) unsigned char m_FirstEntry[sizeof(void*)] = {};
};

} // namespace lorvat
