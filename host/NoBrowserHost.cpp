// SPDX-License-Identifier: MIT
// The browser host of a build without Qt.
#include "BrowserHost.h"

#include <cstdio>

namespace norv::host {

int RunBrowserHost(int&, char**, const HostOptions&, const std::string&, QuitOnSignals&)
{
    std::fputs("norvhost: this build has no component browser (configured with NORV_BUILD_BROWSER=OFF).\n",
               stderr);
    return 2;
}

} // namespace norv::host
