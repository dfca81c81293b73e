// SPDX-License-Identifier: MIT
#pragma once

#include "remote/Envelope.h"
#include "remote/MessageTranscoder.h"
#include "remote/ProxyScheduler.h"
#include "remote/RemoteLeftMsg.h"
#include "remote/RemoteExport.h"

#include "norv/messaging/Component.h"
#include "norv/object/HoldPtr.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

struct __natsConnection;
struct __natsSubscription;
struct __natsMsg;
struct __natsOptions;

namespace lorvat {
class BaseScheduler;
}

namespace norv::remote {

class AnswerDesk;
class OutgoingCalls;
class RemoteProxy;
class DurableDelivery;
class NodeWatch;
struct Announcement;

/// What the bridge has counted since it started (a copy, taken under the
/// bridge's lock). Dispatches and shouts travel one way and are numbered per
/// sending run and receiving node, so that what goes missing on the way is
/// counted by its receiver: over all nodes, the sent dispatches add up to
/// the received ones and the dropped ones (and, when a receiving run was
/// killed, what it had confirmed: confirmedByGone). Calls are counted apart:
/// each ends in its answer or in a RemoteException for its caller.
struct NORV_REMOTE_EXPORT RemoteStats {
    uint64_t sent = 0;     ///< dispatches (and their replies) and shouts given to the bridge for other nodes
    uint64_t received = 0; ///< dispatches and shouts from other nodes delivered here
    uint64_t dropped = 0;  ///< messages lost on either way, for any reason, here or on the way here
    std::map<std::string, uint64_t> droppedBy; ///< the dropped ones by reason text (DropReasonText)
    uint64_t calls = 0;       ///< calls made to other nodes
    uint64_t callsFailed = 0; ///< of these, the ones that raised for their caller
    uint64_t callsServed = 0; ///< calls from other nodes answered here
    uint64_t callsAbandoned = 0; ///< calls from other nodes still in their handlers (or queued) when the bridge stopped
    uint64_t libraryDropped = 0; ///< messages the client library dropped because this node was slow
    uint64_t shoutsSent = 0;     ///< of the sent ones, shouts (each sent once, for every node that listens)
    uint64_t shoutsReceived = 0; ///< of the received ones, shouts
    uint64_t shoutsDropped = 0;  ///< of the dropped ones, shouts (missing from a shouter's numbering, here)
    uint64_t duplicates = 0;  ///< durable messages the server handed out again, dropped here as copies
    uint64_t lostThere = 0;   ///< of the sent ones, how many their receivers said they missed (counted there)
    /// Of the sent ones, how many receiving runs that went without a goodbye
    /// (killed, or silent and not heard again) had confirmed before they
    /// went: received there, or counted lost there, in books that went with
    /// them. What such a run never confirmed is dropped here ("unconfirmed
    /// when its node went"), and a run that speaks again after all takes
    /// both back. So over the nodes that remain, sent = received + dropped +
    /// confirmedByGone.
    uint64_t confirmedByGone = 0;
    uint64_t proxies = 0;     ///< proxies the bridge keeps, for exports and for senders
    uint64_t disconnects = 0; ///< times the connection to the server was lost
    uint64_t reconnects = 0;  ///< times it came back
};

/// The one component ("CRemoteBridge", a singleton with a thread of its own)
/// that joins this process to other nodes through a message server. It keeps
/// a proxy for each component another node exports, carries what is queued
/// to a proxy or called on it to that node, delivers what other nodes send
/// to the components this node exports (and the replies to what its own
/// components sent), and carries shouts of the remote-shoutable classes both
/// ways. Delivery is at most once, and what is lost is counted (RemoteStats).
///
/// Identity: a node publishes only on subjects that end in its own name and
/// receives on subjects that begin with it, so that a server configured with
/// one user per node (see the guide) lets no node speak for another; what
/// arrives naming another sender than its subject is dropped and counted.
///
/// Calls: a call from another node is queued to its target behind what that
/// node dispatched to it before, runs on the target's own scheduler when its
/// turn comes (IncomingCall), and is answered as soon as its handler
/// returns; the client's threads never wait for a handler, so the node's
/// other traffic flows meanwhile. What a component dispatches to a proxy
/// leaves on the dispatching thread (ProxyScheduler), and a call from the
/// caller's thread, so that a dispatch followed by a call from one sender
/// arrives in that order.
///
/// Threads: every public member may be called from any thread; the tables
/// are guarded by one lock, and the client's callbacks run on the client's
/// threads behind a gate that Stop closes. Local shouts to carry are handled
/// on the bridge's thread.
class NORV_REMOTE_EXPORT RemoteBridge : public lorvat::CComponent {
public:
    /// Made by Start (class "CRemoteBridge"), not by users.
    RemoteBridge();
    ~RemoteBridge() noexcept override;

