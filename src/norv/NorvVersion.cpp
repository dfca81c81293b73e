// SPDX-License-Identifier: MIT
#include "norv/NorvVersion.h"

namespace lorvat {

// Compiled into the library, so a program sees the version of the library it
// runs with, not of the headers it was compiled against.
const char* GetLibraryVersion() noexcept
{
    return NORV_VERSION_STRING;
}

int GetLibraryVersionNumber() noexcept
{
    return NORV_VERSION;
}

} // namespace lorvat
