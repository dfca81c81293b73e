// SPDX-License-Identifier: MIT
#include "remote/RemoteBridge.h"

#include "remote/Announcement.h"
#include "remote/MessageCodec.h"
#include "remote/RemoteException.h"
#include "remote/RemoteProxy.h"
#include "remote/RemoteSettings.h"

#include "norv/diagnostics/Debug.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/ClassRegistry.h"
#include "norv/object/HoldPtr.h"
#include "norv/object/ObjectRegistry.h"
#include "norv/scheduling/BaseScheduler.h"

#include <nats/nats.h>

#include <memory>
#include <utility>

namespace norv::remote {
namespace {

constexpr const char* kSubjectRoot = "norv";
constexpr int kMissedAnnouncementsForGone = 3;
constexpr int kReconnectBufferBytes = 8 * 1024 * 1024;
constexpr int64_t kLibraryCloseWaitMs = 5000;

std::atomic<RemoteBridge*> s_Instance{nullptr};
thread_local bool t_OnBridgeThread = false;

// Queued to the bridge once, so that its thread knows itself.
class BridgeThreadMark : public lorvat::CMessage {
public:
    ~BridgeThreadMark() noexcept override = default;
};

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
        throw RemoteException("Remote: \"" + m_Node + "\" cannot name a node (letters, digits, '-' and '_' only)");
    m_NodeSubject = Subject(m_Node);
    m_CallTimeoutMs = RemoteSettings::CallTimeoutMs();
    m_AnnounceInterval = std::chrono::milliseconds(RemoteSettings::AnnounceIntervalMs());
    for (const std::string& name : RemoteSettings::Exports())
        m_Exports.insert(name);

    const std::vector<std::string> servers = RemoteSettings::Servers();
    if (servers.empty())
        throw RemoteException("Remote: no message server is set (NORV_NATS_URL)");
    for (const std::string& url : servers)
        m_ServerNames += (m_ServerNames.empty() ? "" : ", ") + RemoteSettings::RedactUrl(url);
    for (const std::string& secret : {RemoteSettings::Password(), RemoteSettings::Token()})
        if (!secret.empty())
            m_Secrets.push_back(secret);

    natsOptions* options = nullptr;
    natsStatus status = natsOptions_Create(&options);
    std::unique_ptr<natsOptions, void (*)(natsOptions*)> optionsOwner(options, natsOptions_Destroy);
    std::vector<const char*> urls;
    for (const std::string& url : servers)
        urls.push_back(url.c_str());
    const std::string clientName = "norv-" + m_Node;
    const std::string user = RemoteSettings::User(), password = RemoteSettings::Password();
    const std::string token = RemoteSettings::Token(), credentials = RemoteSettings::CredentialsFile();
    const std::string ca = RemoteSettings::TlsCaFile(), cert = RemoteSettings::TlsCertFile();
    const std::string key = RemoteSettings::TlsKeyFile();
    auto check = [&](natsStatus result, const char* what) {
        if (status == NATS_OK && result != NATS_OK)
            throw RemoteException(Scrub(std::string("Remote: ") + what + ": " + StatusText(result)));
    };
    check(status, "the client options cannot be made");
    check(natsOptions_SetServers(options, urls.data(), static_cast<int>(urls.size())), "bad server URL");
    check(natsOptions_SetName(options, clientName.c_str()), "bad node name");
    check(natsOptions_SetNoEcho(options, true), "client option");
    // One message at a time waits for its answer: no batching delay.
    check(natsOptions_SetSendAsap(options, true), "client option");
    check(natsOptions_SetMaxReconnect(options, -1), "client option");
    check(natsOptions_SetReconnectWait(options, 250), "client option");
    check(natsOptions_SetReconnectBufSize(options, kReconnectBufferBytes), "client option");
    check(natsOptions_SetTimeout(options, 2000), "client option");
    check(natsOptions_SetDisconnectedCB(options, OnDisconnected, this), "client option");
    check(natsOptions_SetReconnectedCB(options, OnReconnected, this), "client option");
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