    /// Creates the bridge from the settings and connects it, after the
    /// framework has started; the caller gets the one hold.
    /// \throws RemoteException, whose text names the server (without
    /// credentials) and the reason, when it cannot start: the framework is
    /// not running, no server is set, a server URL carries credentials, the
    /// node name is not valid or another process already runs under it, an
    /// export cannot be offered, the server cannot be reached, refuses the
    /// credentials or refuses the node its subjects.
    static RemoteBridge* Start();
    /// The running bridge, or null.
    static RemoteBridge* Instance();
    /// Gives the calls from other nodes still in their handlers up to
    /// kStopWaitForCalls to be answered, then abandons them (counted in
    /// callsAbandoned, reported once; a handler that returns later finds
    /// nothing freed and its answer goes nowhere); says goodbye to the other
    /// nodes, closes the connection, reports what it counted and releases
    /// every proxy (a reply to one that has gone is dropped and counted by
    /// its replier). Idempotent; the destructor does it too.
    void Stop();
    /// Stops the bridge, gives back the caller's hold and returns once the
    /// bridge's thread has ended, so that its scheduler is gone before the
    /// framework stops the others. The way to end a bridge that Start made.
    static void StopAndRelease(RemoteBridge* bridge);

    /// This process's node name.
    const std::string& GetNode() const { return m_Node; }
    /// This process's run as a node: a number drawn at start, which tells a
    /// restart under the same name apart.
    uint64_t GetRun() const { return m_Incarnation; }
    /// Offers one more local component to the other nodes.
    /// \throws RemoteException when the name cannot travel (empty, longer
    /// than 256 bytes, a control character) or the node's announcement would
    /// grow past what receivers read (Announcement::kMaxComponents names, or
    /// the server's largest message).
    void Export(const std::string& componentName);
    /// Lets shouts of one more message class cross to other nodes; a name
    /// that cannot be a subject is reported and ignored.
    void MarkShoutable(const std::string& className);
    /// What the bridge has counted so far.
    RemoteStats Stats();
    /// Nodes currently heard from, by name.
    std::vector<std::string> Nodes();

    /// Whether the calling thread is the bridge's, where the local shouts it
    /// carries are handled.
    static bool IsBridgeThread();

    /// Publishes the shouts of the remote-shoutable classes it listens to.
    lorvat::CMessage* MessageReceiver(lorvat::CMessage* message) override;

