// SPDX-License-Identifier: MIT
#include "remote/RemoteBridge.h"

#include "remote/Announcement.h"
#include "remote/DurableDelivery.h"
#include "remote/IncomingCall.h"
#include "remote/MessageCodec.h"
#include "remote/NodeWatch.h"
#include "remote/OutgoingCalls.h"
#include "remote/RemoteCallTimeout.h"
#include "remote/RemoteException.h"
#include "remote/RemoteLeftMsg.h"
#include "remote/RemoteProxy.h"
#include "remote/RemoteSettings.h"
#include "remote/WireText.h"

#include "norv/components/ClassRegistry.h"
#include "norv/components/ObjectRegistry.h"
#include "norv/diagnostics/Debug.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/scheduling/BaseScheduler.h"

#include <nats/nats.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <utility>

namespace norv::remote {
namespace {

constexpr const char* kNodeRoot = "norv.node.";
constexpr const char* kAnnounceRoot = "norv.announce.";
constexpr const char* kShoutRoot = "norv.shout.";
constexpr const char* kInboxRoot = "norv.inbox.";
constexpr const char* kAliveRoot = "norv.alive.";
// The return addresses of shouters, whom any node may answer.
constexpr const char* kAnyNode = "*";
constexpr int kMissedAnnouncementsForGone = 3;
constexpr int kReconnectBufferBytes = 8 * 1024 * 1024;
constexpr int64_t kLibraryCloseWaitMs = 5000;
// The size of the client's buffer for its connection's last error.
constexpr size_t kClientErrorTextSize = 256;
// Bounds a stop whose server is gone: the drain's unsubscribe cannot be
// confirmed then, and what is pending is dropped after this.
constexpr int64_t kDrainWaitMs = 1000;
constexpr int64_t kTwinProbeMs = 500;
// How long a stopping node gives the server to store what it sent durably.
constexpr auto kDurableDrain = std::chrono::milliseconds(2000);
// How long the store waits for a durable target to handle what it was given.
constexpr int kDurableSettleMs = 5000;
// What the client library queues for the node's subscription before it
// drops (and says so through the error handler), besides the count setting.
constexpr int kPendingBytes = 64 * 1024 * 1024;
// How many idle announcement periods a sender proxy nobody holds is kept.
constexpr int kIdlePeriodsBeforeRelease = 10;
// Announcement periods after a stream's last message in which marks follow it.
constexpr int kMarksAfterLastSend = 10;
// How often a receiver confirms what it heard (at most once an announcement
// period, when that is shorter): what a run killed meanwhile had heard goes
// with it, and is counted by its senders as unconfirmed.
constexpr std::chrono::milliseconds kReceiptPeriod{100};
// How long a heartbeat subscription no longer watched is kept before it is freed.
constexpr std::chrono::seconds kUnwatchedKept{2};
// Distinct (reason, class) pairs reported on their first drop; the rest are
// counted only, and the totals are reported when the bridge stops.
constexpr size_t kMaxReportedDrops = 32;

std::atomic<RemoteBridge*> s_Instance{nullptr};
thread_local bool t_OnBridgeThread = false;
// Set while a shout is sent or heard on this thread, so that it is counted
// among the shouts as well: a shout sent once is heard by every node that
// listens, and only each hearer's numbering says what it missed.
thread_local bool t_CountingShouts = false;

struct ShoutCounting {
    ShoutCounting() { t_CountingShouts = true; }
    ~ShoutCounting() { t_CountingShouts = false; }
    ShoutCounting(const ShoutCounting&) = delete;
    ShoutCounting& operator=(const ShoutCounting&) = delete;
};

// Queued to the bridge once, so that its thread knows itself.
class BridgeThreadMark : public lorvat::CMessage {
public:
    ~BridgeThreadMark() noexcept override = default;
};

// Joins the general text of a status with the client's last error as "text: detail", and leaves
// the detail out when the text already contains it. The last error is kept per thread, so this has
// to run on the thread whose call failed, before it makes another client call.
std::string StatusText(natsStatus status)
{
    std::string text = natsStatus_GetText(status);
    const char* detail = nats_GetLastError(nullptr);
    if (detail && *detail && text.find(detail) == std::string::npos)
        text += std::string(": ") + detail;
    return text;
}

struct MessageDestroyer {
    void operator()(natsMsg* message) const { natsMsg_Destroy(message); }
};
using NatsMessage = std::unique_ptr<natsMsg, MessageDestroyer>;

uint64_t NewIncarnation()
{
    std::random_device device;
    std::mt19937_64 generator((static_cast<uint64_t>(device()) << 32) ^ device() ^
                              static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    uint64_t incarnation = 0;
    while (incarnation == 0)
        incarnation = generator();
    return incarnation;
}

// The subject's token after the prefix, up to the next '.'; empty when the
// subject does not start with the prefix.
std::string TokenAfter(const char* subject, const std::string& prefix)
{
    const std::string text = subject ? subject : "";
    if (text.compare(0, prefix.size(), prefix) != 0)
        return "";
    const auto end = text.find('.', prefix.size());
    return text.substr(prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size());
}

std::string LastToken(const char* subject)
{
    const std::string text = subject ? subject : "";
    const auto dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(dot + 1);
}

bool DecodeEnvelope(natsMsg* message, Envelope& envelope)
{
    std::string error;
    return Envelope::Decode(natsMsg_GetData(message), static_cast<size_t>(natsMsg_GetDataLength(message)), envelope,
                            error);
}

// What may be kept of what a node says of itself.
bool IsAcceptable(const Announcement& announcement)
{
    if (!RemoteSettings::IsValidNodeName(announcement.node) || announcement.incarnation == 0)
        return false;
    for (const std::string& component : announcement.components)
        if (!WireText::IsKeepableName(component))
            return false;
    return true;
}

// How a drop of what was sent to a node is shown, in place of a class.
std::string ToNodeLabel(const std::string& node)
{
    return "(to node " + node + ")";
}

// What a goodbye says its run heard from the given run of a node.
uint64_t HeardFrom(const Announcement& goodbye, const std::string& node, uint64_t run)
{
    for (const Announcement::Heard& entry : goodbye.heard)
        if (entry.node == node && entry.incarnation == run)
            return entry.sequence;
    return 0;
}

bool HasKeepableNames(const Envelope& envelope)
{
    return (envelope.target.empty() || WireText::IsKeepableName(envelope.target)) &&
           (envelope.senderComponent.empty() || WireText::IsKeepableName(envelope.senderComponent)) &&
           (envelope.className.empty() || WireText::IsKeepableName(envelope.className));
}

} // namespace

RemoteBridge::RemoteBridge() : CComponent("CRemoteBridge")
{
}

RemoteBridge::~RemoteBridge() noexcept
{
    Stop();
}

RemoteBridge* RemoteBridge::Instance()
{
    return s_Instance.load(std::memory_order_acquire);
}

bool RemoteBridge::IsBridgeThread()
{
    return t_OnBridgeThread;
}

RemoteBridge* RemoteBridge::Start()
{
    lorvat::CClassRegistry* classes = GetClassRegistry();
    if (!classes)
        throw RemoteException("Remote: the framework is not running");
    // Through the class registry itself, so that the reason reaches the caller.
    auto bridge = lorvat::HoldPtr<RemoteBridge>::Adopt(
        dynamic_cast<RemoteBridge*>(classes->CreateObject("CRemoteBridge", nullptr)));
    if (!bridge)
        throw RemoteException("Remote: the bridge could not be created");
    bridge->EnqueueMessage(new BridgeThreadMark);
    lorvat::EventMessage::QueueBehindAndWait(bridge.Get(), 10000);
    bridge->m_ProxyScheduler = lorvat::HoldPtr<ProxyScheduler>::Adopt(
        dynamic_cast<ProxyScheduler*>(classes->CreateObject("CRemoteProxyScheduler", nullptr)));
    if (!bridge->m_ProxyScheduler) {
        StopAndRelease(bridge.Detach());
        throw RemoteException("Remote: the proxies' scheduler could not be created");
    }
    try {
        bridge->Connect();
    } catch (...) {
        // A bridge that failed ends like any other, its thread with it.
        StopAndRelease(bridge.Detach());
        throw;
    }
    s_Instance.store(bridge.Get(), std::memory_order_release);
    return bridge.Detach();
}

void RemoteBridge::Connect()
{
    m_Node = RemoteSettings::Node();
    if (!RemoteSettings::IsValidNodeName(m_Node))
        throw RemoteException("Remote: \"" + WireText::Shown(m_Node) +
                              "\" cannot name a node (letters, digits, '-' and '_' only)");
    m_Incarnation = NewIncarnation();
    m_InboxPrefix = kInboxRoot + m_Node;
    m_CallTimeoutMs = RemoteSettings::CallTimeoutMs();
    m_ReceiveQueueLimit = static_cast<size_t>(std::max(1, RemoteSettings::ReceiveQueueLimit()));
    m_AnnounceInterval = std::chrono::milliseconds(RemoteSettings::AnnounceIntervalMs());
    m_Watch = std::make_unique<NodeWatch>(m_Node, m_AnnounceInterval, kMissedAnnouncementsForGone);
    for (const std::string& secret : {RemoteSettings::Password(), RemoteSettings::Token()})
        if (!secret.empty())
            m_Secrets.push_back(secret);

    const std::vector<std::string> servers = RemoteSettings::Servers();
    if (servers.empty())
        throw RemoteException("Remote: no message server is set (NORV_NATS_URL)");
    for (const std::string& url : servers) {
        m_ServerNames += (m_ServerNames.empty() ? "" : ", ") + RemoteSettings::RedactUrl(url);
        if (RemoteSettings::HasCredentials(url))
            throw RemoteException("Remote: the server URL " + RemoteSettings::RedactUrl(url) +
                                  " carries credentials, which the process list would show; set "
                                  "NORV_NATS_USER with NORV_NATS_PASSWORD (or NORV_NATS_PASSWORD_FILE), "
                                  "NORV_NATS_TOKEN (or NORV_NATS_TOKEN_FILE) or NORV_NATS_CREDS instead");
    }
    {
        const std::vector<std::string> exports = RemoteSettings::Exports();
        const std::set<std::string> wanted(exports.begin(), exports.end());
        CheckExports(wanted);
        m_Exports = wanted;
    }

    natsOptions* options = nullptr;
    if (natsOptions_Create(&options) != NATS_OK)
        throw RemoteException("Remote: the client options cannot be made");
    std::unique_ptr<natsOptions, void (*)(natsOptions*)> optionsOwner(options, natsOptions_Destroy);
    ConfigureOptions(options, servers);

    m_Open = true;
    const natsStatus status = natsConnection_Connect(&m_Connection, options);
    if (status != NATS_OK) {
        m_Open = false;
        m_Connection = nullptr;
        throw RemoteException(Scrub("Remote: node " + m_Node + " cannot connect to " + m_ServerNames + ": " +
                                    StatusText(status)));
    }
    m_MaxPayload = natsConnection_GetMaxPayload(m_Connection);
    m_Answers = std::make_shared<AnswerDesk>(m_Connection, m_Node, m_Incarnation);
    m_Calls = std::make_shared<OutgoingCalls>(m_InboxPrefix + ".calls.");
    Subscribe(
        m_Calls->Subjects(), &m_AnswerSubscription,
        [](natsConnection*, natsSubscription*, natsMsg* message, void* closure) {
            static_cast<OutgoingCalls*>(closure)->Answered(natsMsg_GetSubject(message), message);
        },
        m_Calls.get());
    RefuseATwin();
    Subscribe(NodeSubject(m_Node) + ".*", &m_NodeSubscription, &Deliver<&RemoteBridge::HandleNodeMessage>);
    natsSubscription_SetPendingLimits(m_NodeSubscription, RemoteSettings::ReceiveQueueLimit(), kPendingBytes);
    Subscribe(std::string(kAnnounceRoot) + "*", &m_AnnounceSubscription, &Deliver<&RemoteBridge::HandleAnnouncement>);
    for (const std::string& className : RemoteSettings::Shoutable())
        MarkShoutable(className);
    natsConnection_Flush(m_Connection);
    RefuseWhatTheServerRefused();
    // After the check: a server that refuses the store alone lets the node
    // run without it.
    StartDurable();
    Announce(true, false);
    m_Announced = true;
    m_Ticker = std::thread([this] { TickerLoop(); });
    char url[256] = {};
    natsConnection_GetConnectedUrl(m_Connection, url, sizeof url);
    Report("Remote: node " + m_Node + " connected to " + RemoteSettings::RedactUrl(url));
}

void RemoteBridge::ConfigureOptions(natsOptions* options, const std::vector<std::string>& servers)
{
    std::vector<const char*> urls;
    for (const std::string& url : servers)
        urls.push_back(url.c_str());
    const std::string clientName = "norv-" + m_Node;
    const std::string user = RemoteSettings::User(), password = RemoteSettings::Password();
    const std::string token = RemoteSettings::Token(), credentials = RemoteSettings::CredentialsFile();
    const std::string ca = RemoteSettings::TlsCaFile(), cert = RemoteSettings::TlsCertFile();
    const std::string key = RemoteSettings::TlsKeyFile();
    auto check = [&](natsStatus result, const char* what) {
        if (result != NATS_OK)
            throw RemoteException(Scrub(std::string("Remote: ") + what + ": " + StatusText(result)));
    };
    check(natsOptions_SetServers(options, urls.data(), static_cast<int>(urls.size())), "bad server URL");
    check(natsOptions_SetName(options, clientName.c_str()), "bad node name");
    check(natsOptions_SetNoEcho(options, true), "client option");
    // Answers come only to inboxes under the node's own name, which a server
    // can reserve for it.
    check(natsOptions_SetCustomInboxPrefix(options, m_InboxPrefix.c_str()), "client option");
    // One message at a time waits for its answer: no batching delay.
    check(natsOptions_SetSendAsap(options, true), "client option");
    check(natsOptions_SetMaxReconnect(options, -1), "client option");
    check(natsOptions_SetReconnectWait(options, 250), "client option");
    check(natsOptions_SetReconnectBufSize(options, kReconnectBufferBytes), "client option");
    check(natsOptions_SetTimeout(options, 2000), "client option");
    check(natsOptions_SetDisconnectedCB(options, OnDisconnected, this), "client option");
    check(natsOptions_SetReconnectedCB(options, OnReconnected, this), "client option");
    check(natsOptions_SetErrorHandler(
              options,
              [](natsConnection* connection, natsSubscription* subscription, natsStatus error, void* closure) {
                  OnError(connection, subscription, static_cast<int>(error), closure);
              },
              this),
          "client option");
    if (!user.empty())
        check(natsOptions_SetUserInfo(options, user.c_str(), password.c_str()), "bad user or password");
    if (!token.empty())
        check(natsOptions_SetToken(options, token.c_str()), "bad token");
    if (!credentials.empty())
        check(natsOptions_SetUserCredentialsFromFiles(options, credentials.c_str(), nullptr),
              "the credentials file cannot be used");
    if (!ca.empty() || !cert.empty() || !key.empty())
        check(natsOptions_SetSecure(options, true), "TLS is not available");
    if (!ca.empty())
        check(natsOptions_LoadCATrustedCertificates(options, ca.c_str()), "the TLS authority file cannot be read");
    if (!cert.empty() || !key.empty())
        check(natsOptions_LoadCertificatesChain(options, cert.c_str(), key.c_str()),
              "the TLS certificate or key cannot be read");
}

// Asked before this process listens under its name: a process already
// running as this node answers, and this one does not start.
void RemoteBridge::RefuseATwin()
{
    Envelope probe;
    probe.kind = Envelope::Kind::Probe;
    probe.senderNode = m_Node;
    probe.senderIncarnation = m_Incarnation;
    const std::string data = probe.Encode();
    const std::string subject = NodeSubject(m_Node) + "." + m_Node;
    // Through the calls' inboxes: the client's own would be one more
    // subscription for a server to refuse.
    std::string inbox;
    const std::shared_ptr<OutgoingCalls::Waiter> waiter = m_Calls->Open(0, inbox);
    if (natsConnection_PublishRequest(m_Connection, subject.c_str(), inbox.c_str(), data.data(),
                                      static_cast<int>(data.size())) != NATS_OK) {
        m_Calls->Cancel(waiter);
        return;
    }
    natsMsg* replyRaw = nullptr;
    const OutgoingCalls::Outcome outcome = m_Calls->Wait(waiter, std::chrono::milliseconds(kTwinProbeMs), replyRaw);
    NatsMessage reply(replyRaw);
    Envelope answer;
    if (outcome == OutgoingCalls::Outcome::Answered && DecodeEnvelope(reply.get(), answer) &&
        answer.senderNode == m_Node &&
        answer.senderIncarnation != m_Incarnation)
        throw RemoteException("Remote: node " + m_Node +
                              " is already running in another process; give this one another name (NORV_NODE)");
}

void RemoteBridge::RefuseWhatTheServerRefused()
{
    const char* text = nullptr;
    const natsStatus status = natsConnection_GetLastError(m_Connection, &text);
    std::string refusal;
    {
        std::lock_guard lock(m_Lock);
        refusal = m_RefusedBy;
    }
    if (refusal.empty() && status == NATS_NOT_PERMITTED)
        refusal = text ? text : "not permitted";
    if (!refusal.empty())
        throw RemoteException(Scrub("Remote: the server refuses node " + m_Node +
                                    " its subjects (is it logged in as another node's user?): " + refusal));
}

void RemoteBridge::Subscribe(const std::string& subject, natsSubscription** subscription,
                             void (*handler)(natsConnection*, natsSubscription*, natsMsg*, void*), void* closure)
{
    const natsStatus status =
        natsConnection_Subscribe(subscription, m_Connection, subject.c_str(), handler, closure ? closure : this);
    if (status != NATS_OK)
        throw RemoteException(Scrub("Remote: cannot subscribe to " + subject + ": " + StatusText(status)));
}

void RemoteBridge::SubscribeShout(const std::string& className)
{
    natsSubscription* subscription = nullptr;
    const std::string subject = std::string(kShoutRoot) + "*." + className;
    if (natsConnection_Subscribe(&subscription, m_Connection, subject.c_str(), &Deliver<&RemoteBridge::HandleShout>,
                                 this) == NATS_OK)
        m_ShoutSubscriptions.push_back(subscription);
    else
        Report("Remote: cannot hear shouts of " + className + " from other nodes");
}

void RemoteBridge::CheckExports(const std::set<std::string>& exports)
{
    for (const std::string& name : exports)
        if (!WireText::IsKeepableName(name))
            throw RemoteException("Remote: \"" + WireText::Shown(name) +
                                  "\" cannot be exported: a name of 1 to 256 bytes without control characters");
    if (exports.size() > Announcement::kMaxComponents)
        throw RemoteException("Remote: node " + m_Node + " cannot export " + std::to_string(exports.size()) +
                              " components: other nodes read at most " +
                              std::to_string(Announcement::kMaxComponents));
    Announcement announcement;
    announcement.node = m_Node;
    announcement.incarnation = m_Incarnation;
    announcement.components.assign(exports.begin(), exports.end());
    // Its largest form on the wire: wrapped, as the answer to a hello.
    Envelope answer;
    answer.kind = Envelope::Kind::Directory;
    answer.senderNode = m_Node;
    answer.payload = announcement.Encode();
    if (static_cast<int64_t>(answer.Encode().size()) > m_MaxPayload)
        throw RemoteException("Remote: node " + m_Node +
                              " cannot export that many names: its announcement would be larger than the server "
                              "accepts");
}

void RemoteBridge::Export(const std::string& componentName)
{
    {
        std::lock_guard lock(m_Lock);
        std::set<std::string> wanted = m_Exports;
        if (!wanted.insert(componentName).second)
            return;
        CheckExports(wanted);
        m_Exports.swap(wanted);
        if (m_DurableTaking && std::count(m_DurableWanted.begin(), m_DurableWanted.end(), "*") +
                                       std::count(m_DurableWanted.begin(), m_DurableWanted.end(), componentName) >
                                   0)
            m_DurableExports.insert(componentName);
    }
    Announce(false, false);
}

void RemoteBridge::MarkShoutable(const std::string& className)
{
    if (className.find_first_of(" .*>\t") != std::string::npos || !WireText::IsKeepableName(className)) {
        Report("Remote: shouts of \"" + WireText::Shown(className) + "\" cannot cross: not a usable class name");
        return;
    }
    {
        std::lock_guard lock(m_Lock);
        if (!m_Shoutable.insert(className).second)
            return;
    }
    RegisterMessageClassListener(className);
    std::shared_lock gate(m_Gate);
    if (m_Open && m_Connection)
        SubscribeShout(className);
}

void RemoteBridge::Stop()
{
    RemoteBridge* self = this;
    s_Instance.compare_exchange_strong(self, nullptr);
    {
        std::lock_guard lock(m_TickerLock);
        m_TickerStop = true;
    }
    m_TickerWake.notify_all();
    if (m_Ticker.joinable())
        m_Ticker.join();
    if (m_Connection) {
        bool wasOpen;
        {
            std::shared_lock gate(m_Gate);
            wasOpen = m_Open;
        }
        // Callers waiting here are told at once, also those whose calls
        // are on the chain of a call in its handler here.
        if (m_Calls)
            m_Calls->StopAll();
        // Calls in their handlers get a moment to be answered; the rest are
        // abandoned, and their handlers, whenever they return, send nothing.
        if (const size_t abandoned = m_Answers ? m_Answers->Close(kStopWaitForCalls) : 0)
            Report("Remote: node " + m_Node + " stopped with " + std::to_string(abandoned) +
                   (abandoned == 1 ? " call" : " calls") +
                   " from other nodes unanswered, still in their handlers or queued (counted in callsAbandoned)");
        {
            std::unique_lock gate(m_Gate);
            m_Open = false;
        }
        // Nothing more is delivered or numbered here: the last marks say what
        // was sent, the goodbye what was heard, and the others count what
        // was still on its way.
        if (wasOpen && m_Announced) {
            SendMarks(true);
            Announce(false, true);
            natsConnection_FlushTimeout(m_Connection, 1000);
        }
        StopDurable();
        Disconnect();
        if (wasOpen && m_Announced)
            ReportTotals();
        m_Announced = false;
    }
    std::map<std::string, ProxyEntry> proxies;
    std::vector<RemoteProxy*> retired;
    {
        std::lock_guard lock(m_Lock);
        proxies.swap(m_Proxies);
        retired.swap(m_Retired);
        m_Nodes.clear();
    }
    for (auto& [name, entry] : proxies)
        retired.push_back(entry.proxy);
    // A message pending anywhere that names a proxy as its sender names it
    // through its link, which goes empty with it: the bridge's hold can go.
    for (RemoteProxy* proxy : retired) {
        Retire(proxy);
        proxy->Unbind();
        // A thread still sending through it has left the bridge after this.
        { std::lock_guard sending(proxy->m_SendLock); }
        proxy->ReleaseObject();
    }
}

void RemoteBridge::StopAndRelease(RemoteBridge* bridge)
{
    if (!bridge)
        return;
    bridge->Stop();
    // Without this hold the scheduler would delete itself on its own thread,
    // at a moment nobody could wait for.
    lorvat::HoldPtr<lorvat::BaseScheduler> scheduler(bridge->GetScheduler());
    bridge->ReleaseObject();
    if (!scheduler)
        return;
    scheduler->StopScheduler();
}

void RemoteBridge::Disconnect()
{
    Unwatch();
    // Drained, not just unsubscribed: what the client still holds for a
    // subscription is handed to Deliver (which drops it, the bridge being
    // closed) while the library runs. A subscription freed later with messages
    // pending gives them to a collector that has already ended.
    std::vector<natsSubscription*> subscriptions(m_ShoutSubscriptions.begin(), m_ShoutSubscriptions.end());
    for (natsSubscription* subscription : {m_NodeSubscription, m_AnnounceSubscription, m_AnswerSubscription})
        if (subscription)
            subscriptions.push_back(subscription);
    for (natsSubscription* subscription : subscriptions)
        natsSubscription_DrainTimeout(subscription, kDrainWaitMs);
    for (natsSubscription* subscription : subscriptions)
        natsSubscription_WaitForDrainCompletion(subscription, kDrainWaitMs);
    natsConnection_Close(m_Connection);
    {
        // Its reader has stopped: nothing is handed to them any more.
        std::lock_guard watch(m_WatchLock);
        for (const auto& [subscription, since] : m_Unwatched)
            natsSubscription_Destroy(subscription);
        m_Unwatched.clear();
    }
    for (natsSubscription* subscription : m_ShoutSubscriptions)
        natsSubscription_Destroy(subscription);
    m_ShoutSubscriptions.clear();
    for (natsSubscription** subscription : {&m_NodeSubscription, &m_AnnounceSubscription, &m_AnswerSubscription}) {
        natsSubscription_Destroy(*subscription);
        *subscription = nullptr;
    }
    natsConnection_Destroy(m_Connection);
    m_Connection = nullptr;
    {
        std::lock_guard lock(m_Lock);
        m_LibraryDropped.clear();
    }
    // The client's threads may still be on their way out of a callback; the
    // bridge must outlive them.
    nats_CloseAndWait(kLibraryCloseWaitMs);
}

// -- durable delivery --------------------------------------------------------------

void RemoteBridge::StartDurable()
{
    DurableDelivery::Hooks hooks;
    hooks.deliver = [this](const Envelope& envelope) { return DeliverDurable(envelope); };
    hooks.settle = [this](const std::set<std::string>& targets) { SettleDurable(targets); };
    hooks.drop = [this](DropReason reason, const std::string& className, uint64_t count) {
        CountDrop(reason, className, count);
    };
    hooks.duplicate = [this] {
        std::lock_guard lock(m_Lock);
        ++m_Stats.duplicates;
    };
    hooks.report = [this](const std::string& text) { Report(text); };
    m_Durable = std::make_unique<DurableDelivery>(m_Connection, m_Node, m_Incarnation, std::move(hooks));
    m_DurableWanted = RemoteSettings::Durable();
    std::set<std::string> durable;
    for (const std::string& name : m_DurableWanted) {
        if (name == "*")
            durable.insert(m_Exports.begin(), m_Exports.end());
        else if (m_Exports.count(name))
            durable.insert(name);
        else
            Report("Remote: \"" + WireText::Shown(name) + "\" cannot be durable: node " + m_Node +
                   " does not export it");
    }
    if (durable.empty())
        return;
    if (const std::optional<std::string> refused = m_Durable->Receive()) {
        Report(Scrub("Remote: node " + m_Node + " cannot have its messages kept by the server: " + *refused +
                     "; they are delivered at most once, and what is lost is counted"));
        return;
    }
    std::lock_guard lock(m_Lock);
    m_DurableTaking = true;
    m_DurableExports = durable;
}

void RemoteBridge::StopDurable()
{
    if (!m_Durable)
        return;
    const uint64_t unstored = m_Durable->Stop(kDurableDrain);
    if (unstored > 0)
        CountDrop(DropReason::NotStored, "(durable)", unstored);
    m_Durable.reset();
}

bool RemoteBridge::ForwardDurably(RemoteProxy& proxy, lorvat::CMessage& message)
{
    {
        std::lock_guard lock(m_Lock);
        auto found = m_Nodes.find(proxy.GetNode());
        if (found == m_Nodes.end() || !found->second.durable.count(proxy.GetRemoteName()))
            return false;
    }
    // Kept for whichever run of that node comes to take it: sent whether
    // that node is there or not, through a proxy held across its restart too.
    Envelope envelope;
    envelope.kind = Envelope::Kind::Dispatch;
    envelope.target = proxy.GetRemoteName();
    if (!FillEnvelope(message, envelope, proxy.GetNode()))
        return true;
    bool queued = false;
    {
        std::shared_lock gate(m_Gate);
        queued = m_Open && m_Durable && m_Durable->Send(proxy.GetNode(), envelope);
    }
    if (!queued) {
        CountUnsent(DropReason::NotStored, envelope.className);
        return true;
    }
    std::lock_guard lock(m_Lock);
    ++m_Stats.sent;
    return true;
}

bool RemoteBridge::DeliverDurable(const Envelope& envelope)
{
    std::shared_lock gate(m_Gate);
    if (!m_Open)
        return false;
    if (!HasKeepableNames(envelope)) {
        CountDrop(DropReason::DecodeFailed, WireText::Shown(envelope.className));
        return true;
    }
    bool durable;
    {
        std::lock_guard lock(m_Lock);
        durable = m_DurableExports.count(envelope.target) > 0;
        // Its sender may have gone before this node came: known by name,
        // so that an answer can be addressed to it.
        if (durable && !m_Nodes.count(envelope.senderNode) && m_Nodes.size() < kMaxNodes) {
            NodeState& state = m_Nodes[envelope.senderNode];
            state.incarnation = envelope.senderIncarnation;
            state.gone = true;
        }
    }
    if (!durable) {
        CountDrop(DropReason::UnknownTarget, WireText::Shown(envelope.target));
        return true;
    }
    Deliver(envelope);
    return true;
}

void RemoteBridge::SettleDurable(const std::set<std::string>& targets)
{
    for (const std::string& name : targets) {
        lorvat::CComponent* target = nullptr;
        try {
            target = FindComponent(name);
        } catch (const lorvat::CExcept&) {
            continue;
        }
        if (target)
            lorvat::EventMessage::QueueBehindAndWait(target, kDurableSettleMs);
    }
}

// -- what proxies do --------------------------------------------------------------

bool RemoteBridge::FillEnvelope(lorvat::CMessage& message, Envelope& envelope, const std::string& answeringNode)
{
    envelope.senderNode = m_Node;
    envelope.senderIncarnation = m_Incarnation;
    const DropReason reason = MessageTranscoder::EncodeInto(message, envelope);
    if (reason != DropReason::None) {
        CountUnsent(reason, envelope.className);
        return false;
    }
    // Only a local sender may be answered here; a proxy relays nothing.
    message.GetSenderLink().Visit([&](lorvat::CComponent& sender) {
        if (!dynamic_cast<RemoteProxy*>(&sender))
            envelope.senderComponent = sender.GetName();
    });
    if (!envelope.senderComponent.empty() && !answeringNode.empty()) {
        std::lock_guard lock(m_Lock);
        m_ReturnAddresses[answeringNode].insert(envelope.senderComponent);
    }
    return true;
}

void RemoteBridge::Forward(RemoteProxy& proxy, lorvat::CMessage& message)
{
    if (ForwardDurably(proxy, message))
        return;
    Envelope envelope;
    envelope.kind = Envelope::Kind::Dispatch;
    envelope.target = proxy.GetRemoteName();
    if (!proxy.IsAlive()) {
        CountUnsent(DropReason::NodeGone, MessageCodecs::ClassNameOf(message));
        return;
    }
    if (FillEnvelope(message, envelope, proxy.GetNode()))
        PublishNumbered(NodeSubject(proxy.GetNode()) + "." + m_Node, envelope, proxy.GetNode());
}

bool RemoteBridge::Number(Envelope& envelope, const std::string& node, bool giveBack)
{
    std::lock_guard lock(m_Lock);
    if (node.empty()) {
        ShoutStream& stream = m_ShoutStreams[envelope.className];
        if (giveBack) {
            --stream.sequence;
            return true;
        }
        envelope.sequence = ++stream.sequence;
        stream.marksDue = kMarksAfterLastSend;
        return true;
    }
    auto found = m_Nodes.find(node);
    if (found == m_Nodes.end() || (found->second.gone && !giveBack))
        return false;
    NodeState& state = found->second;
    if (giveBack) {
        --state.sentSequence;
        return true;
    }
    envelope.sequence = ++state.sentSequence;
    envelope.targetIncarnation = state.incarnation;
    state.marksDue = kMarksAfterLastSend;
    return true;
}

void RemoteBridge::PublishNumbered(const std::string& subject, Envelope& envelope, const std::string& node)
{
    std::shared_lock gate(m_Gate);
    DropReason reason = DropReason::None;
    if (!m_Open) {
        reason = DropReason::SendFailed;
    } else {
        std::lock_guard order(m_PublishLock);
        if (!Number(envelope, node, false)) {
            reason = DropReason::NodeGone;
        } else {
            const std::string data = envelope.Encode();
            if (static_cast<int64_t>(data.size()) > m_MaxPayload)
                reason = DropReason::Oversize;
            else if (natsConnection_Publish(m_Connection, subject.c_str(), data.data(),
                                            static_cast<int>(data.size())) != NATS_OK)
                reason = DropReason::SendFailed;
            // A number that never left would look lost to the receiver.
            if (reason != DropReason::None)
                Number(envelope, node, true);
        }
    }
    gate.unlock();
    if (reason != DropReason::None) {
        CountUnsent(reason, envelope.className);
        return;
    }
    std::lock_guard lock(m_Lock);
    ++m_Stats.sent;
    m_Stats.shoutsSent += t_CountingShouts ? 1 : 0;
}

// Tells each node what went missing here of what it sent, and (below) each
// node and each shouted class's hearers the last number sent,
// for a few periods after the last send (a mark can be lost too, or dropped
// by a receiver that is behind) and once more at the end, so that a loss at
// the end of a stream is counted as well as one in its middle.
void RemoteBridge::SendMarks(bool last)
{
    // The last ones go after the gate has closed, when nothing else leaves.
    std::shared_lock gate(m_Gate);
    if (!m_Open && !last)
        return;
    std::lock_guard order(m_PublishLock);
    std::vector<std::pair<std::string, Envelope>> marks;
    {
        std::lock_guard lock(m_Lock);
        for (auto& [node, state] : m_Nodes) {
            if (state.gone || state.sentSequence == 0 || (state.marksDue == 0 && !last))
                continue;
            state.marksDue -= state.marksDue > 0 ? 1 : 0;
            Envelope mark;
            mark.kind = Envelope::Kind::Mark;
            mark.targetIncarnation = state.incarnation;
            mark.sequence = state.sentSequence;
            marks.emplace_back(NodeSubject(node) + "." + m_Node, mark);
        }
        for (auto& [node, state] : m_Nodes) {
            if (state.lostToTell == 0 || state.gone)
                continue;
            Envelope lost;
            lost.kind = Envelope::Kind::Lost;
            lost.targetIncarnation = state.incarnation;
            lost.sequence = std::exchange(state.lostToTell, 0);
            marks.emplace_back(NodeSubject(node) + "." + m_Node, lost);
        }
        for (auto& [className, stream] : m_ShoutStreams) {
            if (stream.marksDue == 0 && !last)
                continue;
            stream.marksDue -= stream.marksDue > 0 ? 1 : 0;
            Envelope mark;
            mark.kind = Envelope::Kind::Mark;
            mark.className = className;
            mark.sequence = stream.sequence;
            marks.emplace_back(kShoutRoot + m_Node + "." + className, mark);
        }
    }
    for (auto& [subject, mark] : marks) {
        mark.senderNode = m_Node;
        mark.senderIncarnation = m_Incarnation;
        const std::string data = mark.Encode();
        natsConnection_Publish(m_Connection, subject.c_str(), data.data(), static_cast<int>(data.size()));
    }
}

// A receiver's side of the receipts: once a period, and only to the runs it
// heard from since, so that they cost one small message per pair that
// talks, whatever the traffic. A run killed between two receipts leaves its
// senders counting what it never confirmed.
void RemoteBridge::SendReceipts()
{
    std::shared_lock gate(m_Gate);
    if (!m_Open)
        return;
    std::vector<std::pair<std::string, Envelope>> receipts;
    {
        std::lock_guard lock(m_Lock);
        for (auto& [node, state] : m_Nodes) {
            auto heard = state.heardSequence.find("");
            if (state.gone || heard == state.heardSequence.end() || heard->second <= state.receipted)
                continue;
            state.receipted = heard->second;
            Envelope receipt;
            receipt.kind = Envelope::Kind::Receipt;
            receipt.targetIncarnation = state.incarnation;
            receipt.sequence = heard->second;
            receipts.emplace_back(NodeSubject(node) + "." + m_Node, receipt);
        }
    }
    for (auto& [subject, receipt] : receipts)
        PublishOwn(subject, receipt);
}

void RemoteBridge::HearReceipt(const Envelope& receipt)
{
    std::lock_guard lock(m_Lock);
    auto found = m_Nodes.find(receipt.senderNode);
    if (found == m_Nodes.end() || found->second.incarnation != receipt.senderIncarnation)
        return;
    NodeState& state = found->second;
    // Never past what was sent: a receipt cannot make a count go below nothing.
    state.confirmed = std::max(state.confirmed, std::min(receipt.sequence, state.sentSequence));
}

uint64_t RemoteBridge::SettleGoneRun(const std::string& node, NodeState& state)
{
    if (state.settled)
        return 0;
    state.settled = true;
    // A number given back after its receipt (it never left) is not there to confirm.
    state.settledConfirmed = std::min(state.confirmed, state.sentSequence);
    state.settledUnconfirmed = state.sentSequence - state.settledConfirmed;
    m_Stats.confirmedByGone += state.settledConfirmed;
    if (state.settledUnconfirmed == 0)
        return 0;
    const bool first = CountDropLocked(DropReason::Unconfirmed, ToNodeLabel(node), state.settledUnconfirmed,
                                       false, false);
    return first ? state.settledUnconfirmed : 0;
}

void RemoteBridge::Revive(NodeState& state)
{
    if (!state.settled)
        return;
    state.settled = false;
    TakeBack(state.settledConfirmed, state.settledUnconfirmed);
}

void RemoteBridge::TakeBack(uint64_t confirmed, uint64_t unconfirmed)
{
    m_Stats.confirmedByGone -= confirmed;
    m_Stats.dropped -= unconfirmed;
    m_Stats.droppedBy[DropReasonText(DropReason::Unconfirmed)] -= unconfirmed;
}

uint64_t RemoteBridge::HearLateGoodbye(NodeState& state, const Announcement& goodbye)
{
    NodeState::EndedRun& ended = state.ended;
    if (ended.incarnation == 0 || ended.incarnation != goodbye.incarnation)
        return 0;
    TakeBack(ended.confirmed, ended.unconfirmed);
    const uint64_t heard = std::min(HeardFrom(goodbye, m_Node, m_Incarnation), ended.sent);
    const uint64_t unheard = ended.sent - heard;
    ended = NodeState::EndedRun();
    return unheard;
}

lorvat::CMessage* RemoteBridge::Call(RemoteProxy& proxy, lorvat::CMessage& message)
{
    // From what the proxy is bound to, not its object name, which whoever
    // holds it may change.
    const std::string callee = RemoteProxy::FullName(proxy.GetRemoteName(), proxy.GetNode());
    // Kept for after the wait: a stop wakes the caller and may take the
    // bridge away meanwhile.
    const std::shared_ptr<OutgoingCalls> calls = m_Calls;
    calls->CountMade();
    auto fail = [&](const std::string& why) {
        calls->CountFailed();
        throw RemoteException("Remote call to " + callee + why);
    };
    if (!proxy.IsAlive())
        fail(": " + proxy.LeftText());
    Envelope envelope;
    envelope.kind = Envelope::Kind::Call;
    envelope.target = proxy.GetRemoteName();
    if (MessageTranscoder::EncodeInto(message, envelope) != DropReason::None)
        fail(": no codec is registered for the class " + envelope.className);
    envelope.senderNode = m_Node;
    envelope.senderIncarnation = m_Incarnation;
    // A call made while handling one goes on its chain.
    envelope.chain = OutgoingCalls::CurrentChain() ? OutgoingCalls::CurrentChain() : OutgoingCalls::NewChain();
    message.GetSenderLink().Visit([&](lorvat::CComponent& sender) {
        if (!dynamic_cast<RemoteProxy*>(&sender))
            envelope.senderComponent = sender.GetName();
    });
    {
        std::lock_guard lock(m_Lock);
        auto found = m_Nodes.find(proxy.GetNode());
        if (found != m_Nodes.end())
            envelope.targetIncarnation = found->second.incarnation;
    }
    const std::string data = envelope.Encode();
    if (static_cast<int64_t>(data.size()) > m_MaxPayload)
        fail(": the message is larger than the server accepts");
    const int timeoutMs = RemoteCallTimeout::Current() ? RemoteCallTimeout::Current() : m_CallTimeoutMs;
    std::string inbox;
    const std::shared_ptr<OutgoingCalls::Waiter> waiter = calls->Open(envelope.chain, inbox);
    natsStatus status;
    {
        std::shared_lock gate(m_Gate);
        if (!m_Open) {
            calls->Cancel(waiter);
            fail(": the bridge is stopped");
        }
        // The same subject as the dispatches from this node: a call leaves
        // behind what this thread dispatched before it.
        const std::string subject = NodeSubject(proxy.GetNode()) + "." + m_Node;
        status = natsConnection_PublishRequest(m_Connection, subject.c_str(), inbox.c_str(), data.data(),
                                               static_cast<int>(data.size()));
    }
    if (status != NATS_OK) {
        calls->Cancel(waiter);
        fail(Scrub(" failed: " + StatusText(status)));
    }
    natsMsg* replyRaw = nullptr;
    OutgoingCalls::Outcome outcome;
    {
        const ProxyScheduler::CallScope holding(proxy);
        outcome = calls->Wait(waiter, std::chrono::milliseconds(timeoutMs), replyRaw);
    }
    NatsMessage reply(replyRaw);
    try {
        switch (outcome) {
        case OutgoingCalls::Outcome::TimedOut:
            throw RemoteException("Remote call to " + callee + " timed out after " + std::to_string(timeoutMs) +
                                  " ms");
        case OutgoingCalls::Outcome::NoResponders:
            throw RemoteException("Remote call to " + callee + ": node " + proxy.GetNode() + " does not answer");
        case OutgoingCalls::Outcome::Stopped:
            throw RemoteException("Remote call to " + callee + ": the bridge is stopped");
        case OutgoingCalls::Outcome::Answered:
            break;
        }
        return ReadAnswer(proxy, callee, reply.get());
    } catch (const RemoteException&) {
        calls->CountFailed();
        throw;
    }
}

lorvat::CMessage* RemoteBridge::ReadAnswer(RemoteProxy& proxy, const std::string& callee, natsMsg* reply)
{
    Envelope answer;
    if (!DecodeEnvelope(reply, answer) || answer.kind != Envelope::Kind::Answer)
        throw RemoteException("Remote call to " + callee + ": the answer does not decode");
    if (answer.senderNode != proxy.GetNode())
        throw RemoteException("Remote call to " + callee + ": the answer came from another node");
    if (!answer.target.empty())
        throw RemoteException("Remote call to " + callee + " failed on node " + proxy.GetNode() + ": " +
                              WireText::Shown(answer.target));
    if (answer.className.empty())
        return nullptr;
    DropReason reason;
    lorvat::CMessage* result = MessageTranscoder::Decode(answer, reason);
    if (!result)
        throw RemoteException("Remote call to " + callee + ": its reply of class " +
                              WireText::Shown(answer.className) + " cannot be read here: " + DropReasonText(reason));
    result->SetSender(&proxy);
    return result;
}

// -- the bridge's own queue: local shouts to carry out, and its thread's mark ------

lorvat::CMessage* RemoteBridge::MessageReceiver(lorvat::CMessage* message)
{
    if (dynamic_cast<BridgeThreadMark*>(message)) {
        t_OnBridgeThread = true;
        return nullptr;
    }
    if (dynamic_cast<lorvat::EventMessage*>(message))
        return CComponent::MessageReceiver(message);
    // A shout that came from another node is heard here too; it goes no further.
    bool fromAnotherNode = false;
    message->GetSenderLink().Visit(
        [&fromAnotherNode](lorvat::CComponent& sender) { fromAnotherNode = dynamic_cast<RemoteProxy*>(&sender); });
    if (!fromAnotherNode)
        PublishShout(*message);
    return nullptr;
}

void RemoteBridge::PublishShout(lorvat::CMessage& message)
{
    ShoutCounting counting;
    {
        std::lock_guard lock(m_Lock);
        if (!m_Shoutable.count(message.GetName()))
            return;
    }
    Envelope envelope;
    envelope.kind = Envelope::Kind::Shout;
    // Whoever hears a shout may answer its sender.
    if (FillEnvelope(message, envelope, kAnyNode))
        PublishNumbered(kShoutRoot + m_Node + "." + envelope.className, envelope, "");
}

// -- what arrives --------------------------------------------------------------------

template <void (RemoteBridge::*Handle)(natsMsg*)>
void RemoteBridge::Deliver(natsConnection*, natsSubscription*, natsMsg* message, void* closure)
{
    // The handler owns the message it is given, so it is destroyed on return even when the bridge
    // is already closed and the handler is skipped.
    NatsMessage owner(message);
    auto* bridge = static_cast<RemoteBridge*>(closure);
    // Held until the handler returns, so Stop cannot close the connection in the middle of one.
    // Handlers and the functions they call, such as SendAnswer, rely on this and do not take the
    // gate for their own publishing.
    std::shared_lock gate(bridge->m_Gate);
    if (bridge->m_Open)
        (bridge->*Handle)(message);
}

void RemoteBridge::OnDisconnected(natsConnection*, void* closure)
{
    auto* bridge = static_cast<RemoteBridge*>(closure);
    std::shared_lock gate(bridge->m_Gate);
    if (!bridge->m_Open)
        return; // the bridge's own closing
    {
        std::lock_guard lock(bridge->m_Lock);
        ++bridge->m_Stats.disconnects;
    }
    bridge->Report("Remote: node " + bridge->m_Node + " lost its connection to the message server");
}

void RemoteBridge::OnReconnected(natsConnection* connection, void* closure)
{
    auto* bridge = static_cast<RemoteBridge*>(closure);
    std::shared_lock gate(bridge->m_Gate);
    if (!bridge->m_Open)
        return;
    {
        std::lock_guard lock(bridge->m_Lock);
        ++bridge->m_Stats.reconnects;
    }
    char url[256] = {};
    natsConnection_GetConnectedUrl(connection, url, sizeof url);
    bridge->Report("Remote: node " + bridge->m_Node + " reconnected to " + RemoteSettings::RedactUrl(url));
    // The others may have taken this node for gone meanwhile, and it may
    // have missed what changed: every node answers its hello.
    {
        std::lock_guard lock(bridge->m_Lock);
        bridge->m_Watch->RollCall(std::chrono::steady_clock::now());
    }
    bridge->Announce(true, false);
}

void RemoteBridge::OnError(natsConnection*, natsSubscription*, int status, void* closure)
{
    auto* bridge = static_cast<RemoteBridge*>(closure);
    std::shared_lock gate(bridge->m_Gate);
    if (!bridge->m_Open)
        return;
    if (status == NATS_SLOW_CONSUMER) {
        bridge->ReportOnce("slow", "Remote: node " + bridge->m_Node +
                                       " does not keep up: the client library drops what arrives (counted)");
        return;
    }
    const std::string said = std::string(natsStatus_GetText(static_cast<natsStatus>(status))) +
                             bridge->ServerErrorText();
    if (status == NATS_NOT_PERMITTED) {
        std::lock_guard lock(bridge->m_Lock);
        if (bridge->m_RefusedBy.empty())
            bridge->m_RefusedBy = said;
    }
    bridge->ReportOnce("error " + std::to_string(status), "Remote: node " + bridge->m_Node +
                                                               ": the message server says " + WireText::Shown(said));
}

// The client hands out its connection's error buffer, which its reader
// thread rewrites (under a lock of its own) when the server's next error
// comes: the read is bounded by the buffer's size, so a text torn by such a
// rewrite is cut, never overrun.
std::string RemoteBridge::ServerErrorText() const
{
    const char* text = nullptr;
    natsConnection_GetLastError(m_Connection, &text);
    if (!text || !*text)
        return "";
    return ": " + std::string(text, strnlen(text, kClientErrorTextSize));
}

bool RemoteBridge::IsInboxOf(const char* subject, const std::string& node) const
{
    return subject && TokenAfter(subject, kInboxRoot) == node;
}

void RemoteBridge::HandleNodeMessage(natsMsg* message)
{
    Envelope envelope;
    if (!DecodeEnvelope(message, envelope)) {
        CountDrop(DropReason::DecodeFailed, "(envelope)");
        return;
    }
    // Only the node named last in the subject may publish on it, where the
    // server keeps one user per node.
    if (envelope.senderNode != LastToken(natsMsg_GetSubject(message)) ||
        !RemoteSettings::IsValidNodeName(envelope.senderNode)) {
        CountDrop(DropReason::Forged, WireText::Shown(envelope.className));
        return;
    }
    if (!HasKeepableNames(envelope)) {
        CountDrop(DropReason::DecodeFailed, WireText::Shown(envelope.className));
        return;
    }
    if (envelope.kind == Envelope::Kind::Probe) {
        if (envelope.senderNode == m_Node && envelope.senderIncarnation != m_Incarnation &&
            IsInboxOf(natsMsg_GetReply(message), m_Node))
            HandleProbe(natsMsg_GetReply(message));
        return;
    }
    if (envelope.kind == Envelope::Kind::Directory) {
        HearDirectory(envelope);
        return;
    }
    if (envelope.kind == Envelope::Kind::Call) {
        const char* reply = natsMsg_GetReply(message);
        // An answer goes only to the caller's own inbox.
        if (!IsInboxOf(reply, envelope.senderNode)) {
            CountDrop(DropReason::Forged, envelope.className);
            return;
        }
        if (!FromKnownRun(envelope)) {
            Envelope answer;
            answer.kind = Envelope::Kind::Answer;
            answer.target = "node " + envelope.senderNode + " has not announced itself to node " + m_Node;
            SendAnswer(reply, answer);
            return;
        }
        Answer(envelope, reply);
        return;
    }
    if (envelope.kind == Envelope::Kind::Lost) {
        if (FromKnownRun(envelope) && envelope.targetIncarnation == m_Incarnation)
            HearOfLoss(envelope.senderNode, envelope.sequence);
        return;
    }
    if (envelope.kind == Envelope::Kind::Receipt) {
        if (FromKnownRun(envelope) && envelope.targetIncarnation == m_Incarnation)
            HearReceipt(envelope);
        return;
    }
    if (envelope.kind != Envelope::Kind::Dispatch && envelope.kind != Envelope::Kind::Mark) {
        CountDrop(DropReason::DecodeFailed, envelope.className);
        return;
    }
    if (!FromKnownRun(envelope)) {
        if (envelope.kind == Envelope::Kind::Dispatch)
            DropEarly(envelope);
        return;
    }
    if (envelope.targetIncarnation != 0 && envelope.targetIncarnation != m_Incarnation) {
        // One numbered for an earlier run of this node is counted by its
        // sender, with what that run never confirmed (or heard, when it said
        // goodbye); counted here too, it would be counted twice.
        if (envelope.kind == Envelope::Kind::Dispatch && envelope.sequence == 0)
            CountDrop(DropReason::EarlierRun, envelope.className);
        return;
    }
    if (Sequenced(envelope, "") && envelope.kind == Envelope::Kind::Dispatch)
        Deliver(envelope);
}

// The sender's side of back-pressure: told, about once a period, how many of
// its messages a receiver missed (it could not keep up, or they were lost on
// the way), and reported once per node.
void RemoteBridge::HearOfLoss(const std::string& node, uint64_t count)
{
    {
        std::lock_guard lock(m_Lock);
        m_Stats.lostThere += count;
    }
    ReportOnce("lost at " + node, "Remote: node " + node + " missed " + std::to_string(count) +
                                      " of the messages node " + m_Node +
                                      " sent it (reported once per node; counted in lostThere)");
}

void RemoteBridge::HandleProbe(const char* replySubject)
{
    Envelope answer;
    answer.kind = Envelope::Kind::Answer;
    SendAnswer(replySubject, answer);
    ReportOnce("twin", "Remote: another process tried to start as node " + m_Node + " and was refused");
}

bool RemoteBridge::FromKnownRun(const Envelope& envelope)
{
    std::lock_guard lock(m_Lock);
    auto found = m_Nodes.find(envelope.senderNode);
    // A node's first words may overtake its announcement: the client hands
    // each subscription's messages to a thread of its own. Its subject names
    // it, so it is taken at its word, and its announcement tells the rest.
    if (found == m_Nodes.end() && envelope.senderIncarnation != 0 && m_Nodes.size() < kMaxNodes) {
        found = m_Nodes.emplace(envelope.senderNode, NodeState()).first;
        found->second.incarnation = envelope.senderIncarnation;
    }
    if (found == m_Nodes.end() || found->second.incarnation != envelope.senderIncarnation)
        return false;
    // A run taken for gone that speaks again was only silent (the server was
    // away); its announcement files its proxies again. One that said goodbye
    // stays gone: what it sent before comes through other threads of the
    // client than its goodbye, and is delivered all the same.
    if (!found->second.left) {
        found->second.gone = false;
        Revive(found->second);
    }
    found->second.lastHeard = std::chrono::steady_clock::now();
    return true;
}

void RemoteBridge::DropEarly(const Envelope& envelope)
{
    if (envelope.sequence != 0) {
        std::lock_guard lock(m_Lock);
        auto found = m_Nodes.find(envelope.senderNode);
        if (found != m_Nodes.end()) {
            NodeState& state = found->second;
            if (state.earlyRun != envelope.senderIncarnation) {
                state.earlyRun = envelope.senderIncarnation;
                state.earlyLast = state.earlySeen = 0;
            }
            state.earlyLast = std::max(state.earlyLast, envelope.sequence);
            ++state.earlySeen;
        }
    }
    CountDrop(DropReason::UnknownNode, envelope.className);
}

bool RemoteBridge::Sequenced(const Envelope& envelope, const std::string& stream)
{
    if (envelope.sequence == 0)
        return true;
    uint64_t missing = 0;
    {
        std::lock_guard lock(m_Lock);
        auto found = m_Nodes.find(envelope.senderNode);
        if (found == m_Nodes.end())
            return false;
        const bool mark = envelope.kind == Envelope::Kind::Mark;
        // A shout stream is numbered for every hearer at once: one that
        // joins it late starts where it joined, not at its first number.
        if (!stream.empty() && !found->second.heardSequence.count(stream))
            found->second.heardSequence[stream] = envelope.sequence - (mark ? 0 : 1);
        uint64_t& last = found->second.heardSequence[stream];
        if (envelope.sequence > last) {
            missing = envelope.sequence - last - (mark ? 0 : 1);
            last = envelope.sequence;
            // Direct messages only: a shout's sender hears from every node.
            if (stream.empty())
                found->second.lostToTell += missing;
        } else if (!mark) {
            // Counted as lost when a later one came first; it arrived after all.
            auto counted = m_Stats.droppedBy.find(DropReasonText(DropReason::Lost));
            if (counted != m_Stats.droppedBy.end() && counted->second > 0) {
                --counted->second;
                --m_Stats.dropped;
            }
        }
    }
    if (missing > 0)
        CountDrop(DropReason::Lost, stream.empty() ? "(from node " + envelope.senderNode + ")" : stream, missing);
    return envelope.kind != Envelope::Kind::Mark;
}

lorvat::CComponent::HeldTarget RemoteBridge::ReachableTarget(const Envelope& envelope)
{
    {
        std::lock_guard lock(m_Lock);
        bool reachable = m_Exports.count(envelope.target) > 0;
        // A reply may come back to a local sender from the node it sent to;
        // a call reaches exports only.
        if (!reachable && envelope.kind == Envelope::Kind::Dispatch) {
            for (const std::string& node : {envelope.senderNode, std::string(kAnyNode)}) {
                auto senders = m_ReturnAddresses.find(node);
                reachable = reachable || (senders != m_ReturnAddresses.end() && senders->second.count(envelope.target));
            }
        }
        if (!reachable)
            return {};
    }
    try {
        return HoldTarget(envelope.target);
    } catch (const lorvat::CExcept&) {
        return {};
    }
}

lorvat::CMessage* RemoteBridge::Arrived(const Envelope& envelope, DropReason& reason)
{
    lorvat::CMessage* message = MessageTranscoder::Decode(envelope, reason);
    if (!message || envelope.senderComponent.empty())
        return message;
    lorvat::HoldPtr<RemoteProxy> sender = EnsureProxy(envelope.senderNode, envelope.senderComponent, false);
    if (!sender) {
        message->ReleaseObject();
        reason = DropReason::TooManySenders;
        return nullptr;
    }
    message->SetSender(sender.Get());
    return message;
}

void RemoteBridge::Deliver(const Envelope& envelope)
{
    const HeldTarget target = ReachableTarget(envelope);
    if (!target.component) {
        CountDrop(DropReason::UnknownTarget, WireText::Shown(envelope.target));
        return;
    }
    if (!HasRoom(*target.component, envelope))
        return;
    DropReason reason;
    lorvat::CMessage* message = Arrived(envelope, reason);
    if (!message) {
        CountDrop(reason, envelope.className);
        return;
    }
    lorvat::CMessageEngine::DispatchMessage(target.component, message);
    std::lock_guard lock(m_Lock);
    ++m_Stats.received;
}

// The client's threads never wait for a handler: what a slow target has not
// taken yet waits in its queue, which is bounded here.
bool RemoteBridge::HasRoom(lorvat::CComponent& target, const Envelope& envelope)
{
    if (target.QueuedMessageCount() < m_ReceiveQueueLimit)
        return true;
    CountDrop(DropReason::QueueFull, envelope.className);
    {
        std::lock_guard lock(m_Lock);
        auto found = m_Nodes.find(envelope.senderNode);
        if (found != m_Nodes.end())
            ++found->second.lostToTell;
    }
    ReportOnce("full " + envelope.target, "Remote: node " + m_Node + " does not keep up: component " +
                                              WireText::Shown(envelope.target) + " has " +
                                              std::to_string(m_ReceiveQueueLimit) +
                                              " messages waiting, and what other nodes send it is dropped (counted)");
    return false;
}

void RemoteBridge::Answer(const Envelope& envelope, const char* replySubject)
{
    Envelope answer;
    answer.kind = Envelope::Kind::Answer;
    const HeldTarget target = ReachableTarget(envelope);
    if (!target.component) {
        answer.target = "no component " + WireText::Shown(envelope.target) + " is exported there";
        SendAnswer(replySubject, answer);
        return;
    }
    // Turned away before it costs anything more.
    if (target.component->QueuedMessageCount() >= m_ReceiveQueueLimit) {
        answer.target = "component " + WireText::Shown(envelope.target) + " has " +
                        std::to_string(m_ReceiveQueueLimit) + " messages waiting";
        SendAnswer(replySubject, answer);
        return;
    }
    DropReason reason;
    auto message = lorvat::HoldPtr<lorvat::CMessage>::Adopt(Arrived(envelope, reason));
    if (!message) {
        answer.target = std::string("the message of class ") + envelope.className + " cannot be read there: " +
                        DropReasonText(reason);
        SendAnswer(replySubject, answer);
        return;
    }
    if (!m_Answers->Admit()) {
        answer.target = "node " + m_Node + " is stopping";
        SendAnswer(replySubject, answer);
        return;
    }
    // A call on the chain of a thread that waits here runs on that thread:
    // queued, it would wait for it.
    if (envelope.chain != 0) {
        auto nested = std::make_shared<std::pair<HeldTarget, lorvat::HoldPtr<lorvat::CMessage>>>(target,
                                                                                                 std::move(message));
        const bool handedOver = m_Calls->HandOver(
            envelope.chain, [desk = m_Answers, nested, reply = std::string(replySubject), chain = envelope.chain] {
                IncomingCall::RunHere(*desk, *nested->first.component, std::move(nested->second), reply, chain);
            });
        if (handedOver)
            return;
        message = std::move(nested->second);
    }
    lorvat::CMessageEngine::DispatchMessage(target.component, new IncomingCall(m_Answers, *target.component,
                                                                               std::move(message), replySubject,
                                                                               envelope.chain));
}

void RemoteBridge::SendAnswer(const char* replySubject, const Envelope& answerIn)
{
    Envelope answer = answerIn;
    answer.senderNode = m_Node;
    answer.senderIncarnation = m_Incarnation;
    const std::string data = answer.Encode();
    natsConnection_Publish(m_Connection, replySubject, data.data(), static_cast<int>(data.size()));
}

void RemoteBridge::HandleShout(natsMsg* message)
{
    ShoutCounting counting;
    Envelope envelope;
    if (!DecodeEnvelope(message, envelope) ||
        (envelope.kind != Envelope::Kind::Shout && envelope.kind != Envelope::Kind::Mark) ||
        !HasKeepableNames(envelope)) {
        CountDrop(DropReason::DecodeFailed, "(shout)");
        return;
    }
    const char* subject = natsMsg_GetSubject(message);
    if (envelope.senderNode != TokenAfter(subject, kShoutRoot) || LastToken(subject) != envelope.className) {
        CountDrop(DropReason::Forged, WireText::Shown(envelope.className));
        return;
    }
    if (!FromKnownRun(envelope)) {
        if (envelope.kind == Envelope::Kind::Shout)
            CountDrop(DropReason::UnknownNode, envelope.className);
        return;
    }
    if (!Sequenced(envelope, envelope.className))
        return;
    DropReason reason;
    lorvat::CMessage* shout = Arrived(envelope, reason);
    if (!shout) {
        CountDrop(reason, envelope.className);
        return;
    }
    lorvat::CMessageEngine* engine = GetMessageEngine();
    if (!engine) {
        shout->ReleaseObject();
        return;
    }
    engine->ShoutMessage(shout);
    std::lock_guard lock(m_Lock);
    ++m_Stats.received;
    ++m_Stats.shoutsReceived;
}

// -- nodes and proxies -------------------------------------------------------------

void RemoteBridge::Announce(bool hello, bool leaving, const std::map<std::string, uint64_t>& silent)
{
    Announcement announcement;
    announcement.node = m_Node;
    announcement.incarnation = m_Incarnation;
    announcement.hello = hello;
    announcement.leaving = leaving;
    for (const auto& [node, incarnation] : silent)
        announcement.silent.push_back({node, incarnation});
    if (!leaving) {
        DescribeSelf(announcement);
    } else {
        std::lock_guard lock(m_Lock);
        for (const auto& [node, state] : m_Nodes) {
            auto heard = state.heardSequence.find("");
            announcement.heard.push_back(
                {node, state.incarnation, heard == state.heardSequence.end() ? 0 : heard->second});
        }
    }
    const std::string data = announcement.Encode();
    const std::string subject = kAnnounceRoot + m_Node;
    natsConnection_Publish(m_Connection, subject.c_str(), data.data(), static_cast<int>(data.size()));
}

void RemoteBridge::HandleAnnouncement(natsMsg* message)
{
    Announcement announcement;
    std::string error;
    if (!Announcement::Decode(natsMsg_GetData(message), static_cast<size_t>(natsMsg_GetDataLength(message)),
                              announcement, error) ||
        !IsAcceptable(announcement)) {
        CountDrop(DropReason::DecodeFailed, "(announcement)");
        return;
    }
    // A node speaks only for itself, on its own subject.
    if (announcement.node != TokenAfter(natsMsg_GetSubject(message), kAnnounceRoot)) {
        CountDrop(DropReason::Forged, "(announcement)");
        return;
    }
    if (announcement.node == m_Node) {
        if (announcement.incarnation != m_Incarnation)
            ReportOnce("twin", "Remote: another process also runs as node " + m_Node +
                                   "; what is meant for node " + m_Node + " may reach either");
        return;
    }
    if (announcement.leaving) {
        uint64_t unheard = 0;
        bool ours = false;
        {
            // Nothing numbered for it is given back meanwhile.
            std::lock_guard order(m_PublishLock);
            std::lock_guard lock(m_Lock);
            auto found = m_Nodes.find(announcement.node);
            // Only the run that is known here can say goodbye for itself; one
            // taken for silent meanwhile tells what it heard after all.
            if (found != m_Nodes.end() && found->second.incarnation == announcement.incarnation &&
                !found->second.left) {
                ours = true;
                Revive(found->second);
                const uint64_t heard = HeardFrom(announcement, m_Node, m_Incarnation);
                if (found->second.sentSequence > heard)
                    unheard = found->second.sentSequence - heard;
                // Numbered no further: what follows is dropped as its node's.
                found->second.gone = true;
                found->second.left = true;
            } else if (found != m_Nodes.end()) {
                unheard = HearLateGoodbye(found->second, announcement);
            }
        }
        if (unheard > 0)
            CountDrop(DropReason::LeftFirst, ToNodeLabel(announcement.node), unheard);
        if (!ours)
            return;
        NodeGone(announcement.node, "left", true);
        WatchNext();
        return;
    }
    HearAnnouncement(announcement, false);
}

// answered: the announcement is an answer to this node's hello, which is
// not answered back.
void RemoteBridge::HearAnnouncement(const Announcement& announcement, bool answered)
{
    bool isNew, contradicted = false;
    std::vector<std::string> silent;
    {
        std::lock_guard lock(m_Lock);
        auto found = m_Nodes.find(announcement.node);
        isNew = found == m_Nodes.end() || found->second.gone || found->second.incarnation != announcement.incarnation;
        for (const Announcement::Run& run : announcement.silent) {
            if (run.node == m_Node) {
                contradicted = contradicted || run.incarnation == m_Incarnation;
                continue;
            }
            auto known = m_Nodes.find(run.node);
            if (known != m_Nodes.end() && known->second.incarnation == run.incarnation && !known->second.gone)
                silent.push_back(run.node);
        }
    }
    for (const std::string& node : silent)
        NodeGone(node, "silent");
    HearNode(announcement.node, announcement.incarnation, announcement.components);
    {
        std::lock_guard lock(m_Lock);
        auto heard = m_Nodes.find(announcement.node);
        if (heard != m_Nodes.end() && heard->second.incarnation == announcement.incarnation) {
            heard->second.durable.clear();
            for (const std::string& name : announcement.durable)
                if (heard->second.components.count(name))
                    heard->second.durable.insert(name);
        }
    }
    // A node that just came wants to know the others now, and one that was
    // not known here may not know this node either; a node taken for silent
    // that lives says so to all.
    if (!answered && (announcement.hello || isNew))
        AnswerHello(announcement.node);
    if (contradicted)
        Announce(false, false);
    WatchNext();
}

void RemoteBridge::AnswerHello(const std::string& node)
{
    Announcement announcement;
    announcement.node = m_Node;
    announcement.incarnation = m_Incarnation;
    DescribeSelf(announcement);
    Envelope answer;
    answer.kind = Envelope::Kind::Directory;
    answer.payload = announcement.Encode();
    PublishOwn(NodeSubject(node) + "." + m_Node, answer);
}

void RemoteBridge::DescribeSelf(Announcement& announcement)
{
    std::lock_guard lock(m_Lock);
    announcement.components.assign(m_Exports.begin(), m_Exports.end());
    announcement.durable.assign(m_DurableExports.begin(), m_DurableExports.end());
}

void RemoteBridge::PublishOwn(const std::string& subject, Envelope envelope)
{
    envelope.senderNode = m_Node;
    envelope.senderIncarnation = m_Incarnation;
    const std::string data = envelope.Encode();
    natsConnection_Publish(m_Connection, subject.c_str(), data.data(), static_cast<int>(data.size()));
}

void RemoteBridge::HearDirectory(const Envelope& envelope)
{
    Announcement announcement;
    std::string error;
    // Its envelope's subject has named its sender already.
    if (!Announcement::Decode(envelope.payload.data(), envelope.payload.size(), announcement, error) ||
        !IsAcceptable(announcement) || announcement.leaving || announcement.hello) {
        CountDrop(DropReason::DecodeFailed, "(announcement)");
        return;
    }
    if (announcement.node != envelope.senderNode || announcement.incarnation != envelope.senderIncarnation) {
        CountDrop(DropReason::Forged, "(announcement)");
        return;
    }
    HearAnnouncement(announcement, true);
}

void RemoteBridge::Heartbeat()
{
    Envelope beat;
    beat.kind = Envelope::Kind::Mark;
    PublishOwn(kAliveRoot + m_Node, beat);
}

void RemoteBridge::HandleHeartbeat(natsMsg* message)
{
    Envelope beat;
    if (!DecodeEnvelope(message, beat) || beat.kind != Envelope::Kind::Mark) {
        CountDrop(DropReason::DecodeFailed, "(heartbeat)");
        return;
    }
    if (beat.senderNode != LastToken(natsMsg_GetSubject(message))) {
        CountDrop(DropReason::Forged, "(heartbeat)");
        return;
    }
    FromKnownRun(beat);
}

// Called by the ticker and by callbacks, which the bridge's stop waits for
// before it disconnects.
void RemoteBridge::WatchNext()
{
    std::lock_guard watch(m_WatchLock);
    const auto now = std::chrono::steady_clock::now();
    // The client (before its 3.6) may still be handing a message to a
    // subscription it has just taken off its table, on its reader thread,
    // when the subscription is freed, and crashes: freed only once it has
    // been off the table a while.
    std::erase_if(m_Unwatched, [&](const auto& unwatched) {
        if (now - unwatched.second < kUnwatchedKept)
            return false;
        natsSubscription_Destroy(unwatched.first);
        return true;
    });
    std::string next;
    {
        std::lock_guard lock(m_Lock);
        std::vector<std::string> living;
        for (const auto& [node, state] : m_Nodes)
            if (!state.gone)
                living.push_back(node);
        next = m_Watch->NextOf(living);
        if (!m_Watch->Watch(next, now) && (next.empty() || m_WatchSubscription))
            return;
    }
    if (m_WatchSubscription) {
        natsSubscription_Unsubscribe(m_WatchSubscription);
        m_Unwatched.emplace_back(std::exchange(m_WatchSubscription, nullptr), now);
    }
    if (next.empty())
        return;
    const std::string subject = kAliveRoot + next;
    if (natsConnection_Subscribe(&m_WatchSubscription, m_Connection, subject.c_str(),
                                 &Deliver<&RemoteBridge::HandleHeartbeat>, this) != NATS_OK) {
        m_WatchSubscription = nullptr;
        ReportOnce("watch", "Remote: node " + m_Node + " cannot hear the heartbeat of node " + next +
                                " (are the server's permissions those of the guide?)");
    }
}

// At the end, drained like the others (see Disconnect).
void RemoteBridge::Unwatch()
{
    std::lock_guard watch(m_WatchLock);
    if (!m_WatchSubscription)
        return;
    natsSubscription_DrainTimeout(m_WatchSubscription, kDrainWaitMs);
    natsSubscription_WaitForDrainCompletion(m_WatchSubscription, kDrainWaitMs);
    natsSubscription_Destroy(m_WatchSubscription);
    m_WatchSubscription = nullptr;
}

void RemoteBridge::HearNode(const std::string& node, uint64_t incarnation, const std::vector<std::string>& components)
{
    std::vector<std::pair<RemoteProxy*, RemoteLeftMsg::Reason>> withdrawn;
    bool restarted = false, full = false, stale = false;
    uint64_t unconfirmed = 0, missedEarly = 0;
    {
        // A run's numbers are settled while none is being given back.
        std::lock_guard order(m_PublishLock);
        std::lock_guard lock(m_Lock);
        auto found = m_Nodes.find(node);
        if (found == m_Nodes.end() && m_Nodes.size() >= kMaxNodes) {
            // Room for a newcomer: forget the first node that has gone.
            for (auto it = m_Nodes.begin(); it != m_Nodes.end(); ++it)
                if (it->second.gone) {
                    for (auto proxy = m_Proxies.begin(); proxy != m_Proxies.end();)
                        if (proxy->second.proxy->GetNode() == it->first) {
                            withdrawn.emplace_back(proxy->second.proxy, RemoteLeftMsg::Reason::NodeGone);
                            proxy = m_Proxies.erase(proxy);
                        } else {
                            ++proxy;
                        }
                    m_Nodes.erase(it);
                    break;
                }
            full = m_Nodes.size() >= kMaxNodes;
        }
        auto known = m_Nodes.find(node);
        // A run that said goodbye does not come back.
        stale = known != m_Nodes.end() && known->second.left && known->second.incarnation == incarnation;
        if (!full && !stale) {
            NodeState& state = m_Nodes[node];
            if (state.incarnation != 0 && state.incarnation != incarnation) {
                // A new run under the same name: the old one's proxies are not
                // bound to it, and its numbering starts again.
                restarted = true;
                // One that said goodbye told what it heard (LeftFirst).
                NodeState::EndedRun ended;
                if (!state.left) {
                    unconfirmed = SettleGoneRun(node, state);
                    ended = {state.incarnation, state.sentSequence, state.settledConfirmed, state.settledUnconfirmed};
                }
                for (auto proxy = m_Proxies.begin(); proxy != m_Proxies.end();)
                    if (proxy->second.proxy->GetNode() == node) {
                        withdrawn.emplace_back(proxy->second.proxy, RemoteLeftMsg::Reason::NodeRestarted);
                        proxy = m_Proxies.erase(proxy);
                    } else {
                        ++proxy;
                    }
                const bool spokeEarly = state.earlyRun == incarnation;
                const uint64_t earlyLast = state.earlyLast, earlySeen = std::min(state.earlySeen, earlyLast);
                state = NodeState();
                state.ended = ended;
                // What it said before this announcement was counted (as from
                // an unknown node), and what is missing among it is lost.
                if (spokeEarly) {
                    state.heardSequence[""] = earlyLast;
                    missedEarly = earlyLast - earlySeen;
                }
            }
            state.incarnation = incarnation;
            state.gone = false;
            Revive(state);
            state.lastHeard = std::chrono::steady_clock::now();
            const std::set<std::string> now(components.begin(), components.end());
            for (const std::string& old : state.components)
                if (!now.count(old)) {
                    auto proxy = m_Proxies.find(RemoteProxy::FullName(old, node));
                    if (proxy != m_Proxies.end() && proxy->second.announced) {
                        withdrawn.emplace_back(proxy->second.proxy, RemoteLeftMsg::Reason::Withdrawn);
                        m_Proxies.erase(proxy);
                    }
                }
            state.components = now;
        }
        for (const auto& [proxy, reason] : withdrawn)
            m_Retired.push_back(proxy);
    }
    for (const auto& [proxy, reason] : withdrawn)
        Retire(proxy, reason);
    if (stale)
        return;
    if (full) {
        ReportOnce("nodes", "Remote: node " + m_Node + " already knows " + std::to_string(kMaxNodes) +
                                " nodes; node " + node + " and later ones are ignored");
        return;
    }
    if (restarted)
        Report("Remote: node " + node + " restarted");
    if (unconfirmed > 0)
        ReportDrop(DropReason::Unconfirmed, ToNodeLabel(node), unconfirmed);
    if (missedEarly > 0)
        CountDrop(DropReason::Lost, "(from node " + node + ")", missedEarly);
    for (const std::string& component : components)
        EnsureProxy(node, component, true);
}

void RemoteBridge::NodeGone(const std::string& node, const char* why, bool markedGone)
{
    std::vector<RemoteProxy*> retired;
    uint64_t unconfirmed = 0;
    {
        std::lock_guard order(m_PublishLock);
        std::lock_guard lock(m_Lock);
        auto found = m_Nodes.find(node);
        if (found == m_Nodes.end() || (found->second.gone && !markedGone))
            return;
        found->second.gone = true;
        // One that said goodbye told what it heard (LeftFirst).
        if (!found->second.left)
            unconfirmed = SettleGoneRun(node, found->second);
        for (auto& [name, entry] : m_Proxies)
            if (entry.proxy->GetNode() == node)
                retired.push_back(entry.proxy);
    }
    // Kept, unfiled: the same run may come back (after an outage of the
    // server), and its proxies with it.
    for (RemoteProxy* proxy : retired)
        Retire(proxy, RemoteLeftMsg::Reason::NodeGone);
    Report("Remote: node " + node + " is gone (" + why + ")");
    if (unconfirmed > 0)
        ReportDrop(DropReason::Unconfirmed, ToNodeLabel(node), unconfirmed);
}

lorvat::HoldPtr<RemoteProxy> RemoteBridge::EnsureProxy(const std::string& node, const std::string& component,
                                                       bool announced)
{
    const std::string name = RemoteProxy::FullName(component, node);
    lorvat::HoldPtr<RemoteProxy> proxy;
    bool madeHere = false;
    {
        std::lock_guard lock(m_Lock);
        auto found = m_Proxies.find(name);
        if (found != m_Proxies.end()) {
            ProxyEntry& entry = found->second;
            entry.lastUsed = std::chrono::steady_clock::now();
            if (announced && !entry.announced) {
                entry.announced = true;
                auto state = m_Nodes.find(node);
                if (state != m_Nodes.end())
                    --state->second.senderProxies;
            }
            proxy = lorvat::HoldPtr<RemoteProxy>(entry.proxy);
        } else if (!announced) {
            auto state = m_Nodes.find(node);
            if (state == m_Nodes.end() || state->second.senderProxies >= kMaxSenderProxiesPerNode)
                return {};
        }
    }
    if (!proxy) {
        // Made under its full name, and so filed from its making: a name set
        // once the proxy is in the table would change under the threads
        // that read it as a sender's (a shout from it, on another of the
        // client's threads).
        auto* made = dynamic_cast<RemoteProxy*>(CreateComponent("CRemoteProxy", name));
        if (!made)
            return {};
        made->SetAlive(true);
        made->Bind(this, node, component);
        made->AttachScheduler(m_ProxyScheduler.Get());
        proxy = lorvat::HoldPtr<RemoteProxy>(made);
        RemoteProxy* spare = nullptr;
        {
            std::lock_guard lock(m_Lock);
            auto [entry, added] = m_Proxies.emplace(name, ProxyEntry{made, announced, std::chrono::steady_clock::now()});
            auto state = m_Nodes.find(node);
            if (added && !announced && state != m_Nodes.end())
                ++state->second.senderProxies;
            if (!added) {
                // Another thread made the same proxy meanwhile: keep the first.
                // Nothing has been sent through this one; its release
                // unfiles it.
                spare = made;
                proxy = lorvat::HoldPtr<RemoteProxy>(entry->second.proxy);
            } else {
                madeHere = true;
            }
        }
        if (spare) {
            spare->Unbind();
            spare->ReleaseObject();
        }
    }
    // Filed only while alive, under its full name; a proxy whose node has
    // gone stays with the bridge, unfiled, and comes back if that run does.
    // What such a run sent before it went may still arrive, and names the
    // proxy as its sender without bringing it back.
    bool nodeGone = false;
    {
        std::lock_guard lock(m_Lock);
        auto state = m_Nodes.find(node);
        nodeGone = state == m_Nodes.end() || state->second.gone;
    }
    if (nodeGone) {
        // Its node went before it was made: nobody was there to be told.
        if (madeHere)
            Retire(proxy.Get(), std::nullopt);
        return proxy;
    }
    bool expected = false;
    if (proxy->m_Alive.compare_exchange_strong(expected, true))
        if (lorvat::CObjectRegistry* registry = GetObjectRegistry())
            registry->RegisterObject(proxy.Get());
    return proxy;
}

void RemoteBridge::Retire(RemoteProxy* proxy, std::optional<RemoteLeftMsg::Reason> tell)
{
    bool expected = true;
    if (!proxy->m_Alive.compare_exchange_strong(expected, false))
        return;
    if (lorvat::CObjectRegistry* registry = GetObjectRegistry())
        registry->UnregisterObject(proxy);
    if (!tell)
        return;
    proxy->m_LeftReason.store(static_cast<int>(*tell), std::memory_order_release);
    // The death watch: the proxy shouts its own departure, once, to whoever
    // listens to it, to its name or to the class.
    lorvat::CMessageEngine* engine = GetMessageEngine();
    auto* left = dynamic_cast<RemoteLeftMsg*>(CreateMessage("RemoteLeftMsg"));
    if (!engine || !left) {
        if (left)
            left->ReleaseObject();
        return;
    }
    left->Set(RemoteProxy::FullName(proxy->GetRemoteName(), proxy->GetNode()), proxy->GetNode(), *tell);
    left->SetSender(proxy);
    engine->ShoutMessage(left);
}

// Proxies that only stood for senders, and proxies of earlier runs, once
// nobody but the bridge holds them: a peer cannot grow the table for ever.
void RemoteBridge::ReleaseUnused()
{
    std::vector<RemoteProxy*> unused;
    {
        std::lock_guard lock(m_Lock);
        const auto idleSince = std::chrono::steady_clock::now() - kIdlePeriodsBeforeRelease * m_AnnounceInterval;
        for (auto it = m_Proxies.begin(); it != m_Proxies.end();) {
            const ProxyEntry& entry = it->second;
            if (!entry.announced && entry.lastUsed < idleSince && entry.proxy->GetHoldCount() == 1) {
                auto state = m_Nodes.find(entry.proxy->GetNode());
                if (state != m_Nodes.end())
                    --state->second.senderProxies;
                unused.push_back(entry.proxy);
                it = m_Proxies.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = m_Retired.begin(); it != m_Retired.end();)
            if ((*it)->GetHoldCount() == 1) {
                unused.push_back(*it);
                it = m_Retired.erase(it);
            } else {
                ++it;
            }
    }
    for (RemoteProxy* proxy : unused) {
        Retire(proxy);
        proxy->Unbind();
        proxy->ReleaseObject();
    }
}

void RemoteBridge::CountLibraryDrops()
{
    std::vector<natsSubscription*> subscriptions;
    {
        std::shared_lock gate(m_Gate);
        if (!m_Open)
            return;
        subscriptions = m_ShoutSubscriptions;
        subscriptions.push_back(m_NodeSubscription);
        subscriptions.push_back(m_AnnounceSubscription);
        for (natsSubscription* subscription : subscriptions) {
            int64_t dropped = 0;
            if (natsSubscription_GetDropped(subscription, &dropped) != NATS_OK)
                continue;
            std::lock_guard lock(m_Lock);
            int64_t& seen = m_LibraryDropped[subscription];
            if (dropped > seen) {
                m_Stats.libraryDropped += static_cast<uint64_t>(dropped - seen);
                seen = dropped;
            }
        }
    }
}

void RemoteBridge::TickerLoop()
{
    const auto tick = std::min(kReceiptPeriod, m_AnnounceInterval);
    auto nextPeriod = std::chrono::steady_clock::now() + m_AnnounceInterval;
    std::unique_lock lock(m_TickerLock);
    while (!m_TickerWake.wait_for(lock, tick, [this] { return m_TickerStop; })) {
        lock.unlock();
        SendReceipts();
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextPeriod) {
            nextPeriod = std::max(nextPeriod + m_AnnounceInterval, now);
            KeepWatch();
        }
        lock.lock();
    }
}

// Once an announcement period: liveness, marks, and what is no longer used.
void RemoteBridge::KeepWatch()
{
    Heartbeat();
    SendMarks(false);
    std::map<std::string, uint64_t> silent;
    {
        std::lock_guard tables(m_Lock);
        const auto now = std::chrono::steady_clock::now();
        for (const auto& [node, state] : m_Nodes)
            if (!state.gone && m_Watch->IsSilent(node, state.lastHeard, now))
                silent.emplace(node, state.incarnation);
    }
    for (const auto& [node, incarnation] : silent)
        NodeGone(node, "silent");
    // The others do not watch it: they hear it from here.
    if (!silent.empty())
        Announce(false, false, silent);
    WatchNext();
    ReleaseUnused();
    CountLibraryDrops();
}

// -- counting and reporting ------------------------------------------------------

void RemoteBridge::CountDrop(DropReason reason, const std::string& className, uint64_t count, bool unsent)
{
    const std::string shownClass = WireText::Shown(className);
    bool first = false;
    {
        // One step with the sent count, so that a copy of the stats always adds up.
        std::lock_guard lock(m_Lock);
        first = CountDropLocked(reason, shownClass, count, unsent, t_CountingShouts);
    }
    if (first)
        ReportDrop(reason, shownClass, count);
}

bool RemoteBridge::CountDropLocked(DropReason reason, const std::string& shownClass, uint64_t count, bool unsent,
                                   bool shout)
{
    if (unsent)
        m_Stats.sent += count;
    m_Stats.dropped += count;
    if (shout) {
        m_Stats.shoutsSent += unsent ? count : 0;
        m_Stats.shoutsDropped += count;
    }
    m_Stats.droppedBy[DropReasonText(reason)] += count;
    return m_Reported.size() < kMaxReportedDrops &&
           m_Reported.insert(std::string(DropReasonText(reason)) + '\n' + shownClass).second;
}

void RemoteBridge::ReportDrop(DropReason reason, const std::string& shownClass, uint64_t count)
{
    Report("Remote: dropped " + (count == 1 ? std::string("a message") : std::to_string(count) + " messages") +
           " of " + shownClass + ": " + DropReasonText(reason) + " (reported once per class; counted in the stats)");
}

// Sent and dropped at once: a message given to the bridge counts as sent
// whether or not it left, so that over all nodes the sent ones are the
// received ones and the dropped ones.
void RemoteBridge::CountUnsent(DropReason reason, const std::string& className)
{
    CountDrop(reason, className, 1, true);
}

void RemoteBridge::Report(const std::string& text)
{
    lorvat::CDebug::OutToDebugWindow(Scrub(text));
}

void RemoteBridge::ReportOnce(const std::string& key, const std::string& text)
{
    {
        std::lock_guard lock(m_Lock);
        if (!m_Reported.insert("once\n" + key).second)
            return;
    }
    Report(text);
}

// Each kind of loss once, with its count, when the bridge stops; nothing
// when nothing was lost.
void RemoteBridge::ReportTotals()
{
    const RemoteStats stats = Stats();
    if (stats.dropped == 0 && stats.callsFailed == 0 && stats.libraryDropped == 0 && stats.lostThere == 0 &&
        stats.confirmedByGone == 0)
        return;
    std::string text = "Remote: node " + m_Node + " sent " + std::to_string(stats.sent) + ", received " +
                       std::to_string(stats.received) + ", dropped " + std::to_string(stats.dropped);
    std::string reasons;
    for (const auto& [reason, count] : stats.droppedBy)
        if (count > 0)
            reasons += (reasons.empty() ? "" : ", ") + std::to_string(count) + " " + reason;
    if (!reasons.empty())
        text += " (" + reasons + ")";
    text += "; calls " + std::to_string(stats.calls) + " made, " + std::to_string(stats.callsFailed) + " failed, " +
            std::to_string(stats.callsServed) + " served";
    if (stats.lostThere > 0)
        text += "; other nodes missed " + std::to_string(stats.lostThere) + " of those sent";
    if (stats.confirmedByGone > 0)
        text += "; runs that went without a goodbye had confirmed " + std::to_string(stats.confirmedByGone);
    if (stats.libraryDropped > 0)
        text += "; the client library dropped " + std::to_string(stats.libraryDropped) + " for slowness";
    Report(text);
}

// Replaces each occurrence of the configured password and token by "***", so with the secret "abc"
// the text "x abc abc" becomes "x *** ***". Server URLs are handled separately by RedactUrl.
std::string RemoteBridge::Scrub(std::string text) const
{
    for (const std::string& secret : m_Secrets)
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
            text.replace(at, secret.size(), "***");
    return text;
}

std::string RemoteBridge::NodeSubject(const std::string& node) const
{
    return kNodeRoot + node;
}

RemoteStats RemoteBridge::Stats()
{
    std::lock_guard lock(m_Lock);
    RemoteStats stats = m_Stats;
    stats.proxies = m_Proxies.size() + m_Retired.size();
    if (m_Calls) {
        stats.calls = m_Calls->Made();
        stats.callsFailed = m_Calls->Failed();
    }
    if (m_Answers) {
        stats.callsServed = m_Answers->Served();
        stats.callsAbandoned = m_Answers->Abandoned();
    }
    return stats;
}

std::vector<std::string> RemoteBridge::Nodes()
{
    std::lock_guard lock(m_Lock);
    std::vector<std::string> nodes;
    for (const auto& [node, state] : m_Nodes)
        if (!state.gone)
            nodes.push_back(node);
    return nodes;
}

} // namespace norv::remote
