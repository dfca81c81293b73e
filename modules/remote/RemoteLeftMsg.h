// SPDX-License-Identifier: MIT
#pragma once

#include "remote/RemoteExport.h"

#include "norv/messaging/Message.h"

#include <string>

namespace norv::remote {

/// The death watch: shouted by a proxy (its sender) when the component it
/// stands for can no longer be reached, once per departure. A component
/// that wants to know registers for the proxy's shouts as for any source
/// (RegisterComponentListener with the proxy, or the registry's listener by
/// the name "<component>@<node>" before the proxy exists), or for every
/// departure by this class's name, "RemoteLeftMsg". A proxy that was told
/// stays unbound: a node that comes back as a new run gets new proxies.
class NORV_REMOTE_EXPORT RemoteLeftMsg : public lorvat::CMessage {
public:
    /// Why the component went.
    enum class Reason {
        NodeGone,      ///< its node said goodbye, or fell silent for three announcement periods
        Withdrawn,     ///< its node no longer exports it
        NodeRestarted  ///< its node came back as a new run (a new process under the same name)
    };

    ~RemoteLeftMsg() noexcept override;

    /// "<component>@<node>", the proxy's name.
    const std::string& GetComponent() const { return m_Component; }
    /// The node the component belonged to.
    const std::string& GetNode() const { return m_Node; }
    /// Why it went.
    Reason GetReason() const { return m_Reason; }
    /// The reason in words: "node gone", "component withdrawn", "node restarted".
    static const char* ReasonText(Reason reason);

    /// Fills the message in; the bridge's, before the proxy shouts it.
    void Set(std::string component, std::string node, Reason reason)
    {
        m_Component = std::move(component);
        m_Node = std::move(node);
        m_Reason = reason;
    }

private:
    std::string m_Component;
    std::string m_Node;
    Reason m_Reason = Reason::NodeGone;
};

} // namespace norv::remote
