// SPDX-License-Identifier: MIT
#pragma once

#include "remote/RemoteExport.h"

#include "norv/errors/Exceptions.h"

namespace norv::remote {

/// A remote call that got no answer (timed out, the node is gone, the server
/// is out of reach), or a bridge that cannot start; the text says which and
/// names the server without its credentials.
struct NORV_REMOTE_EXPORT RemoteException : public lorvat::CExcept {
    /// An exception with this text; raised by the bridge, not usually by users.
    explicit RemoteException(const std::string& message = "");
    /// A copy with the same text, class and time.
    RemoteException(const RemoteException& other);
    ~RemoteException() noexcept override;
    /// Records the class name "RemoteException" and the time it was raised.
    void Initialize() override;
};

} // namespace norv::remote
