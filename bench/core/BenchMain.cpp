// SPDX-License-Identifier: MIT
// Starts the framework as a host does, on this thread, then runs the
// benchmarks. Usage: norv_bench [--pin=A,B] [--benchmark_filter=...] [other
// benchmark flags]. --pin=A,B runs the benchmarks' thread on core A and the
// threads the framework starts with it (the default scheduler's worker among
// them) on core B, so that a cross-thread row always crosses the same
// distance; threads made later, by a benchmark, start on A.
#include "TempFolder.h"

#include "norv/platform/MessageBox.h"
#include "norv/app/NorvSystem.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool PinTo(int core)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

// The cores of --pin=A,B, taken out of the arguments; -1 and -1 without it.
bool TakePinArgument(int& argc, char** argv, int& benchmarkCore, int& frameworkCore)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--pin=", 6) != 0)
            continue;
        char tail = 0;
        if (std::sscanf(argv[i] + 6, "%d,%d%c", &benchmarkCore, &frameworkCore, &tail) != 2 || benchmarkCore < 0 ||
            frameworkCore < 0 || benchmarkCore >= CPU_SETSIZE || frameworkCore >= CPU_SETSIZE) {
            std::fprintf(stderr, "--pin takes two cores, as in --pin=2,3, not \"%s\"\n", argv[i] + 6);
            return false;
        }
        std::memmove(argv + i, argv + i + 1, sizeof(char*) * static_cast<size_t>(argc - i));
        --argc;
        return true;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int benchmarkCore = -1, frameworkCore = -1;
    if (!TakePinArgument(argc, argv, benchmarkCore, frameworkCore))
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // A failed creation shows a box; the benchmark reports it as skipped
    // instead of printing once per iteration.
    norv::platform::SetMessageBoxHandler([](const char*, const char*, unsigned) { return norv::platform::IDOK; });
    // An empty plug-in folder: the benchmark loads no module.
    norv::platform::test::TempFolder plugins;
    if (plugins.Path().empty())
        return 1;
    // A thread starts on its maker's cores.
    if (frameworkCore >= 0 && !PinTo(frameworkCore)) {
        std::fprintf(stderr, "cannot run on core %d\n", frameworkCore);
        return 1;
    }
    {
        NorvSystem system(plugins.Path().c_str());
        if (benchmarkCore >= 0 && !PinTo(benchmarkCore)) {
            std::fprintf(stderr, "cannot run on core %d\n", benchmarkCore);
            return 1;
        }
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
