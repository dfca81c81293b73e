// SPDX-License-Identifier: MIT
#pragma once

#include "remote/RemoteExport.h"

#include "norv/errors/Exceptions.h"

namespace norv::remote {

// A remote call that got no answer (timed out, the node is gone, the server
// is out of reach), or a bridge that cannot start; the text says which.
struct NORV_REMOTE_EXPORT RemoteException : public lorvat::CExcept {
    explicit RemoteException(const std::string& message = "");
    RemoteException(const RemoteException& other);
    ~RemoteException() noexcept override;
    void Initialize() override;
};

} // namespace norv::remote
