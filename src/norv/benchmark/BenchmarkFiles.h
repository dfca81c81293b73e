// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/benchmark/BenchmarkSection.h"

#include <string>

namespace lorvat {

// The texts of the files a system benchmark run leaves behind: its log, a CSV
// table of the same figures and an SVG chart of nanoseconds per operation.
// Pure functions of the run; writing them is the benchmark's affair.

/// The head of one run's entry in the log: a title line with the date and
/// time, the resolution text, the system summary (whose "Build:" line says
/// the build), and the heading of the section lines.
NORV_EXPORT std::string FormatLogHeader(const BenchmarkRun& run);

/// The heading of the section lines, naming the columns of FormatLogLine
/// and the unit of the first: "ns/op | report line (milliseconds clock)".
NORV_EXPORT std::string FormatLogHeading();

/// One section's line of the log: its nanoseconds per operation in a column of
/// fixed width (blank for a section not measured), then the report line
/// exactly as formatted.
NORV_EXPORT std::string FormatLogLine(const BenchmarkSection& section);

/// The CSV heading "run,section,iterations,total_ms,average_us,ns_per_op,status".
NORV_EXPORT std::string FormatCsvHeader();

/// One CSV row per section, each starting with the run's start time, so rows
/// of several runs may share one file. The status is "measured", or "not
/// measured (<why>)" with the three figures left empty. Fields are quoted
/// where they need it.
NORV_EXPORT std::string FormatCsvRows(const BenchmarkRun& run);

/// A self-contained SVG document: the run's date, version and commit,
/// processor and build in its subtitle; the sections grouped by family
/// (create, dispatch, shout), one horizontal bar per measured section in its
/// family's colour on a labelled logarithmic time axis, with each value
/// written beside its bar and the one-microsecond line drawn across and
/// explained in the legend; a section not measured gets no bar but "not
/// measured (<why>)", and a measured one without a time "no data".
NORV_EXPORT std::string FormatSvgChart(const BenchmarkRun& run);

} // namespace lorvat
