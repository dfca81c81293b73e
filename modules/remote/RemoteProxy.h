// SPDX-License-Identifier: MIT
#pragma once

#include "remote/RemoteExport.h"

#include "norv/messaging/Component.h"

#include <atomic>
#include <string>

namespace norv::remote {

class RemoteBridge;

// A component of another node, as this process sees it: named
// "<component>@<node>", of type "Remote", filed in the registry while that
// node is there. A message queued to it travels to the other node; a call to
// it waits for the other node's answer. It lives on the bridge's thread.
class NORV_REMOTE_EXPORT RemoteProxy : public lorvat::CComponent {
public:
    RemoteProxy();
    ~RemoteProxy() noexcept override;

    const std::string& GetNode() const { return m_Node; }
    const std::string& GetRemoteName() const { return m_RemoteName; }
    // Whether its node is there; a proxy of a node that left drops what it gets.
    bool IsAlive() const { return m_Alive.load(std::memory_order_acquire); }

    lorvat::CMessage* MessageReceiver(lorvat::CMessage* message) override;

    static std::string FullName(const std::string& component, const std::string& node);

private:
    friend class RemoteBridge;
    void Bind(RemoteBridge* bridge, const std::string& node, const std::string& remoteName);
    void Unbind() { m_Bridge.store(nullptr, std::memory_order_release); }
    void SetAlive(bool alive) { m_Alive.store(alive, std::memory_order_release); }

    std::atomic<RemoteBridge*> m_Bridge{nullptr};
    std::string m_Node;
    std::string m_RemoteName;
    std::atomic<bool> m_Alive{false};
};

} // namespace norv::remote
