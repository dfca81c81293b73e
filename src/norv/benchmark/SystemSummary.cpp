// SPDX-License-Identifier: MIT
#include "norv/benchmark/SystemSummary.h"

#include "norv/platform/Machine.h"

#include <cstdio>
#include <sstream>

#ifndef NORV_BUILD_TYPE
// Joins facts of two kinds into one text: the machine's, asked of the platform layer at run time,
// and the compiler's and build's, which the preprocessor fixes when this code is compiled. Small
// helpers turn a missing fact into the fallback word, so each line is written whatever could be
// read.
#define NORV_BUILD_TYPE ""
#endif
#ifndef NORV_SANITIZER
#define NORV_SANITIZER ""
#endif

namespace lorvat {
namespace {

constexpr const char* kUnknown = "unknown";

std::string OrUnknown(const std::string& text)
{
    return text.empty() ? kUnknown : text;
}

std::string Count(unsigned count)
{
    // Zero means that the number could not be read.
    return count ? std::to_string(count) : kUnknown;
}

// Both counts, as a benchmark pinned by taskset or run in a container has
// fewer processors than the machine, which changes what its figures mean.
std::string Processors(const norv::platform::MachineDescription& machine)
{
    return Count(machine.logicalProcessors) + ", of which this process may use " + Count(machine.usableProcessors);
}

std::string Memory(unsigned long long bytes)
{
    if (bytes == 0)
        return kUnknown;
    char text[64];
    // Binary units with one decimal: 17179869184 bytes gives "16.0 GiB".
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
    return text;
}

std::string Compiler()
{
#if defined(__clang__)
    // Clang is tested before GCC because it defines __GNUC__ as well and would otherwise be
    // reported as GCC.
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return kUnknown;
#endif
}

std::string Version()
{
    return NORV_COMMIT[0] ? std::string(NORV_VERSION) + " (commit " NORV_COMMIT ")" : std::string(NORV_VERSION);
}

std::string Build()
{
    std::string build = NORV_BUILD_TYPE[0] ? NORV_BUILD_TYPE : "no build type";
    if (NORV_SANITIZER[0])
        build += std::string(", sanitizer ") + NORV_SANITIZER;
#ifdef NDEBUG
    build += ", assertions off";
#else
    build += ", assertions on";
#endif
    return build;
}

} // namespace

std::string DescribeSystem()
{
    const norv::platform::MachineDescription machine = norv::platform::DescribeMachine();
    std::ostringstream text;
    text << "Norv: " << Version() << '\n'
         << "Operating system: " << OrUnknown(machine.operatingSystem) << '\n'
         << "Kernel: " << OrUnknown(machine.kernel) << '\n'
         << "Processor: " << OrUnknown(machine.processor) << '\n'
         << "Logical processors: " << Processors(machine) << '\n'
         << "Memory: " << Memory(machine.physicalMemoryBytes) << '\n'
         << "Compiler: " << Compiler() << '\n'
         << "Build: " << Build() << '\n';
    return text.str();
}

} // namespace lorvat
