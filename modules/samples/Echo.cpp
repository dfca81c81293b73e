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
    const lorvat::SenderLink& sender = message->GetSenderLink();
    if (sender && dynamic_cast<lorvat::Test2Message*>(message))
        EchoTo(sender, "Test2Message");
    else if (sender && dynamic_cast<lorvat::TestMessage*>(message))
        EchoTo(sender, "TestMessage");
    else
        return CComponent::MessageReceiver(message);
    return nullptr;
}

// Through the link: the sender may be released on another thread while this
// echo is made, and the link keeps its destruction waiting for the enqueue.
void Echo::EchoTo(const lorvat::SenderLink& sender, const char* className)
{
    lorvat::CMessage* echo = CreateMessage(className);
    if (!echo)
        return;
    const bool delivered = sender.Visit([this, echo](lorvat::CComponent& target) { DispatchMessage(&target, echo); });
    if (!delivered)
        echo->ReleaseObject();
}

} // namespace norv::samples
