// SPDX-License-Identifier: MIT
#include "norv/platform/ProcessMemory.h"

#include <malloc.h>

#include <fstream>
#include <sstream>
#include <string>

namespace norv::platform {

// Finds the resident set size in the VmRSS line of procfs, with 0 as the answer when no such line
// can be read, and hands free heap pages back to the kernel.
long long ResidentMemoryBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            std::istringstream fields(line.substr(6));
            long long kilobytes = 0;
            fields >> kilobytes;
            // The kernel reports kB: 2048 becomes 2097152 bytes.
            return kilobytes * 1024;
        }
    }
    return 0;
}

void ReturnFreeMemory()
{
    malloc_trim(0);
}

} // namespace norv::platform
