// SPDX-License-Identifier: MIT
#pragma once

#include "HostOptions.h"

#include <string>

namespace norv::host {

// The host's jobs beyond one machine, on a running framework. StartRemote
// joins the message server as the options' node (exporting the sample
// module's CEcho when serving); false, with the reason, when it cannot.
bool StartRemote(const HostOptions& options, std::string& error);
// Sends --count pings to the --ping target, one at a time, waits for each
// echo and prints "N sent, N answered, round trip p50 … µs, p99 … µs,
// … messages/s"; returns 0 when every ping was answered.
int RunPing(const HostOptions& options);
void StopRemote();

} // namespace norv::host
