// SPDX-License-Identifier: MIT
#pragma once

#include "norv/messaging/Component.h"
#include "norv/messaging/StandardMessages.h"

namespace norv::samples {

// The host's configuration component. It hands out the browser component,
// created by name on the first request and kept for the application's life.
class AppConfig : public lorvat::CComponent {
public:
    AppConfig();
    ~AppConfig() noexcept override;

    lorvat::CMessage* MessageReceiver(lorvat::CMessage* message) override;
    // A ComponentReply naming the browser; null in it when the browser class
    // is not registered.
    lorvat::CMessage* RequestBrowserHandler(lorvat::RequestBrowserMsg* request);

private:
    lorvat::CComponent* m_Browser = nullptr;
};

} // namespace norv::samples
