// SPDX-License-Identifier: MIT
// Starts the framework as a host does, on this thread, then runs the
// benchmarks. Usage: norv_bench [--benchmark_filter=...] [other benchmark flags]
#include "TempFolder.h"

#include "norv/platform/MessageBox.h"
#include "norv/app/NorvSystem.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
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
    {
        NorvSystem system(plugins.Path().c_str());
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
