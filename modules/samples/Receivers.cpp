// SPDX-License-Identifier: MIT
#include "Receivers.h"

#include "norv/diagnostics/Debug.h"
#include "norv/messaging/Message.h"

namespace norv::samples {

// Supplies two message sinks that rely on CComponent for the actual handling; one of them logs
// first.
DummyReceiver::DummyReceiver() : CComponent("CDummyReceiver")
{
}

DummyReceiver::~DummyReceiver() noexcept = default;

MessageBeep::MessageBeep() : CComponent("CMessageBeep")
{
}

MessageBeep::~MessageBeep() noexcept = default;

lorvat::CMessage* MessageBeep::MessageReceiver(lorvat::CMessage* message)
{
    // Written before the base class runs, so it precedes any output of that handling.
    lorvat::CDebug::OutToDebugWindow(GetName() + " received " + message->GetName());
    return CComponent::MessageReceiver(message);
}

} // namespace norv::samples
