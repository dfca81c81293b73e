// SPDX-License-Identifier: MIT
#include "remote/RemoteException.h"

namespace norv::remote {

// Hands the text to CExcept and then sets its own class name; copying relies on CExcept's copy
// constructor and sets no name again.
RemoteException::RemoteException(const std::string& message) : CExcept(message, nullptr, "")
{
    InitName("RemoteException");
}

RemoteException::RemoteException(const RemoteException& other) : CExcept(other) {}
RemoteException::~RemoteException() noexcept = default;
void RemoteException::Initialize() {}

} // namespace norv::remote
