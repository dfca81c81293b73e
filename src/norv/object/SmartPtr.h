// SPDX-License-Identifier: MIT
#pragma once

#include "norv/errors/Exceptions.h"

namespace lorvat {

// An owning pointer that takes over the one hold its object came with and
// releases it when destroyed. It may be given an object once: a second
// assignment over a held object is refused. Owning thread only.
template <class T>
class SmartPtr {
public:
    SmartPtr() = default;
    SmartPtr(const SmartPtr&) = delete;
    SmartPtr& operator=(const SmartPtr&) = delete;
    virtual ~SmartPtr() noexcept
    {
        if (m_Pointer)
            m_Pointer->ReleaseObject();
    }

    // Adopts the object's hold. Throws BadCopyOverSmartPointer and keeps the
    // first object when one is already held.
    SmartPtr& operator=(T* pointer)
    {
        if (m_Pointer)
            throw BadCopyOverSmartPointer("Do not assign to a smart pointer twice");
        m_Pointer = pointer;
        return *this;
    }

    T* operator->() const { return m_Pointer; }
    T& operator*() const { return *m_Pointer; }
    operator T*() const { return m_Pointer; }
    T* Get() const { return m_Pointer; }

private:
    T* m_Pointer = nullptr;
};

} // namespace lorvat
