// SPDX-License-Identifier: MIT
#include "Rows.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace peerbench {

double NsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

double BestNsPerOperation(int repeats, double operations, const std::function<double()>& measure)
{
    double best = 0;
    for (int i = 0; i < repeats; ++i) {
        const double ns = measure() / operations;
        best = i == 0 ? ns : std::min(best, ns);
    }
    return best;
}

long long ResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            std::istringstream fields(line.substr(6));
            long long kilobytes = 0;
            fields >> kilobytes;
            return kilobytes * 1024;
        }
    }
    return 0;
}

} // namespace peerbench