    m_Open = true;
    status = natsConnection_Connect(&m_Connection, options);
    if (status != NATS_OK) {
        m_Open = false;
        m_Connection = nullptr;
        throw RemoteException(Scrub("Remote: node " + m_Node + " cannot connect to " + m_ServerNames + ": " +
                                    StatusText(status)));
    }
    m_MaxPayload = natsConnection_GetMaxPayload(m_Connection);
    Subscribe(m_NodeSubject, &m_NodeSubscription);
    Subscribe(std::string(kSubjectRoot) + ".announce.*", &m_AnnounceSubscription);
    for (const std::string& className : RemoteSettings::Shoutable())
        MarkShoutable(className);
    natsConnection_Flush(m_Connection);
    Announce(true, false);
    m_Ticker = std::thread([this] { TickerLoop(); });
    Report("Remote: node " + m_Node + " connected to " + m_ServerNames);
}

void RemoteBridge::Subscribe(const std::string& subject, natsSubscription** subscription)
{
    natsMsgHandler handler = &Deliver<&RemoteBridge::HandleAnnouncement>;
    if (subject == m_NodeSubject)
        handler = &Deliver<&RemoteBridge::HandleNodeMessage>;
    const natsStatus status = natsConnection_Subscribe(subscription, m_Connection, subject.c_str(), handler, this);
    if (status != NATS_OK)
        throw RemoteException(Scrub("Remote: cannot subscribe to " + subject + ": " + StatusText(status)));
}

void RemoteBridge::SubscribeShout(const std::string& className)
{
    natsSubscription* subscription = nullptr;
    const std::string subject = std::string(kSubjectRoot) + ".shout." + className;
    if (natsConnection_Subscribe(&subscription, m_Connection, subject.c_str(), &Deliver<&RemoteBridge::HandleShout>, this) == NATS_OK)
        m_ShoutSubscriptions.push_back(subscription);
    else
        Report("Remote: cannot hear shouts of " + className + " from other nodes");
}

void RemoteBridge::Export(const std::string& componentName)
{
    {
        std::lock_guard lock(m_Lock);
        if (!m_Exports.insert(componentName).second)
            return;
    }
    Announce(false, false);
}

void RemoteBridge::MarkShoutable(const std::string& className)
{
    if (className.find_first_of(" .*>\t") != std::string::npos || className.empty()) {
        Report("Remote: shouts of \"" + className + "\" cannot cross: not a usable class name");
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
        if (wasOpen) {
            Announce(false, true);
            natsConnection_FlushTimeout(m_Connection, 1000);
        }
        {
            std::unique_lock gate(m_Gate);
            m_Open = false;
        }
        Disconnect();
    }
    std::map<std::string, RemoteProxy*> proxies;
    {
        std::lock_guard lock(m_Lock);
        proxies.swap(m_Proxies);
        m_Nodes.clear();
    }
    // A message pending anywhere that names a proxy as its sender names it
    // through its link, which goes empty with it: the bridge's hold can go.
    for (auto& [name, proxy] : proxies) {
        Retire(proxy);
        proxy->Unbind();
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
    for (natsSubscription* subscription : m_ShoutSubscriptions)
        natsSubscription_Unsubscribe(subscription);
    for (natsSubscription* subscription : {m_NodeSubscription, m_AnnounceSubscription})
        if (subscription)
            natsSubscription_Unsubscribe(subscription);
    natsConnection_Close(m_Connection);
    for (natsSubscription* subscription : m_ShoutSubscriptions)
        natsSubscription_Destroy(subscription);
    m_ShoutSubscriptions.clear();
    for (natsSubscription** subscription : {&m_NodeSubscription, &m_AnnounceSubscription}) {
        natsSubscription_Destroy(*subscription);
        *subscription = nullptr;
    }
    natsConnection_Destroy(m_Connection);
    m_Connection = nullptr;
    // The client's threads may still be on their way out of a callback; the
    // bridge must outlive them.
    nats_CloseAndWait(kLibraryCloseWaitMs);
}

// -- what proxies do --------------------------------------------------------------

bool RemoteBridge::FillEnvelope(lorvat::CMessage& message, Envelope& envelope)
{
    envelope.senderNode = m_Node;
    envelope.replySubject = m_NodeSubject;
    if (lorvat::CComponent* sender = message.GetSender()) {
        envelope.senderComponent = sender->GetName();
        if (!dynamic_cast<RemoteProxy*>(sender)) {
            std::lock_guard lock(m_Lock);
            m_ReturnAddresses.insert(envelope.senderComponent);
        }
    }
    const DropReason reason = MessageTranscoder::EncodeInto(message, envelope);
    if (reason != DropReason::None) {
        CountDrop(reason, envelope.className);
        return false;
    }
    return true;
}

void RemoteBridge::Forward(RemoteProxy& proxy, lorvat::CMessage& message)
{
    Envelope envelope;
    envelope.kind = Envelope::Kind::Dispatch;
    envelope.target = proxy.GetRemoteName();
    if (!proxy.IsAlive()) {
        CountDrop(DropReason::NodeGone, MessageCodecs::ClassNameOf(message));
        return;
    }
    if (FillEnvelope(message, envelope))
        Publish(Subject(proxy.GetNode()), envelope);
}

void RemoteBridge::Publish(const std::string& subject, const Envelope& envelope)
{
    const std::string data = envelope.Encode();
    if (static_cast<int64_t>(data.size()) > m_MaxPayload) {
        CountDrop(DropReason::Oversize, envelope.className);
        return;
    }
    std::shared_lock gate(m_Gate);
    if (!m_Open ||
        natsConnection_Publish(m_Connection, subject.c_str(), data.data(), static_cast<int>(data.size())) != NATS_OK) {
        gate.unlock();
        CountDrop(DropReason::SendFailed, envelope.className);
        return;
    }
    std::lock_guard lock(m_Lock);
    ++m_Stats.sent;
}

lorvat::CMessage* RemoteBridge::Call(RemoteProxy& proxy, lorvat::CMessage& message)
{
    // Not GetName(): a proxy's object name is written while it is being filed.
    const std::string callee = RemoteProxy::FullName(proxy.GetRemoteName(), proxy.GetNode());
    if (!proxy.IsAlive())
        throw RemoteException("Remote call to " + callee + ": node " + proxy.GetNode() + " is gone");
    Envelope envelope;
    envelope.kind = Envelope::Kind::Call;
    envelope.target = proxy.GetRemoteName();
    if (!FillEnvelope(message, envelope))
        throw RemoteException("Remote call to " + callee + ": no codec is registered for the class " +
                              envelope.className);
    const std::string data = envelope.Encode();
    if (static_cast<int64_t>(data.size()) > m_MaxPayload)
        throw RemoteException("Remote call to " + callee + ": the message is larger than the server accepts");
    natsMsg* replyRaw = nullptr;
    natsStatus status;
    {
        std::shared_lock gate(m_Gate);
        if (!m_Open)
            throw RemoteException("Remote call to " + callee + ": the bridge is stopped");
        const std::string subject = Subject(proxy.GetNode());
        status = natsConnection_Request(&replyRaw, m_Connection, subject.c_str(), data.data(),
                                        static_cast<int>(data.size()), m_CallTimeoutMs);
    }
    NatsMessage reply(replyRaw);
    {
        std::lock_guard lock(m_Lock);
        ++m_Stats.sent;
    }
    if (status == NATS_TIMEOUT)
        throw RemoteException("Remote call to " + callee + " timed out after " + std::to_string(m_CallTimeoutMs) +
                              " ms");
    if (status == NATS_NO_RESPONDERS)
        throw RemoteException("Remote call to " + callee + ": node " + proxy.GetNode() + " does not answer");
    if (status != NATS_OK)
        throw RemoteException(Scrub("Remote call to " + callee + " failed: " + StatusText(status)));
    Envelope answer;
    std::string error;
    if (!Envelope::Decode(natsMsg_GetData(reply.get()), static_cast<size_t>(natsMsg_GetDataLength(reply.get())),
                          answer, error) ||
        answer.kind != Envelope::Kind::Answer)
        throw RemoteException("Remote call to " + callee + ": the answer does not decode");
    if (!answer.target.empty())
        throw RemoteException("Remote call to " + callee + " failed on node " + proxy.GetNode() + ": " +
                              answer.target);
    if (answer.className.empty())
        return nullptr;
    DropReason reason;
    lorvat::CMessage* result = MessageTranscoder::Decode(answer, reason);
    if (!result)
        throw RemoteException("Remote call to " + callee + ": its reply of class " + answer.className +
                              " cannot be read here: " + DropReasonText(reason));
    result->SetSender(&proxy);
    std::lock_guard lock(m_Lock);
    ++m_Stats.received;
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
    if (!dynamic_cast<RemoteProxy*>(message->GetSender()))
        PublishShout(*message);
    return nullptr;
}

void RemoteBridge::PublishShout(lorvat::CMessage& message)
{
    {
        std::lock_guard lock(m_Lock);
        if (!m_Shoutable.count(message.GetName()))
            return;
    }
    Envelope envelope;
    envelope.kind = Envelope::Kind::Shout;
    if (FillEnvelope(message, envelope))
        Publish(std::string(kSubjectRoot) + ".shout." + message.GetName(), envelope);
}

// -- what arrives --------------------------------------------------------------------

template <void (RemoteBridge::*Handle)(natsMsg*)>
void RemoteBridge::Deliver(natsConnection*, natsSubscription*, natsMsg* message, void* closure)
{
    NatsMessage owner(message);
    auto* bridge = static_cast<RemoteBridge*>(closure);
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
    {
        std::lock_guard lock(bridge->m_Lock);
        ++bridge->m_Stats.reconnects;
    }
    char url[256] = {};
    natsConnection_GetConnectedUrl(connection, url, sizeof url);
    bridge->Report("Remote: node " + bridge->m_Node + " reconnected to " + RemoteSettings::RedactUrl(url));
}

void RemoteBridge::HandleNodeMessage(natsMsg* message)
{
    Envelope envelope;
    std::string error;
    if (!Envelope::Decode(natsMsg_GetData(message), static_cast<size_t>(natsMsg_GetDataLength(message)), envelope,
                          error)) {
        CountDrop(DropReason::DecodeFailed, "(envelope)");
        return;
    }
    if (!RemoteSettings::IsValidNodeName(envelope.senderNode)) {
        CountDrop(DropReason::DecodeFailed, envelope.className);
        return;
    }
    if (envelope.senderNode != m_Node)
        HearNode(envelope.senderNode, nullptr);
    if (envelope.kind == Envelope::Kind::Dispatch)
        Deliver(envelope);
    else if (envelope.kind == Envelope::Kind::Call && natsMsg_GetReply(message))
        Answer(envelope, natsMsg_GetReply(message));
    else
        CountDrop(DropReason::DecodeFailed, envelope.className);
}

lorvat::CComponent* RemoteBridge::ReachableTarget(const std::string& name)
{
    {
        std::lock_guard lock(m_Lock);
        if (!m_Exports.count(name) && !m_ReturnAddresses.count(name) && !m_Proxies.count(name))
            return nullptr;
    }
    try {
        return FindComponent(name);
    } catch (const lorvat::CExcept&) {
        return nullptr;
    }
}

lorvat::CMessage* RemoteBridge::Arrived(const Envelope& envelope, DropReason& reason)
{
    lorvat::CMessage* message = MessageTranscoder::Decode(envelope, reason);
    if (message && !envelope.senderComponent.empty())
        message->SetSender(EnsureProxy(envelope.senderNode, envelope.senderComponent));
    return message;
}

void RemoteBridge::Deliver(const Envelope& envelope)
{
    lorvat::CComponent* target = ReachableTarget(envelope.target);
    if (!target) {
        CountDrop(DropReason::UnknownTarget, envelope.target);
        return;
    }
    DropReason reason;
    lorvat::CMessage* message = Arrived(envelope, reason);
    if (!message) {
        CountDrop(reason, envelope.className);
        return;
    }
    lorvat::CMessageEngine::DispatchMessage(target, message);
    std::lock_guard lock(m_Lock);
    ++m_Stats.received;
}

void RemoteBridge::Answer(const Envelope& envelope, const char* replySubject)
{
    Envelope answer;
    answer.kind = Envelope::Kind::Answer;
    answer.senderNode = m_Node;
    lorvat::CComponent* target = ReachableTarget(envelope.target);
    if (!target) {
        answer.target = "no component " + envelope.target + " is exported there";
        SendAnswer(replySubject, answer);
        return;
    }
    DropReason reason;
    lorvat::CMessage* message = Arrived(envelope, reason);
    if (!message) {
        CountDrop(reason, envelope.className);
        answer.target = std::string("the message of class ") + envelope.className + " cannot be read there: " +
                        DropReasonText(reason);
        SendAnswer(replySubject, answer);
        return;
    }
    {
        std::lock_guard lock(m_Lock);
        ++m_Stats.received;
    }
    lorvat::CMessage* reply = nullptr;
    try {
        reply = lorvat::CMessageEngine::CallMessage(target, message);
    } catch (lorvat::CExcept& e) {
        answer.target = "the call raised " + e.ErrorMessage();
        SendAnswer(replySubject, answer);
        return;
    }
    if (reply) {
        auto replyHold = lorvat::HoldPtr<lorvat::CMessage>::Adopt(reply);
        if (MessageTranscoder::EncodeInto(*reply, answer) != DropReason::None) {
            answer.target = "its reply of class " + answer.className + " has no codec";
            answer.className.clear();
        }
    }
    SendAnswer(replySubject, answer);
}

void RemoteBridge::SendAnswer(const char* replySubject, const Envelope& answer)
{
    const std::string data = answer.Encode();
    if (natsConnection_Publish(m_Connection, replySubject, data.data(), static_cast<int>(data.size())) != NATS_OK) {
        CountDrop(DropReason::SendFailed, answer.className);
        return;
    }
    std::lock_guard lock(m_Lock);
    ++m_Stats.sent;
}

void RemoteBridge::HandleShout(natsMsg* message)
{
    Envelope envelope;
    std::string error;
    if (!Envelope::Decode(natsMsg_GetData(message), static_cast<size_t>(natsMsg_GetDataLength(message)), envelope,
                          error) ||
        envelope.kind != Envelope::Kind::Shout || !RemoteSettings::IsValidNodeName(envelope.senderNode)) {
        CountDrop(DropReason::DecodeFailed, "(shout)");
        return;
    }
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
}

// -- nodes and proxies -------------------------------------------------------------

void RemoteBridge::Announce(bool hello, bool leaving)
{
    Announcement announcement;
    announcement.node = m_Node;
    announcement.hello = hello;
    announcement.leaving = leaving;
    {
        std::lock_guard lock(m_Lock);
        if (!leaving)
            announcement.components.assign(m_Exports.begin(), m_Exports.end());
    }
    const std::string data = announcement.Encode();
    const std::string subject = std::string(kSubjectRoot) + ".announce." + m_Node;
    natsConnection_Publish(m_Connection, subject.c_str(), data.data(), static_cast<int>(data.size()));
}

void RemoteBridge::HandleAnnouncement(natsMsg* message)
{
    Announcement announcement;
    std::string error;
    if (!Announcement::Decode(natsMsg_GetData(message), static_cast<size_t>(natsMsg_GetDataLength(message)),
                              announcement, error) ||
        !RemoteSettings::IsValidNodeName(announcement.node)) {
        CountDrop(DropReason::DecodeFailed, "(announcement)");
        return;
    }
    if (announcement.node == m_Node)
        return;
    if (announcement.leaving) {
        NodeGone(announcement.node);
        return;
    }
    bool isNew;
    {
        std::lock_guard lock(m_Lock);
        isNew = !m_Nodes.count(announcement.node);
    }
    HearNode(announcement.node, &announcement.components);
    // A node that just came wants to know the others now, not a period later.
    if (announcement.hello || isNew)
        Announce(false, false);
}

void RemoteBridge::HearNode(const std::string& node, const std::vector<std::string>* components)
{
    std::vector<RemoteProxy*> retired;
    {
        std::lock_guard lock(m_Lock);
        NodeState& state = m_Nodes[node];
        state.lastHeard = std::chrono::steady_clock::now();
        if (!components)
            return;
        const std::set<std::string> now(components->begin(), components->end());
        for (const std::string& old : state.components)
            if (!now.count(old)) {
                auto found = m_Proxies.find(RemoteProxy::FullName(old, node));
                if (found != m_Proxies.end())
                    retired.push_back(found->second);
            }
        state.components = now;
    }
    for (RemoteProxy* proxy : retired)
        Retire(proxy);
    for (const std::string& component : *components)
        EnsureProxy(node, component);
}

void RemoteBridge::NodeGone(const std::string& node)
{
    std::vector<RemoteProxy*> retired;
    {
        std::lock_guard lock(m_Lock);
        if (!m_Nodes.erase(node))
            return;
        for (auto& [name, proxy] : m_Proxies)
            if (proxy->GetNode() == node)
                retired.push_back(proxy);
    }
    for (RemoteProxy* proxy : retired)
        Retire(proxy);
    Report("Remote: node " + node + " is gone");
}

RemoteProxy* RemoteBridge::EnsureProxy(const std::string& node, const std::string& component)
{
    const std::string name = RemoteProxy::FullName(component, node);
    RemoteProxy* proxy = nullptr;
    {
        std::lock_guard lock(m_Lock);
        auto found = m_Proxies.find(name);
        if (found != m_Proxies.end())
            proxy = found->second;
    }
    if (!proxy) {
        proxy = dynamic_cast<RemoteProxy*>(CreateComponent("CRemoteProxy"));
        if (!proxy)
            return nullptr;
        proxy->Bind(this, node, component);
        std::lock_guard lock(m_Lock);
        auto [entry, added] = m_Proxies.emplace(name, proxy);
        if (!added) {
            // Another thread made the same proxy meanwhile: keep the first.
            // This one has been seen by nobody yet.
            RemoteProxy* spare = std::exchange(proxy, entry->second);
            spare->Unbind();
            spare->ReleaseObject();
        }
    }
    // Filed only while alive, under its full name; a proxy whose node has
    // gone stays with the bridge, unfiled, and comes back if the node does.
    bool expected = false;
    if (proxy->m_Alive.compare_exchange_strong(expected, true)) {
        if (proxy->GetName() != name)
            proxy->SetName(name.c_str());
        else if (lorvat::CObjectRegistry* registry = GetObjectRegistry())
            registry->RegisterObject(proxy);
    }
    return proxy;
}

void RemoteBridge::Retire(RemoteProxy* proxy)
{
    bool expected = true;
    if (!proxy->m_Alive.compare_exchange_strong(expected, false))
        return;
    if (lorvat::CObjectRegistry* registry = GetObjectRegistry())
        registry->UnregisterObject(proxy);
}

void RemoteBridge::TickerLoop()
{
    std::unique_lock lock(m_TickerLock);
    while (!m_TickerWake.wait_for(lock, m_AnnounceInterval, [this] { return m_TickerStop; })) {
        lock.unlock();
        Announce(false, false);
        std::vector<std::string> silent;
        {
            std::lock_guard tables(m_Lock);
            const auto limit = std::chrono::steady_clock::now() - kMissedAnnouncementsForGone * m_AnnounceInterval;
            for (const auto& [node, state] : m_Nodes)
                if (state.lastHeard < limit)
                    silent.push_back(node);
        }
        for (const std::string& node : silent)
            NodeGone(node);
        lock.lock();
    }
}

// -- counting and reporting ------------------------------------------------------

void RemoteBridge::CountDrop(DropReason reason, const std::string& className)
{
    bool first;
    {
        std::lock_guard lock(m_Lock);
        ++m_Stats.dropped;
        ++m_Stats.droppedBy[DropReasonText(reason)];
        first = m_Reported.insert(std::string(DropReasonText(reason)) + '\n' + className).second;
    }
    if (first)
        Report("Remote: dropped a message of " + className + ": " + DropReasonText(reason) +
               " (reported once per class)");
}

void RemoteBridge::Report(const std::string& text)
{
    lorvat::CDebug::OutToDebugWindow(Scrub(text));
}

std::string RemoteBridge::Scrub(std::string text) const
{
    for (const std::string& secret : m_Secrets)
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
            text.replace(at, secret.size(), "***");
    return text;
}

std::string RemoteBridge::Subject(const std::string& node) const
{
    return std::string(kSubjectRoot) + ".node." + node;
}

RemoteStats RemoteBridge::Stats()
{
    std::lock_guard lock(m_Lock);
    return m_Stats;
}

std::vector<std::string> RemoteBridge::Nodes()
{
    std::lock_guard lock(m_Lock);
    std::vector<std::string> nodes;
    for (const auto& [node, state] : m_Nodes)
        nodes.push_back(node);
    return nodes;
}

} // namespace norv::remote
