// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <string>
#include <vector>

namespace norv::platform {

/// \file
/// Finding files by name pattern: how the plug-in loader finds its modules.

/// Lists the files of folder whose names match pattern, a shell wildcard
/// ("*.nrv": '*' any run of characters, '?' one character, [...] a set), matched
/// case-sensitively against the whole name. Files are regular files and links
/// to them; folders are left out. names receives the bare file names, sorted by
/// their bytes, so that whatever acts on them in turn (the plug-in loader) does
/// so in the same order on every run. folder may end in '/' or not; an empty
/// folder means the current one.
///
/// Returns true with the (possibly empty) list, or false with names empty and
/// GetLastError set when the folder cannot be read: ENOENT when it does not
/// exist, ENOTDIR when it is not a folder, EACCES and the like otherwise.
/// Thread-safe.
NORV_EXPORT bool FindFiles(const std::string& folder, const std::string& pattern, std::vector<std::string>& names);

} // namespace norv::platform
