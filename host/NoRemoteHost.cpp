// SPDX-License-Identifier: MIT
// The host built without the remote module.
#include "RemoteHost.h"

namespace norv::host {

bool StartRemote(const HostOptions&, std::string& error)
{
    error = "this norvhost was built without the remote module (libnats-dev and libmsgpack-cxx-dev)";
    return false;
}

int RunPing(const HostOptions&)
{
    return 1;
}

void StopRemote()
{
}

} // namespace norv::host
