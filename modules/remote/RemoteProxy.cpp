// SPDX-License-Identifier: MIT
#include "remote/RemoteProxy.h"

#include "remote/MessageTranscoder.h"
#include "remote/ProxyScheduler.h"
#include "remote/RemoteBridge.h"
#include "remote/RemoteLeftMsg.h"

#include "norv/messaging/StandardMessages.h"

namespace norv::remote {

RemoteProxy::RemoteProxy() : CComponent("CRemoteProxy")
{
}

RemoteProxy::~RemoteProxy() noexcept = default;

std::string RemoteProxy::FullName(const std::string& component, const std::string& node)
{
    return component + "@" + node;
}

std::string RemoteProxy::LeftText() const
{
    switch (m_LeftReason.load(std::memory_order_acquire)) {
    case static_cast<int>(RemoteLeftMsg::Reason::NodeRestarted):
        return "node " + m_Node + " restarted";
    case static_cast<int>(RemoteLeftMsg::Reason::Withdrawn):
        return "node " + m_Node + " no longer exports it";
    default:
        return "node " + m_Node + " is gone";
    }
}

void RemoteProxy::Bind(RemoteBridge* bridge, const std::string& node, const std::string& remoteName)
{
    m_Node = node;
    m_RemoteName = remoteName;
    m_Bridge.store(bridge, std::memory_order_release);
}

lorvat::CMessage* RemoteProxy::MessageReceiver(lorvat::CMessage* message)
{
    // Waiting behind a proxy's queue means waiting for this side of it.
    if (dynamic_cast<lorvat::EventMessage*>(message))
        return CComponent::MessageReceiver(message);
    RemoteBridge* bridge = m_Bridge.load(std::memory_order_acquire);
    if (!bridge)
        return nullptr;
    // Queued messages are handled by the proxies' scheduler; anything else
    // reaching the receiver is a caller's own thread, waiting for an answer.
    if (ProxyScheduler::IsSending()) {
        bridge->Forward(*this, *message);
        return nullptr;
    }
    return bridge->Call(*this, *message);
}

} // namespace norv::remote
