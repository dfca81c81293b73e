// SPDX-License-Identifier: MIT
#pragma once

#include "remote/RemoteExport.h"

#include "norv/messaging/Component.h"

#include <atomic>
#include <mutex>
#include <string>

namespace norv::remote {

class RemoteBridge;

/// A component of another node, as this process sees it: named
/// "<component>@<node>", of type "Remote", filed in the registry while that
/// node is there. A message queued to it travels to the other node, sent on
/// the thread that queued it (ProxyScheduler); a call to it waits for the
/// other node's answer on the caller's thread.
class NORV_REMOTE_EXPORT RemoteProxy : public lorvat::CComponent {
public:
    /// Made by the bridge (class "CRemoteProxy"), not by users.
    RemoteProxy();
    ~RemoteProxy() noexcept override;

    /// The node the component lives on.
    const std::string& GetNode() const { return m_Node; }
    /// The component's name on its node.
    const std::string& GetRemoteName() const { return m_RemoteName; }
    /// Whether its node is there; a proxy of a node that left drops what it
    /// gets. Any thread.
    bool IsAlive() const { return m_Alive.load(std::memory_order_acquire); }

    /// Carries a queued message to the other node (on the thread that queued
    /// it), or makes a call there and returns its answer, with one hold for
    /// the caller (on the caller's thread). \throws RemoteException when a call gets no
    /// answer: timed out, its node is gone, no codec for its class, too large,
    /// the bridge stopped, or the other node failed to handle it.
    lorvat::CMessage* MessageReceiver(lorvat::CMessage* message) override;

    /// Why it no longer reaches its component, in the words a failed call
    /// uses: "node a is gone", "node a restarted", "node a no longer exports it".
    std::string LeftText() const;

    /// "<component>@<node>", the name a proxy is filed under.
    static std::string FullName(const std::string& component, const std::string& node);

private:
    friend class RemoteBridge;
    friend class ProxyScheduler;
    void Bind(RemoteBridge* bridge, const std::string& node, const std::string& remoteName);
    void Unbind() { m_Bridge.store(nullptr, std::memory_order_release); }
    void SetAlive(bool alive) { m_Alive.store(alive, std::memory_order_release); }

    std::atomic<RemoteBridge*> m_Bridge{nullptr};
    std::string m_Node;
    std::string m_RemoteName;
    std::atomic<bool> m_Alive{false};
    std::atomic<int> m_LeftReason{-1}; // a RemoteLeftMsg::Reason once told
    // Held by the thread that sends what the queue holds (ProxyScheduler).
    std::mutex m_SendLock;
};

} // namespace norv::remote
