// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <string>

namespace lorvat {

class CClassRegistry;

/// A plain-text table of every registered class: name, object type, singleton
/// flag, thread affinity (in hexadecimal) and version, one line per class in
/// name order under a header line, each line ending in a line break. Reads a
/// consistent copy of the registry. Thread-safe.
NORV_EXPORT std::string FormatClassTable(CClassRegistry& registry);

} // namespace lorvat
