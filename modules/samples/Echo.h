// SPDX-License-Identifier: MIT
#pragma once

#include "norv/messaging/Component.h"

namespace norv::samples {

// Answers a TestMessage or Test2Message that has a sender with a new message
// of the same class, queued back at that sender. Accepts everything else.
class Echo : public lorvat::CComponent {
public:
    Echo();
    ~Echo() noexcept override;
    lorvat::CMessage* MessageReceiver(lorvat::CMessage* message) override;

private:
    void EchoTo(const lorvat::SenderLink& sender, const char* className);
};

} // namespace norv::samples
