// SPDX-License-Identifier: MIT
#pragma once

#include "HostOptions.h"

#include <string>

namespace norv::host {

class QuitOnSignals;

// Runs the host as a Qt application: a small main window, the framework
// started with the plug-in folder, and the component browser shown at once.
// Qt's event loop is then the message loop of the framework's user-interface
// thread. Ends when the main window closes, on its Quit item, or on SIGINT
// or SIGTERM as signals has them. With a screenshot folder it writes one
// picture per browser page there and ends instead. Returns the process's
// exit code. Main thread only, once.
int RunBrowserHost(int& argc, char** argv, const HostOptions& options, const std::string& pluginFolder,
                   QuitOnSignals& signals);

} // namespace norv::host