    /// Sender proxies kept per node at most; a message from a further sender
    /// of that node is dropped (DropReason::TooManySenders).
    static constexpr size_t kMaxSenderProxiesPerNode = 1024;
    /// Nodes kept at most, gone ones included.
    static constexpr size_t kMaxNodes = 1024;
    /// How long Stop waits for the calls from other nodes in their handlers.
    static constexpr std::chrono::milliseconds kStopWaitForCalls{2000};

private:
    friend class RemoteProxy;
    struct NodeState {
        std::chrono::steady_clock::time_point lastHeard;
        uint64_t incarnation = 0;
        bool gone = false;
        bool left = false; // said goodbye: gone until a new run comes
        std::set<std::string> components;
        std::set<std::string> durable; // of these, the ones kept by the server for it
        // What this run sends to that node's run: the last number given, and
        // how many marks are still to follow it.
        uint64_t sentSequence = 0;
        int marksDue = 0;
        // What that node's run sent here, by stream ("" direct, else the
        // shouted class): the last number seen.
        std::map<std::string, uint64_t> heardSequence;
        uint64_t lostToTell = 0; // missing from its numbering since that node was last told
        // The last direct number of that node's run told back to it in a receipt.
        uint64_t receipted = 0;
        // The last number of this run's that node's run has confirmed (its
        // receipts): up to there, that run has the messages in its books.
        uint64_t confirmed = 0;
        // Once that run went without a goodbye: what was counted here for it,
        // taken back should it speak again (it was only silent).
        bool settled = false;
        uint64_t settledConfirmed = 0;
        uint64_t settledUnconfirmed = 0;
        // The run before, when it went without a goodbye here, as it was
        // settled: its goodbye may yet come after the new run's first word,
        // through another server, and what it heard counts then.
        /// The run before, as its settling left it.
        struct EndedRun {
            uint64_t incarnation = 0; ///< which run it was
            uint64_t sent = 0;        ///< the last number this run sent it
            uint64_t confirmed = 0;   ///< counted as confirmed by it
            uint64_t unconfirmed = 0; ///< dropped as unconfirmed when it went
        } ended;
        // Numbered dispatches of a run of that node not announced here,
        // dropped as from an unknown node: a restarted node's first words
        // may overtake its announcement (another thread of the client), and
        // its numbering here then starts behind them. The run, its last
        // number seen, and how many were seen.
        uint64_t earlyRun = 0, earlyLast = 0, earlySeen = 0;
        size_t senderProxies = 0;
    };
    struct ProxyEntry {
        RemoteProxy* proxy = nullptr; // with the bridge's hold
        bool announced = false;       // an export of its node, not only a sender
        std::chrono::steady_clock::time_point lastUsed;
    };
    struct ShoutStream {
        uint64_t sequence = 0;
        int marksDue = 0;
    };

    void Connect();
    void ConfigureOptions(struct __natsOptions* options, const std::vector<std::string>& servers);
    void RefuseATwin();
    void RefuseWhatTheServerRefused();
    // closure: the bridge unless told.
    void Subscribe(const std::string& subject, __natsSubscription** subscription,
                   void (*handler)(__natsConnection*, __natsSubscription*, __natsMsg*, void*), void* closure = nullptr);
    void SubscribeShout(const std::string& className);
    void Disconnect();
    // Durable delivery (DurableDelivery): this node's store, and what it
    // sends to the durable exports of others.
    void StartDurable();
    void StopDurable();
    bool ForwardDurably(RemoteProxy& proxy, lorvat::CMessage& message);
    bool DeliverDurable(const Envelope& envelope);
    void SettleDurable(const std::set<std::string>& targets);
    void CheckExports(const std::set<std::string>& exports);

    // What proxies do with a message.
    void Forward(RemoteProxy& proxy, lorvat::CMessage& message);
    lorvat::CMessage* Call(RemoteProxy& proxy, lorvat::CMessage& message);
    // Static: the bridge may have gone while its caller waited.
    static lorvat::CMessage* ReadAnswer(RemoteProxy& proxy, const std::string& callee, __natsMsg* reply);
    // answeringNode: who may answer its sender (kept as a return address).
    bool FillEnvelope(lorvat::CMessage& message, Envelope& envelope, const std::string& answeringNode);
    void PublishShout(lorvat::CMessage& message);
    // Numbers the envelope for its stream and publishes it, in one step under
    // the publishing lock, so that numbers leave in order and a number is
    // given back when its message could not leave; counts it sent or dropped.
    void PublishNumbered(const std::string& subject, Envelope& envelope, const std::string& node);
    bool Number(Envelope& envelope, const std::string& node, bool giveBack);
    void SendMarks(bool last);
    // Tells each node heard from since its last receipt the last number of
    // its run heard here.
    void SendReceipts();
    void HearReceipt(const Envelope& receipt);
    // Under m_Lock, for a run of another node that went without a goodbye:
    // what this run sent it beyond what it confirmed is dropped, and what it
    // confirmed stands for its lost books. The count dropped when it is to
    // be reported (the first of its kind for that node), else 0.
    uint64_t SettleGoneRun(const std::string& node, NodeState& state);
    // Under m_Lock, for a run that speaks again: takes back what its settling counted.
    void Revive(NodeState& state);
    void TakeBack(uint64_t confirmed, uint64_t unconfirmed);
    // Under m_Lock: what a goodbye of the run before, come late, says it
    // heard replaces what was settled for it; the count it did not hear.
    uint64_t HearLateGoodbye(NodeState& state, const Announcement& goodbye);

