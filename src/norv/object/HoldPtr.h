// SPDX-License-Identifier: MIT
#pragma once

#include <type_traits>
#include <utility>

namespace lorvat {

/// A shared reference to a framework object: it takes a hold of its own when
/// it is made from a pointer or copied, and gives that hold back when it is
/// destroyed or reset. Use it where an object must stay alive across a
/// stretch of code that does not own it (a registry query used after the
/// registry's lock is left, a member that the owner releases at the end).
/// Unlike SmartPtr, which adopts the one hold an object came with and can be
/// set once, HoldPtr never adopts: the caller's own hold is left alone, except
/// through Adopt.
///
/// Threads: one HoldPtr is not for concurrent use; the object is, and
/// HoldPtrs to the same object may live on different threads.
template <class T>
class HoldPtr {
public:
    /// Empty.
    HoldPtr() = default;
    /// Takes a hold of its own on the object (none when null). The object's
    /// last hold must not be gone yet; see TryHold for one that may be dying.
    explicit HoldPtr(T* pointer) : m_Pointer(pointer) { Hold(); }
    /// Takes one more hold on the other's object.
    HoldPtr(const HoldPtr& other) : m_Pointer(other.m_Pointer) { Hold(); }
    /// Takes over the other's hold and leaves it empty.
    HoldPtr(HoldPtr&& other) noexcept : m_Pointer(std::exchange(other.m_Pointer, nullptr)) {}
    /// Takes over the hold of a HoldPtr to a derived class (a message of
    /// some class passed where any message will do) and leaves it empty.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    HoldPtr(HoldPtr<U>&& other) noexcept : m_Pointer(other.Detach())
    {
    }
    /// Takes one more hold on the object of a HoldPtr to a derived class.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    HoldPtr(const HoldPtr<U>& other) : m_Pointer(other.Get())
    {
        Hold();
    }
    /// Gives the old object's hold back (which may destroy it) and refers to
    /// the new one, held once.
    HoldPtr& operator=(HoldPtr other) noexcept
    {
        std::swap(m_Pointer, other.m_Pointer);
        return *this;
    }
    /// Gives the hold back; the object may be destroyed by this.
    ~HoldPtr() noexcept { Release(); }

    /// Takes over a hold the caller already has (such as the one a factory
    /// hands out) instead of taking one more. Null gives an empty HoldPtr.
    static HoldPtr Adopt(T* pointer)
    {
        HoldPtr adopted;
        adopted.m_Pointer = pointer;
        return adopted;
    }

    /// Holds the object unless its last hold is already gone and it is being
    /// destroyed (CBaseObject::TryHoldObject); empty then, and for null.
    static HoldPtr TryHold(T* pointer)
    {
        return pointer && pointer->TryHoldObject() ? Adopt(pointer) : HoldPtr();
    }

    /// Gives the hold back now and leaves the pointer empty; the object may
    /// be destroyed by this call.
    void Reset() noexcept { HoldPtr().Swap(*this); }
    /// Hands the hold over to the caller, who must release it, and leaves
    /// the pointer empty. Null when it was empty.
    T* Detach() noexcept { return std::exchange(m_Pointer, nullptr); }
    /// Exchanges the objects, and with them the holds.
    void Swap(HoldPtr& other) noexcept { std::swap(m_Pointer, other.m_Pointer); }

    /// The object, or null when empty (dereference only a non-empty one); the
    /// hold stays with the HoldPtr.
    ///@{
    T* Get() const { return m_Pointer; }
    T* operator->() const { return m_Pointer; }
    T& operator*() const { return *m_Pointer; }
    ///@}
    /// Whether it refers to an object.
    explicit operator bool() const { return m_Pointer != nullptr; }

private:
    void Hold()
    {
        if (m_Pointer)
            m_Pointer->HoldObject();
    }
    void Release() noexcept
    {
        if (T* pointer = std::exchange(m_Pointer, nullptr))
            pointer->ReleaseObject();
    }

    T* m_Pointer = nullptr;
};

} // namespace lorvat
