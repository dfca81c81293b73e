// SPDX-License-Identifier: MIT
#include "Rows.h"

#include "norv/platform/ProcessMemory.h"

#include <algorithm>

namespace peerbench {

// Turns elapsed steady-clock time into fractional nanoseconds, reduces repeated measurements to
// their lowest per-operation cost, and reads resident memory.
double NsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

double BestNsPerOperation(int repeats, double operations, const std::function<double()>& measure)
{
    double best = 0;
    for (int i = 0; i < repeats; ++i) {
        const double ns = measure() / operations;
        // The first run replaces the initial 0, which std::min would otherwise keep; zero repeats
        // return 0.
        best = i == 0 ? ns : std::min(best, ns);
    }
    return best;
}

long long ResidentBytes()
{
    norv::platform::ReturnFreeMemory();
    return norv::platform::ResidentMemoryBytes();
}

} // namespace peerbench
