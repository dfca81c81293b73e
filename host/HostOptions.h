// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace norv::host {

enum class HostJob { Run, ListClasses, Benchmark, Browser, Help };

struct HostOptions {
    HostJob job = HostJob::Run;
    std::optional<std::string> pluginFolder;
    std::optional<std::string> screenshotFolder;
};

// Reads the command line; on a bad argument returns nothing and sets error.
std::optional<HostOptions> ParseHostOptions(const std::vector<std::string>& arguments, std::string& error);
std::string HostUsage();

} // namespace norv::host
