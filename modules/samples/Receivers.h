// SPDX-License-Identifier: MIT
#pragma once

#include "norv/messaging/Component.h"

namespace norv::samples {

// Accepts any message and does nothing with it.
class DummyReceiver : public lorvat::CComponent {
public:
    DummyReceiver();
    ~DummyReceiver() noexcept override;
};

// Accepts any message and says so on the debug output.
class MessageBeep : public lorvat::CComponent {
public:
    MessageBeep();
    ~MessageBeep() noexcept override;
    lorvat::CMessage* MessageReceiver(lorvat::CMessage* message) override;
};

} // namespace norv::samples
