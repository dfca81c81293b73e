// SPDX-License-Identifier: MIT
#pragma once

#include "HostOptions.h"

#include <optional>
#include <string>

namespace norv::host {

// The folder the host loads plug-in modules from. With --plugins, that
// folder, which must exist. Otherwise the installed module folder as seen
// from the executable (so that an installation moved to another prefix still
// finds its modules), then the folder compiled in, then none: the framework
// searches the executable's own folder in any case. Returns nothing, with the
// reason in error, for a --plugins folder that is not there.
std::optional<std::string> FindPluginFolder(const HostOptions& options, std::string& error);

} // namespace norv::host
