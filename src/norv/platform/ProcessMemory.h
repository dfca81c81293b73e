// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

namespace norv::platform {

/// \file
/// This process's resident memory, for measurements of what operations
/// allocate.

/// The memory of this process that is resident in RAM now, in bytes; 0 when
/// it cannot be read. Thread-safe.
NORV_EXPORT long long ResidentMemoryBytes();

/// Gives the heap's free memory back to the system where it can, so that a
/// measurement of resident memory that follows counts new allocations, not
/// pages freed earlier and used again. Thread-safe.
NORV_EXPORT void ReturnFreeMemory();

} // namespace norv::platform
