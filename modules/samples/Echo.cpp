// SPDX-License-Identifier: MIT
#include "Echo.h"

#include "norv/messaging/StandardMessages.h"

namespace norv::samples {

// Replies by dispatching a fresh message and returning null, so a caller waiting for a direct
// answer gets none.
Echo::Echo() : CComponent("CEcho")
{
}

Echo::~Echo() noexcept = default;

lorvat::CMessage* Echo::MessageReceiver(lorvat::CMessage* message)
{
    lorvat::CComponent* sender = message->GetSender();
    if (sender && dynamic_cast<lorvat::Test2Message*>(message))
        EchoTo(sender, "Test2Message");
    else if (sender && dynamic_cast<lorvat::TestMessage*>(message))
        EchoTo(sender, "TestMessage");
    else
        return CComponent::MessageReceiver(message);
    return nullptr;
}

void Echo::EchoTo(lorvat::CComponent* sender, const char* className)
{
    // Only the class is echoed; the index of a received TestMessage is not copied. If the class
    // cannot be created, nothing is sent.
    if (lorvat::CMessage* echo = CreateMessage(className))
        DispatchMessage(sender, echo);
}

} // namespace norv::samples
