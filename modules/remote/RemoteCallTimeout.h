// SPDX-License-Identifier: MIT
#pragma once

#include "remote/RemoteExport.h"

namespace norv::remote {

/// How long the remote calls that this thread makes while it lives wait for
/// their answers, in place of the process's setting
/// (NORV_REMOTE_CALL_TIMEOUT_MS): one call, or a few, given a time-out of
/// their own.
///
///     RemoteCallTimeout within(300);
///     CMessage* reply = CallMessage(proxy, request); // raises after 300 ms
///
/// Scopes nest; the innermost counts. Only the thread that made it, which
/// must also end it.
class NORV_REMOTE_EXPORT RemoteCallTimeout {
public:
    /// milliseconds: 1 or more.
    explicit RemoteCallTimeout(int milliseconds);
    ~RemoteCallTimeout();
    RemoteCallTimeout(const RemoteCallTimeout&) = delete;
    RemoteCallTimeout& operator=(const RemoteCallTimeout&) = delete;

    /// This thread's innermost time-out, or 0 when it has none.
    static int Current();

private:
    int m_Previous;
};

} // namespace norv::remote