    // What arrives.
    // The client's callback for a subscription: hands the message to the
    // handler while the bridge is open, and frees it in every case.
    template <void (RemoteBridge::*Handle)(__natsMsg*)>
    static void Deliver(__natsConnection*, __natsSubscription*, __natsMsg* message, void* closure);
    static void OnDisconnected(__natsConnection*, void* closure);
    static void OnReconnected(__natsConnection*, void* closure);
    // The client's error callback (status a natsStatus).
    static void OnError(__natsConnection*, __natsSubscription*, int status, void* closure);
    void HandleNodeMessage(__natsMsg* message);
    void HandleAnnouncement(__natsMsg* message);
    void HandleShout(__natsMsg* message);
    void HandleProbe(const char* replySubject);
    void HearOfLoss(const std::string& node, uint64_t count);
    // Whether an envelope names a run of its node that this node knows; keeps
    // that node alive.
    bool FromKnownRun(const Envelope& envelope);
    // Drops a dispatch of a run not known here, noting it for that run's announcement.
    void DropEarly(const Envelope& envelope);
    // Whether a numbered message may be delivered; counts what its number
    // says went missing before it.
    bool Sequenced(const Envelope& envelope, const std::string& stream);
    // A message from another node, made again here, with a proxy of its
    // sender as sender; null with the reason when it cannot be made.
    lorvat::CMessage* Arrived(const Envelope& envelope, DropReason& reason);
    void Deliver(const Envelope& envelope);
    // Whether the target's queue has room for one more from another node;
    // else counts the drop (told to the sender) and reports it once.
    bool HasRoom(lorvat::CComponent& target, const Envelope& envelope);
    // Queues a call to its target (IncomingCall), or answers at once why not.
    void Answer(const Envelope& envelope, const char* replySubject);
    void SendAnswer(const char* replySubject, const Envelope& answer);
    // The exported target (or a local sender's return address), held; none
    // (a null component) when out of reach.
    HeldTarget ReachableTarget(const Envelope& envelope);
    std::string ServerErrorText() const;
    bool IsInboxOf(const char* subject, const std::string& node) const;

    // Nodes and proxies. Discovery costs what changes: a node announces
    // itself to all at its start and when its exports change, answers each
    // hello alone, and beats only for the one node that watches it
    // (NodeWatch).
    // silent: runs of other nodes (by name) that this node found silent.
    void Announce(bool hello, bool leaving, const std::map<std::string, uint64_t>& silent = {});
    void AnswerHello(const std::string& node);
    // Publishes an unnumbered envelope in this node's name.
    void PublishOwn(const std::string& subject, Envelope envelope);
    void HearAnnouncement(const Announcement& announcement, bool answered);
    void HearDirectory(const Envelope& envelope);
    void DescribeSelf(Announcement& announcement);
    void Heartbeat();
    void HandleHeartbeat(__natsMsg* message);
    // Follows the ring to the node to watch now, and listens to its heartbeat only.
    void WatchNext();
    void Unwatch();
    void TickerLoop();
    void KeepWatch();
    void HearNode(const std::string& node, uint64_t incarnation, const std::vector<std::string>& components);
    // markedGone: the caller has marked it gone already, under the lock.
    void NodeGone(const std::string& node, const char* why, bool markedGone = false);
    lorvat::HoldPtr<RemoteProxy> EnsureProxy(const std::string& node, const std::string& component, bool announced);
    // Unfiles a living proxy; with a reason, the proxy shouts a RemoteLeftMsg.
    void Retire(RemoteProxy* proxy, std::optional<RemoteLeftMsg::Reason> tell = std::nullopt);
    void ReleaseUnused();
    void CountLibraryDrops();

