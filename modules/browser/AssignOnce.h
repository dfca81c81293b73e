// SPDX-License-Identifier: MIT
#pragma once

#include "norv/object/SmartPtr.h"

namespace norv::browser {

// Fills an empty smart pointer with what create() makes. A filled one refuses
// the way SmartPtr refuses a second assignment (BadCopyOverSmartPointer), but
// before anything is created: a second object made only to be released again
// would, on its release, also unfile the first, which carries the same name.
template <class T, class Create>
void AssignOnce(lorvat::SmartPtr<T>& pointer, Create create)
{
    if (T* held = pointer.Get())
        pointer = held;
    pointer = create();
}

} // namespace norv::browser
