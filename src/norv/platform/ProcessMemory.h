// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

namespace norv::platform {

// The memory of this process that is resident in RAM now, in bytes; 0 when
// it cannot be read. Thread-safe.
NORV_EXPORT long long ResidentMemoryBytes();

} // namespace norv::platform