    void CountDrop(DropReason reason, const std::string& className, uint64_t count = 1, bool unsent = false);
    // CountDrop's counting, under m_Lock; whether the (reason, class) pair is to be reported now.
    bool CountDropLocked(DropReason reason, const std::string& shownClass, uint64_t count, bool unsent, bool shout);
    void ReportDrop(DropReason reason, const std::string& shownClass, uint64_t count);
    void CountUnsent(DropReason reason, const std::string& className);
    void Report(const std::string& text);
    void ReportOnce(const std::string& key, const std::string& text);
    void ReportTotals();
    std::string Scrub(std::string text) const;
    std::string NodeSubject(const std::string& node) const;

    std::string m_Node;
    uint64_t m_Incarnation = 0;
    std::string m_InboxPrefix;
    std::vector<std::string> m_Secrets;
    std::string m_ServerNames;
    int m_CallTimeoutMs = 2000;
    size_t m_ReceiveQueueLimit = 65536;
    std::chrono::milliseconds m_AnnounceInterval{1000};

    __natsConnection* m_Connection = nullptr;
    __natsSubscription* m_NodeSubscription = nullptr;
    __natsSubscription* m_AnnounceSubscription = nullptr;
    std::vector<__natsSubscription*> m_ShoutSubscriptions;
    std::mutex m_WatchLock; // the watched node's heartbeat subscription; taken before m_Lock
    __natsSubscription* m_WatchSubscription = nullptr;
    // Those watched before, unsubscribed at the time given and freed a while later (WatchNext).
    std::vector<std::pair<__natsSubscription*, std::chrono::steady_clock::time_point>> m_Unwatched;
    // Made at the start, released after the gate has closed; used under the gate.
    std::unique_ptr<DurableDelivery> m_Durable;
    int64_t m_MaxPayload = 1 << 20;
    std::atomic<bool> m_Announced{false}; // the others have been told of this node
    // Where answers to incoming calls leave; shared with the calls in their handlers.
    std::shared_ptr<AnswerDesk> m_Answers;
    // The calls this node waits for, with their answers' subscription;
    // shared with the threads that wait.
    std::shared_ptr<OutgoingCalls> m_Calls;
    __natsSubscription* m_AnswerSubscription = nullptr;
    // What proxies are attached to: they send on the dispatching thread.
    lorvat::HoldPtr<ProxyScheduler> m_ProxyScheduler;

    // Held shared by every callback while it works, and exclusively by Stop,
    // which so waits for callbacks in progress and keeps later ones out.
    std::shared_mutex m_Gate;
    bool m_Open = false;

    // Taken around numbering and publishing a numbered envelope, outside
    // m_Lock: the order of numbers is the order on the wire. Also taken
    // (before m_Lock) while a run's numbers are settled, so that none is
    // given back meanwhile.
    std::mutex m_PublishLock;

    std::mutex m_Lock; // the tables below
    std::set<std::string> m_Exports;
    std::vector<std::string> m_DurableWanted; // the setting: names, or "*"
    bool m_DurableTaking = false;            // this node's store is there
    std::set<std::string> m_DurableExports;  // what it announces as durable
    // Local senders whose replies may come back, by the node they sent to.
    std::map<std::string, std::set<std::string>> m_ReturnAddresses;
    std::set<std::string> m_Shoutable;
    std::map<std::string, ShoutStream> m_ShoutStreams;
    std::map<std::string, NodeState> m_Nodes;
    std::unique_ptr<NodeWatch> m_Watch; // made at the start
    std::map<std::string, ProxyEntry> m_Proxies; // by full name
    std::vector<RemoteProxy*> m_Retired; // of earlier runs or withdrawn, each with the bridge's hold
    std::set<std::string> m_Reported;
    std::map<__natsSubscription*, int64_t> m_LibraryDropped;
    std::string m_RefusedBy; // what the server said when it refused this node something
    RemoteStats m_Stats;

    std::mutex m_TickerLock;
    std::condition_variable m_TickerWake;
    bool m_TickerStop = false;
    std::thread m_Ticker;
};

} // namespace norv::remote
