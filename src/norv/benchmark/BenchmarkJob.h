// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/benchmark/BenchmarkSection.h"
#include "norv/benchmark/SystemBenchmark.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lorvat {

/// Runs the system benchmark on a started framework the way the browser's
/// benchmark page starts one: "CSystemBenchmark" is created through the class
/// registry with no creator, and a "BenchmarkNowMessage" made the same way is
/// put into its queue. Waits until the run is over (an event message queued
/// behind it) and the messages it dispatched have been delivered, releases the
/// benchmark and returns the run's record. A benchmark that no scheduler
/// serves is run on the calling thread. Nothing when the framework has no
/// class registry or either class cannot be created; the reason goes to the
/// debug output. Blocks for the whole run; never call it on the default
/// scheduler's thread, which would wait for itself.
NORV_EXPORT std::optional<BenchmarkRun> RunSystemBenchmark(int32_t iterations = CSystemBenchmark::kDefaultIterations);

/// What a console shows of a run: the heading of the log's section lines,
/// each section's log line, then the names of the files written.
NORV_EXPORT std::string FormatRunReport(const BenchmarkRun& run);

/// Why the run's figures do not describe the whole of the work, such as "the
/// system benchmark did not measure 11 of 16 sections" or "the system
/// benchmark stopped early"; empty for a complete run.
NORV_EXPORT std::string DescribeShortfall(const BenchmarkRun& run);

} // namespace lorvat
