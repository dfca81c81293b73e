// SPDX-License-Identifier: MIT
#pragma once

#include "remote/Envelope.h"
#include "remote/MessageTranscoder.h"
#include "remote/RemoteExport.h"

#include "norv/messaging/Component.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

struct __natsConnection;
struct __natsSubscription;
struct __natsMsg;

namespace lorvat {
class BaseScheduler;
}

namespace norv::remote {

class RemoteProxy;

/// What the bridge has counted since it started (a copy, taken under the
/// bridge's lock).
struct NORV_REMOTE_EXPORT RemoteStats {
    uint64_t sent = 0;     ///< messages published to other nodes (calls included)
    uint64_t received = 0; ///< messages from other nodes delivered here
    uint64_t dropped = 0;  ///< messages lost on either way, for any reason
    std::map<std::string, uint64_t> droppedBy; ///< the dropped ones by reason text (DropReasonText)
    uint64_t disconnects = 0; ///< times the connection to the server was lost
    uint64_t reconnects = 0;  ///< times it came back
};

/// The one component ("CRemoteBridge", a singleton with a thread of its own)
/// that joins this process to other nodes through a message server. It keeps
/// a proxy for each component another node exports, carries what is queued
/// to a proxy or called on it to that node, delivers what other nodes send
/// here, and carries shouts of the remote-shoutable classes both ways.
/// Delivery is at most once: what the server or a node loses is lost.
///
/// Threads: every public member may be called from any thread; the tables
/// are guarded by one lock, and the client's callbacks run on the client's
/// threads behind a gate that Stop closes. Queued proxy messages are handled
/// on the bridge's thread, calls on the caller's.
class NORV_REMOTE_EXPORT RemoteBridge : public lorvat::CComponent {
public:
    /// Made by Start (class "CRemoteBridge"), not by users.
    RemoteBridge();
    ~RemoteBridge() noexcept override;

    /// Creates the bridge from the settings and connects it, after the
    /// framework has started; the caller gets the one hold.
    /// \throws RemoteException, whose text names the server (without
    /// credentials) and the reason, when it cannot start: the framework is
    /// not running, no server is set, the node name is not valid, the server
    /// cannot be reached or refuses the credentials.
    static RemoteBridge* Start();
    /// The running bridge, or null.
    static RemoteBridge* Instance();
    /// Says goodbye to the other nodes, closes the connection and releases
    /// every proxy (a reply to one that has gone is dropped and counted by
    /// its replier). Idempotent; the destructor does it too.
    void Stop();
    /// Stops the bridge, gives back the caller's hold and returns once the
    /// bridge's thread has ended, so that its scheduler is gone before the
    /// framework stops the others. The way to end a bridge that Start made.
    static void StopAndRelease(RemoteBridge* bridge);

    /// This process's node name.
    const std::string& GetNode() const { return m_Node; }
    /// Offers one more local component to the other nodes.
    void Export(const std::string& componentName);
    /// Lets shouts of one more message class cross to other nodes; a name
    /// that cannot be a subject is reported and ignored.
    void MarkShoutable(const std::string& className);
    /// What the bridge has counted so far.
    RemoteStats Stats();
    /// Nodes currently heard from, by name.
    std::vector<std::string> Nodes();

    /// Whether the calling thread is the bridge's, where queued proxy
    /// messages are handled.
    static bool IsBridgeThread();

    /// Publishes the shouts of the remote-shoutable classes it listens to.
    lorvat::CMessage* MessageReceiver(lorvat::CMessage* message) override;

private:
    friend class RemoteProxy;
    struct NodeState {
        std::chrono::steady_clock::time_point lastHeard;
        std::set<std::string> components;
    };

    void Connect();
    void Subscribe(const std::string& subject, __natsSubscription** subscription);
    void SubscribeShout(const std::string& className);
    void Disconnect();

    // What proxies do with a message.
    void Forward(RemoteProxy& proxy, lorvat::CMessage& message);
    lorvat::CMessage* Call(RemoteProxy& proxy, lorvat::CMessage& message);
    bool FillEnvelope(lorvat::CMessage& message, Envelope& envelope);
    void PublishShout(lorvat::CMessage& message);
    // Sends an envelope that needs no answer; counts it sent or dropped.
    void Publish(const std::string& subject, const Envelope& envelope);

    // What arrives.
    // The client's callback for a subscription: hands the message to the
    // handler while the bridge is open, and frees it in every case.
    template <void (RemoteBridge::*Handle)(__natsMsg*)>
    static void Deliver(__natsConnection*, __natsSubscription*, __natsMsg* message, void* closure);
    static void OnDisconnected(__natsConnection*, void* closure);
    static void OnReconnected(__natsConnection*, void* closure);
    void HandleNodeMessage(__natsMsg* message);
    void HandleAnnouncement(__natsMsg* message);
    void HandleShout(__natsMsg* message);
    // A message from another node, made again here, with a proxy of its
    // sender as sender; null with the reason when it cannot be made.
    lorvat::CMessage* Arrived(const Envelope& envelope, DropReason& reason);
    void Deliver(const Envelope& envelope);
    void Answer(const Envelope& envelope, const char* replySubject);
    void SendAnswer(const char* replySubject, const Envelope& answer);
    lorvat::CComponent* ReachableTarget(const std::string& name);

    // Nodes and proxies.
    void Announce(bool hello, bool leaving);
    void TickerLoop();
    void HearNode(const std::string& node, const std::vector<std::string>* components);
    void NodeGone(const std::string& node);
    RemoteProxy* EnsureProxy(const std::string& node, const std::string& component);
    void Retire(RemoteProxy* proxy);

    void CountDrop(DropReason reason, const std::string& className);
    void Report(const std::string& text);
    std::string Scrub(std::string text) const;
    std::string Subject(const std::string& node) const;

    std::string m_Node;
    std::string m_NodeSubject;
    std::vector<std::string> m_Secrets;
    std::string m_ServerNames;
    int m_CallTimeoutMs = 2000;
    std::chrono::milliseconds m_AnnounceInterval{1000};

    __natsConnection* m_Connection = nullptr;
    __natsSubscription* m_NodeSubscription = nullptr;
    __natsSubscription* m_AnnounceSubscription = nullptr;
    std::vector<__natsSubscription*> m_ShoutSubscriptions;
    int64_t m_MaxPayload = 1 << 20;

    // Held shared by every callback while it works, and exclusively by Stop,
    // which so waits for callbacks in progress and keeps later ones out.
    std::shared_mutex m_Gate;
    bool m_Open = false;

    std::mutex m_Lock; // the tables below
    std::set<std::string> m_Exports;
    std::set<std::string> m_ReturnAddresses; // local senders whose answers may come back
    std::set<std::string> m_Shoutable;
    std::map<std::string, NodeState> m_Nodes;
    std::map<std::string, RemoteProxy*> m_Proxies; // by full name; each with the bridge's hold
    std::set<std::string> m_Reported;
    RemoteStats m_Stats;

    std::mutex m_TickerLock;
    std::condition_variable m_TickerWake;
    bool m_TickerStop = false;
    std::thread m_Ticker;
};

} // namespace norv::remote
