// SPDX-License-Identifier: MIT
#pragma once

#include "DiagnosticOptions.h"

#include <optional>
#include <string>
#include <vector>

namespace norv::host {

enum class HostJob { Run, ListClasses, Benchmark, Browser, Help, Version, Serve, Ping };

struct HostOptions {
    HostJob job = HostJob::Run;
    std::optional<std::string> pluginFolder;
    std::optional<std::string> screenshotFolder;
    // The remote jobs: this node's name, the message server, what to ping.
    std::optional<std::string> node;
    std::optional<std::string> natsUrl;
    std::optional<std::string> pingTarget; // "<node>/<component>"
    int count = 1000;
    int size = 64;
    int timeoutMs = 2000;
    bool verbose = false; // the loader's "loading <file>" lines too
    DiagnosticOptions diagnostics;
};

// Reads the command line (and NORV_TRACE, see CompleteDiagnosticOptions); on
// a bad argument returns nothing and sets error.
std::optional<HostOptions> ParseHostOptions(const std::vector<std::string>& arguments, std::string& error);
std::string HostUsage();

} // namespace norv::host
