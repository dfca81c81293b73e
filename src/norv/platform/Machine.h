// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <string>

namespace norv::platform {

/// \file
/// A description of the machine, for reports such as the benchmark's.

/// What a report says about the machine it ran on. A text that cannot be read
/// is empty, a count that cannot be read is 0.
struct MachineDescription {
    std::string operatingSystem;                ///< the distribution's name and version
    std::string kernel;                         ///< name, release, version and hardware
    std::string processor;                      ///< the processor's model (or board) name
    unsigned logicalProcessors = 0;             ///< processors the system can run threads on
    unsigned usableProcessors = 0;              ///< of those, the ones this process may use (UsableProcessors)
    unsigned long long physicalMemoryBytes = 0; ///< the machine's RAM, in bytes
};

/// Describes the machine this process runs on, read afresh on each call.
/// Thread-safe.
NORV_EXPORT MachineDescription DescribeMachine();

/// How many processors the calling thread may run on, by its affinity mask
/// (which its threads inherit, so for a thread that did not change it, the
/// process's): fewer than the machine has under taskset, a cgroup's cpuset or
/// a container's limit. 0 when it cannot be read. Thread-safe.
NORV_EXPORT unsigned UsableProcessors();

} // namespace norv::platform
