// SPDX-License-Identifier: MIT
#include "AppConfig.h"

#include "norv/components/ClassRegistry.h"

namespace norv::samples {

AppConfig::AppConfig() : CComponent("CAppConfig")
{
}

// The browser was created on our behalf; it goes with us.
AppConfig::~AppConfig() noexcept
{
    if (m_Browser)
        m_Browser->ReleaseObject();
}

lorvat::CMessage* AppConfig::MessageReceiver(lorvat::CMessage* message)
{
    if (auto* request = dynamic_cast<lorvat::RequestBrowserMsg*>(message))
        return RequestBrowserHandler(request);
    return CComponent::MessageReceiver(message);
}

lorvat::CMessage* AppConfig::RequestBrowserHandler(lorvat::RequestBrowserMsg*)
{
    // While the class is unregistered m_Browser stays null, so each request looks again and finds
    // a factory that a later module brings; once created, the same browser answers every request.
    if (!m_Browser) {
        lorvat::CClassRegistry* classes = GetClassRegistry();
        if (classes && classes->FactoryExists("CComponentBrowser"))
            m_Browser = CreateComponent("CComponentBrowser");
    }
    auto* reply = new lorvat::ComponentReply();
    // The hold goes out with the reply: CAppComponent::ToggleBrowser calls ReleaseObject on its
    // answer after reading m_Component.
    reply->HoldObject();
    reply->m_Component = m_Browser;
    return reply;
}

} // namespace norv::samples
