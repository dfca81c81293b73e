// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

namespace lorvat {

/// Throws BadCopyOverSmartPointer "Do not assign to a smart pointer twice".
/// Out of line, so that this header need not see the exceptions, which sit
/// above the object core.
[[noreturn]] NORV_EXPORT void RefuseSecondSmartAssignment();

/// An owning pointer that takes over the one hold its object came with and
/// releases it when destroyed. It may be given an object once: a second
/// assignment over a held object is refused.
///
/// Threads: owning thread only.
template <class T>
class SmartPtr {
public:
    /// Empty.
    SmartPtr() = default;
    SmartPtr(const SmartPtr&) = delete;
    SmartPtr& operator=(const SmartPtr&) = delete;
    /// Gives the object's hold back, which may destroy it.
    virtual ~SmartPtr() noexcept
    {
        if (m_Pointer)
            m_Pointer->ReleaseObject();
    }

    /// Adopts the object's hold; it takes no hold of its own. Assigning null
    /// to an empty pointer leaves it empty.
    /// \throws BadCopyOverSmartPointer "Do not assign to a smart pointer twice"
    /// when an object is already held; the first object is kept.
    SmartPtr& operator=(T* pointer)
    {
        if (m_Pointer)
            RefuseSecondSmartAssignment();
        m_Pointer = pointer;
        return *this;
    }

    /// The object, or null when empty (dereference only a non-empty one); the
    /// hold stays with the smart pointer.
    ///@{
    T* operator->() const { return m_Pointer; }
    T& operator*() const { return *m_Pointer; }
    operator T*() const { return m_Pointer; }
    T* Get() const { return m_Pointer; }
    ///@}

private:
    T* m_Pointer = nullptr;
};

} // namespace lorvat
