// SPDX-License-Identifier: MIT
#include "RemoteFixture.h"

#include "remote/RemoteSettings.h"

#include "norv/errors/Exceptions.h"
#include "norv/messaging/StandardMessages.h"

#include <nats/nats.h>

#include <algorithm>
#include <regex>

#include "remote/Announcement.h"

namespace norv::remote::test {

using namespace std::chrono_literals;

// Gives the remote tests their surroundings: routed servers, a capture of the debug output, plain
// clients that speak the wire format, and a bridge and child nodes set up around each test. SetUp
// starts a server and the probe; a test then calls StartBridge before StartChild, because
// StartChild waits for proxies to be filed in this process. BareNode encodes its envelopes and
// announcements itself and sends them through PublishBytes. TearDown empties the probe's queue
// before it stops the bridge. The settings are shared by the whole process, so they are reset at
// both ends.
lorvat::CComponent* Lookup(const std::string& name)
{
    try {
        return lorvat::CComponent::FindComponent(name);
    } catch (const lorvat::CExcept&) {
        return nullptr;
    }
}

// Every route port is chosen before the first server starts, because each server is given the
// whole list, its own address included. With count 3 that is three URLs joined by commas.
std::vector<std::unique_ptr<NatsServer>> RoutedServers(int count, std::string& clients,
                                                       const std::function<std::vector<std::string>(int)>& extraFor)
{
    std::vector<int> routes;
    std::string routeList;
    for (int i = 0; i < count; ++i) {
        routes.push_back(FreePort());
        routeList += (routeList.empty() ? "" : ",") + std::string("nats://127.0.0.1:") + std::to_string(routes.back());
    }
    std::vector<std::unique_ptr<NatsServer>> servers;
    clients.clear();
    for (int i = 0; i < count; ++i) {
        std::vector<std::string> arguments = extraFor ? extraFor(i) : std::vector<std::string>{};
        for (const std::string& word : {std::string("--cluster_name"), std::string("norv"), std::string("--cluster"),
                                        "nats://127.0.0.1:" + std::to_string(routes[static_cast<size_t>(i)]),
                                        std::string("--routes"), routeList})
            arguments.push_back(word);
        servers.push_back(std::make_unique<NatsServer>(std::move(arguments)));
        // A server that fails is taken out before its URL would be added, so clients names exactly
        // the servers returned.
        if (!servers.back()->Start()) {
            servers.pop_back();
            break;
        }
        clients += (clients.empty() ? "" : ",") + servers.back()->Url();
    }
    return servers;
}

Totals TotalsOf(const std::string& errors)
{
    // The pattern begins with a newline, so the totals are found only when other output comes
    // before them.
    static const std::regex line(
        R"(\nnode \w+: sent (\d+), received (\d+), dropped (\d+); shouts (\d+), (\d+), (\d+))");
    std::smatch match;
    Totals totals;
    if (std::regex_search(errors, match, line)) {
        totals.sent = std::stoull(match[1]);
        totals.received = std::stoull(match[2]);
        totals.dropped = std::stoull(match[3]);
        totals.shoutsSent = std::stoull(match[4]);
        totals.shoutsReceived = std::stoull(match[5]);
        totals.shoutsDropped = std::stoull(match[6]);
        // Tells a node whose counts are all zero from one that wrote no such line.
        totals.found = true;
    }
    return totals;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // The search goes on one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

DebugCapture::DebugCapture()
{
    // The handler captures nothing and reaches its object through s_Current, so this is set before
    // the handler goes in. One pointer serves one capture, so only one may live at a time.
    s_Current = this;
    m_Previous = norv::platform::SetDebugOutputHandler([](const char* text) {
        std::lock_guard lock(s_Current->m_Lock);
        s_Current->m_Text += text;
        s_Current->m_Text += '\n';
    });
}

DebugCapture::~DebugCapture()
{
    // The earlier handler goes back before m_Text and m_Lock are destroyed, as the one installed
    // here writes to both.
    norv::platform::SetDebugOutputHandler(m_Previous);
}

std::string DebugCapture::Text()
{
    // Output may arrive from other threads, so the text is copied while the lock is held.
    std::lock_guard lock(m_Lock);
    return m_Text;
}

BareNode::BareNode(const std::string& url, const std::string& node, uint64_t incarnation)
    : m_Node(node), m_Incarnation(incarnation)
{
    // Its calls' answers come to its own inboxes, as a node's do.
    natsOptions* options = nullptr;
    natsOptions_Create(&options);
    natsOptions_SetURL(options, url.c_str());
    natsOptions_SetCustomInboxPrefix(options, ("norv.inbox." + node).c_str());
    // A failed connection leaves null, which Connected() reports and the destructor tests; a test
    // checks Connected() before it publishes.
    if (natsConnection_Connect(&m_Connection, options) != NATS_OK)
        m_Connection = nullptr;
    natsOptions_Destroy(options);
}

BareNode::~BareNode()
{
    if (m_Connection)
        natsConnection_Destroy(m_Connection);
}

// Empty names and a zero incarnation stand for this node's own. A subjectNode that differs from
// node makes the subject and the announcement disagree, as a dishonest node's would.
void BareNode::Announce(const std::vector<std::string>& components, bool leaving, std::string node,
                        std::string subjectNode, uint64_t incarnation)
{
    Announcement announcement;
    announcement.node = node.empty() ? m_Node : node;
    announcement.incarnation = incarnation ? incarnation : m_Incarnation;
    announcement.leaving = leaving;
    announcement.components = components;
    PublishBytes("norv.announce." + (subjectNode.empty() ? announcement.node : subjectNode), announcement.Encode());
    // Returns once the server has answered, not once the bridge has handled the announcement; a
    // test still waits for its effect.
    Flush();
}

// The counts are keyed by the reason's text, and a reason without an entry gives 0.
uint64_t Dropped(RemoteBridge& bridge, DropReason reason)
{
    const RemoteStats stats = bridge.Stats();
    auto found = stats.droppedBy.find(DropReasonText(reason));
    return found == stats.droppedBy.end() ? 0 : found->second;
}

void BareNode::SaySilent(const std::string& node, uint64_t incarnation)
{
    Announcement announcement;
    announcement.node = m_Node;
    announcement.incarnation = m_Incarnation;
    // The incarnation goes with the name, so one run of the node is meant and not a later one
    // under the same name.
    announcement.silent.push_back({node, incarnation});
    PublishBytes("norv.announce." + m_Node, announcement.Encode());
    Flush();
}

Envelope BareNode::From(Envelope::Kind kind, const std::string& target, const std::string& className,
                        const std::string& payload) const
{
    Envelope envelope;
    envelope.kind = kind;
    envelope.target = target;
    envelope.className = className;
    envelope.payload = payload;
    envelope.senderNode = m_Node;
    envelope.senderIncarnation = m_Incarnation;
    return envelope;
}

void BareNode::Publish(const std::string& subject, const Envelope& envelope)
{
    PublishBytes(subject, envelope.Encode());
}

void BareNode::PublishBytes(const std::string& subject, const std::string& bytes)
{
    natsConnection_Publish(m_Connection, subject.c_str(), bytes.data(), static_cast<int>(bytes.size()));
}

// False covers a timeout, a failed request and an answer that does not decode, so answer is to be
// read only after true.
bool BareNode::Request(const std::string& subject, const Envelope& envelope, Envelope& answer, int timeoutMs)
{
    const std::string bytes = envelope.Encode();
    natsMsg* reply = nullptr;
    if (natsConnection_Request(&reply, m_Connection, subject.c_str(), bytes.data(), static_cast<int>(bytes.size()),
                               timeoutMs) != NATS_OK)
        return false;
    std::string error;
    const bool decoded = Envelope::Decode(natsMsg_GetData(reply), static_cast<size_t>(natsMsg_GetDataLength(reply)),
                                          answer, error);
    // Decode reads the message's own bytes, so the message is freed only after it.
    natsMsg_Destroy(reply);
    return decoded;
}

void BareNode::Flush()
{
    natsConnection_Flush(m_Connection);
}

Listener::Listener(const std::string& url, const std::string& subject)
{
    natsConnection_ConnectTo(&m_Connection, url.c_str());
    natsConnection_Subscribe(&m_Subscription, m_Connection, subject.c_str(), &Heard, this);
    // Without the flush, something published on another connection right after construction could
    // reach the server before the subscription does.
    natsConnection_Flush(m_Connection);
}

Listener::~Listener()
{
    natsSubscription_Destroy(m_Subscription);
    natsConnection_Destroy(m_Connection);
}

// Runs on a thread of the client library, hence the atomic count. The handler owns the message and
// must destroy it.
void Listener::Heard(natsConnection*, natsSubscription*, natsMsg* message, void* closure)
{
    ++static_cast<Listener*>(closure)->m_Count;
    natsMsg_Destroy(message);
}

void RemoteTest::SetUp()
{
    RemoteSettings::Reset();
    // A failure here leaves SetUp with no probe made, and TearDown still runs, which is why it
    // tests m_Probe.
    ASSERT_TRUE(m_Server.Start()) << "nats-server did not start";
    auto* made = new Probe;
    made->HoldObject();
    m_Probe = lorvat::HoldPtr<Probe>::Adopt(made);
    m_Probe->BaseInitialize(nullptr);
}

void RemoteTest::TearDown()
{
    // Whatever is still queued at the probe names proxies as senders.
    if (m_Probe)
        lorvat::EventMessage::QueueBehindAndWait(m_Probe.Get(), 5000);
    RemoteBridge::StopAndRelease(m_Bridge);
    m_Bridge = nullptr;
    m_Probe.Reset();
    RemoteSettings::Reset();
}

void RemoteTest::StartBridge(const std::string& url, int announceMs)
{
    // Start takes no arguments, so the settings come first. Others, such as exports or the call
    // timeout, are set by the test before this call and are left alone here.
    RemoteSettings::SetNode("b");
    RemoteSettings::SetServers(url);
    RemoteSettings::SetAnnounceIntervalMs(announceMs);
    RemoteSettings::SetShoutable({"Test3Message"});
    m_Bridge = RemoteBridge::Start();
}

void RemoteTest::StartChild(ChildProcess& child, const std::string& node, const std::string& url,
                            const std::vector<std::string>& environment)
{
    std::vector<std::string> variables{"NORV_NODE=" + node, "NORV_NATS_URL=" + url,
                                       "NORV_REMOTE_EXPORT=CEcho,CReplier,CSequencer,CRelay", "NORV_REMOTE_SHOUTS=Test3Message",
                                       "NORV_REMOTE_ANNOUNCE_MS=" + std::to_string(kAnnounceMs)};
    // A variable the caller sets replaces the default: the first of a name is the one read.
    for (const std::string& variable : environment) {
        // The name keeps its "=", so NORV_NODE= does not match a longer name that begins alike.
        // Each variable must contain one: without it the name would be empty and match every
        // default.
        const std::string name = variable.substr(0, variable.find('=') + 1);
        variables.erase(std::remove_if(variables.begin(), variables.end(),
                                       [&](const std::string& given) { return given.rfind(name, 0) == 0; }),
                        variables.end());
    }
    variables.insert(variables.end(), environment.begin(), environment.end());
    ASSERT_TRUE(child.Start(NORV_REMOTE_TESTS, {"--child-node"}, variables));
    // Also ends when the child has exited, so an early death does not use up the 20 s; the wait
    // for its proxies then fails and shows its errors.
    ASSERT_TRUE(WaitUntil([&] { return child.Output().find("ready") != std::string::npos || !child.Running(); },
                          20s))
        << child.Errors();
    // Every export, not only the first: one announcement's proxies are made
    // one after another, and a test may look any of them up at once.
    const auto exportsAppeared = [&] {
        for (const char* name : {"CEcho", "CReplier", "CSequencer", "CRelay"})
            if (!Lookup(std::string(name) + "@" + node))
                return false;
        return true;
    };
    // With an export list of the caller's own, only CEcho is waited for, so that list must include
    // it.
    const bool exportsReplaced = std::any_of(environment.begin(), environment.end(), [](const std::string& variable) {
        return variable.rfind("NORV_REMOTE_EXPORT=", 0) == 0;
    });
    ASSERT_TRUE(WaitUntil([&] { return exportsReplaced ? Lookup("CEcho@" + node) != nullptr : exportsAppeared(); }, 10s))
        << child.Errors();
}

} // namespace norv::remote::test
