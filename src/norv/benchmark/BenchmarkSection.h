// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lorvat {

/// One timed section of a system benchmark run: what the millisecond clock
/// saw, the report line made of it, and the same span read from the
/// performance counter, whose nanoseconds still tell something on a machine
/// where a section's average rounds to 0 microseconds. A section that could
/// not do its work (an object it needs could not be created) is not measured:
/// its figures are 0 and its line says why instead of giving a time that
/// stands for work not done. A plain value.
struct BenchmarkSection {
    std::string name;        ///< The section's name, as its report line starts.
    int32_t iterations = 0;  ///< How often the section's operation ran.
    uint32_t totalMs = 0;    ///< Length by the millisecond clock.
    uint32_t averageUs = 0;  ///< SectionAverageMicroseconds of the total.
    uint64_t elapsedNs = 0;  ///< Length by the performance counter, in nanoseconds.
    bool measured = true;    ///< False when the section lacked an object its work needs.
    /// Why the section was not measured, such as "no CDummyReceiver"; empty
    /// for a measured one.
    std::string notMeasuredBecause;
    /// The report line exactly as formatted, line feed included.
    std::string line;

    /// Nanoseconds per iteration by the performance counter; 0 without
    /// iterations.
    double NsPerOperation() const
    {
        return iterations > 0 ? static_cast<double>(elapsedNs) / iterations : 0.0;
    }
};

/// Everything one run of the system benchmark produced. A plain value; the
/// file names are empty for files that could not be written.
struct NORV_EXPORT BenchmarkRun {
    /// Local date and time at the start, "YYYY-MM-DD HH:MM:SS".
    std::string startedAt;
    /// "1 millisecond timer resolution", or "Unknown timer resolution" when
    /// the timer period could not be set.
    std::string resolutionText;
    /// The build label of the log's head, "Release".
    std::string buildLabel;
    /// Operating system, processor, memory, compiler and build, one "Key: value"
    /// line each.
    std::string systemSummary;
    /// The sections in the order they ran.
    std::vector<BenchmarkSection> sections;
    /// One text per class that could not be created, in the order of the first
    /// failure: the creation front end's report of the first failure with how
    /// often it happened, such as "Exception -- CreateObject : ... CEcho
    /// (10000 times)". Each is shown once, in a message box, at the end of the
    /// run.
    std::vector<std::string> creationFailures;
    /// False when the run stopped early on an error.
    bool finished = false;
    std::string logFileName; ///< The log, an absolute path.
    std::string csvFileName; ///< The CSV table beside the log.
    std::string svgFileName; ///< The chart beside the log.
    /// The closing message shown at the end of a finished run
    /// (CSystemBenchmark::ClosingText); empty for a run that stopped early.
    std::string closingText;

    /// The number of sections that were not measured.
    size_t UnmeasuredCount() const;
    /// Finished with every section measured: the figures describe the whole
    /// of the work.
    bool IsComplete() const { return finished && UnmeasuredCount() == 0; }
};

/// The average of a section in microseconds as the report has always computed
/// it: total * 1000 / iterations in unsigned 32-bit arithmetic, so the product
/// wraps and the division truncates. 0 for a count below 1, which names no
/// average.
NORV_EXPORT uint32_t SectionAverageMicroseconds(uint32_t totalMs, int32_t iterations);

/// "<name> -- <n> iterations -- Total : <ms> milliseconds -- Average
/// <us> microsecs" and a line feed, formatted into 1024 characters at most (a
/// longer name is cut there).
NORV_EXPORT std::string FormatSectionLine(const std::string& name, int32_t iterations, uint32_t totalMs);

/// The section that ran from startMs to endMs on the 32-bit millisecond clock
/// (the difference is taken modulo 2^32, so a clock that wrapped during the
/// section still gives its length) and elapsedNs on the performance counter.
NORV_EXPORT BenchmarkSection MakeBenchmarkSection(const std::string& name, int32_t iterations, uint32_t startMs,
                                                  uint32_t endMs, uint64_t elapsedNs);

/// A section that ran its iterations without the objects its work needs, so
/// its time means nothing: "<name> -- <n> iterations -- not measured
/// (<why>)" and a line feed, figures 0.
NORV_EXPORT BenchmarkSection MakeUnmeasuredSection(const std::string& name, int32_t iterations,
                                                   const std::string& why);

/// The powers of ten of nanoseconds per operation that the measured sections
/// span, for a chart with a logarithmic axis: the floor of the smallest
/// figure's and the ceiling of the largest's (figures below 1 ns count as
/// 1 ns); 0 and 3 when nothing was measured.
struct DecadeSpan {
    int low = 0;  ///< The smallest figure's power of ten, rounded down.
    int high = 3; ///< The largest figure's power of ten, rounded up.
};
/// The span of the measured sections' nanoseconds per operation; see
/// DecadeSpan.
NORV_EXPORT DecadeSpan MeasuredDecades(const std::vector<BenchmarkSection>& sections);

} // namespace lorvat
