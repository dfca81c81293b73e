// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <string>

namespace lorvat {

/// The machine and build a benchmark ran on, for the head of its log: one
/// "Key: value" line each for the framework's version (with its commit when
/// built from a git checkout, "Norv: 1.0.0 (commit 17abd3366e)"), the
/// operating system, the kernel, the processor model, the logical
/// processors beside those this process may use ("Logical processors: 15, of
/// which this process may use 10"), the memory, the compiler and the build.
/// A fact that cannot be read says "unknown". Thread-safe.
NORV_EXPORT std::string DescribeSystem();

} // namespace lorvat
