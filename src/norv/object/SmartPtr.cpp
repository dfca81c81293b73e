// SPDX-License-Identifier: MIT
#include "norv/object/SmartPtr.h"

#include "norv/errors/Exceptions.h"

namespace lorvat {

// Throws unconditionally, so SmartPtr's assignment never reaches its store and keeps the first
// object.
void RefuseSecondSmartAssignment()
{
    throw BadCopyOverSmartPointer("Do not assign to a smart pointer twice");
}

} // namespace lorvat
