// SPDX-License-Identifier: MIT
// Who may speak for a node, and how much a peer can make a node keep: this
// process is node "b"; a bare client plays other nodes, honest or not.
#include "RemoteFixture.h"

#include "remote/Announcement.h"
#include "remote/RemoteException.h"
#include "remote/RemoteSettings.h"

#include "norv/messaging/StandardMessages.h"

#include <gtest/gtest.h>
#include <nats/nats.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include <unistd.h>

namespace norv::remote::test {
namespace {

using namespace std::chrono_literals;

// Start() reports a refusal by throwing, so the exception's text is the result. A bridge that does
// come up is stopped and released at once and gives "started", so an unexpected success fails the
// caller's comparison without leaving a bridge running.
std::string StartFails()
{
    try {
        RemoteBridge::StopAndRelease(RemoteBridge::Start());
    } catch (const RemoteException& e) {
        return e.WhatAsString();
    }
    return "started";
}


// CProbe is not exported in this test. Only a node the probe has sent to may reach it, and only
// with a dispatch, which is what separates the UnknownTarget cases from the one honest message at
// the end.
TEST_F(RemoteTest, WhatDoesNotComeFromTheNodeItNamesIsDroppedAndCounted)
{
    StartBridge(m_Server.Url());
    BareNode x(m_Server.Url(), "x");
    x.Announce({"CEcho"});
    ASSERT_TRUE(WaitUntil([] { return Lookup("CEcho@x") != nullptr; }, 5s));
    // The probe sends to x, so x's reply may come back to it; nobody else's.
    m_Probe->Send(Lookup("CEcho@x"), Message("TestMessage"));
    // z runs under incarnation 5, which the first case copies into its envelope. That leaves the
    // mismatch between sender and subject as the only thing wrong with it.
    BareNode z(m_Server.Url(), "z", 5);
    z.Announce({});
    // Both nodes must be known before the cases start, because a node not yet heard announcing
    // itself is treated differently, as the next test shows.
    ASSERT_TRUE(WaitUntil([&] { return m_Bridge->Nodes().size() == 2; }, 5s));
    // Subscribed before the cases run, so that an answer b might publish on this subject would be
    // counted.
    Listener announcementsOfA(m_Server.Url(), "norv.announce.a");

    struct Case {
        const char* what;
        std::function<void()> send;
        DropReason reason;
    };
    // Each case breaks one rule and must raise the counter of its own reason by one. Several share
    // a reason, so the loop compares with a fresh reading and not with a fixed total.
    const Case cases[] = {
        {"a sender other than the subject's",
         [&] {
             // The envelope names z and z's real run, but goes out on the subject that ends in x.
             // The bridge has to hold the sender against the subject.
             Envelope forged = x.From(Envelope::Kind::Dispatch, "CProbe", "TestMessage", kTestPayload);
             forged.senderNode = "z";
             forged.senderIncarnation = 5;
             x.Publish("norv.node.b.x", forged);
         },
         DropReason::Forged},
        {"an announcement for another node",
         [&] { x.Announce({"CEcho", "CReplier"}, false, "a", "x"); }, DropReason::Forged},
        {"an answer to a hello that speaks for another node",
         [&] {
             // The envelope itself is honest, from x on x's subject. The false name is one layer
             // down, in the announcement it carries, so checking the envelope alone would let x
             // add components for node a.
             Announcement a;
             a.node = "a";
             a.incarnation = x.m_Incarnation;
             a.components = {"CEcho"};
             x.Publish("norv.node.b.x", x.From(Envelope::Kind::Directory, "", "", a.Encode()));
         },
         DropReason::Forged},
        {"a heartbeat of another node, to the one b watches",
         [&] {
             // If this were accepted, one node could keep another looking alive after it had gone.
             Envelope beat = x.From(Envelope::Kind::Mark, "", "", "");
             beat.senderNode = "z";
             x.Publish("norv.alive.x", beat);
         },
         DropReason::Forged},
        {"a run of x that never announced itself",
         [&] {
             // x is already known under another incarnation, so 99 is neither its current run nor
             // a first word from an unknown node.
             Envelope stale = x.From(Envelope::Kind::Dispatch, "CProbe", "TestMessage", kTestPayload);
             stale.senderIncarnation = 99;
             x.Publish("norv.node.b.x", stale);
         },
         DropReason::UnknownNode},
        {"a reply to the probe from a node it never sent to",
         [&] { z.Publish("norv.node.b.z", z.From(Envelope::Kind::Dispatch, "CProbe", "TestMessage", kTestPayload)); },
         DropReason::UnknownTarget},
        {"a message to a proxy, to be relayed under b's name",
         [&] { x.Publish("norv.node.b.x", x.From(Envelope::Kind::Dispatch, "CEcho@x", "TestMessage", kTestPayload)); },
         DropReason::UnknownTarget},
        {"a call whose answer would go to another node's subject",
         [&] {
             // Published through the client library directly, because the case depends on choosing
             // the reply subject: norv.announce.a, where an answer from b would appear as traffic
             // about node a.
             const std::string bytes = x.From(Envelope::Kind::Call, "CProbe", "TestMessage", kTestPayload).Encode();
             natsConnection* connection = nullptr;
             natsConnection_ConnectTo(&connection, m_Server.Url().c_str());
             natsConnection_PublishRequest(connection, "norv.node.b.x", "norv.announce.a", bytes.data(),
                                           static_cast<int>(bytes.size()));
             // Flushed before the connection is destroyed, so the server has the request by then.
             natsConnection_Flush(connection);
             natsConnection_Destroy(connection);
         },
         DropReason::Forged},
    };
    // One case at a time, each waiting for its drop to be counted, so that no late drop lands in
    // the next case's reading.
    for (const Case& c : cases) {
        const uint64_t before = Dropped(*m_Bridge, c.reason);
        c.send();
        x.Flush();
        z.Flush();
        EXPECT_TRUE(WaitUntil([&] { return Dropped(*m_Bridge, c.reason) == before + 1; }, 3s)) << c.what;
    }
    // Neither the forged announcement nor the forged directory answer may have left a proxy for
    // node a behind.
    EXPECT_EQ(Lookup("CReplier@a"), nullptr);
    EXPECT_EQ(Lookup("CEcho@a"), nullptr);

    // A goodbye in another run's name does not take x away.
    x.Announce({}, true, "x", "x", 12345);
    // The honest reply arrives; no call reaches what is not exported, even
    // a component that has sent to the caller.
    x.Publish("norv.node.b.x", x.From(Envelope::Kind::Dispatch, "CProbe", "TestMessage", kTestPayload));
    x.Flush();
    const auto received = m_Probe->WaitFor(1, 5s);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].sender, "");
    Envelope answer;
    // A refused call is still answered. The answer's target then carries the reason, where an
    // accepted call leaves it empty.
    ASSERT_TRUE(x.Request("norv.node.b.x", x.From(Envelope::Kind::Call, "CProbe", "TestMessage", kTestPayload),
                          answer));
    EXPECT_EQ(answer.target, "no component CProbe is exported there");
    // Waits for a second message that must not come, so the full 300 ms pass and the count stays
    // at one.
    EXPECT_EQ(m_Probe->WaitFor(2, 300ms).size(), 1u);
    EXPECT_NE(Lookup("CEcho@x"), nullptr);
    // b was not made to answer on another node's announcement subject.
    EXPECT_EQ(announcementsOfA.Count(), 0);
    // Just the honest dispatch counts as received; the refused call and the dropped cases do not.
    EXPECT_EQ(m_Bridge->Stats().received, 1u);
}

// y never announces itself here, yet its call is answered and its dispatch delivered. Refusing
// them would lose a new node's first messages whenever they arrive ahead of its announcement.
TEST_F(RemoteTest, ANodesFirstWordsMayOvertakeItsAnnouncement)
{
    // Exported, because the probe has sent y nothing that would otherwise let y reach it.
    RemoteSettings::SetExports({"CProbe"});
    StartBridge(m_Server.Url());
    // y has not been heard announcing itself yet: its subject names it.
    BareNode y(m_Server.Url(), "y");
    Envelope answer;
    ASSERT_TRUE(y.Request("norv.node.b.y", y.From(Envelope::Kind::Call, "CProbe", "TestMessage", kTestPayload),
                          answer));
    EXPECT_EQ(answer.target, "");
    y.Publish("norv.node.b.y", y.From(Envelope::Kind::Dispatch, "CProbe", "TestMessage", kTestPayload));
    y.Flush();
    // Two, because the call and the dispatch both end up at the probe.
    EXPECT_EQ(m_Probe->WaitFor(2, 5s).size(), 2u);
    EXPECT_EQ(m_Bridge->Stats().dropped, 0u);
}

TEST_F(RemoteTest, ASecondProcessUnderANodesNameIsRefusedAndATwinIsReported)
{
    // Outlives the bridge, which reports until the fixture stops it.
    DebugCapture& debug = m_Debug;
    ChildProcess a;
    ASSERT_TRUE(a.Start(NORV_REMOTE_TESTS, {"--child-node"}, {"NORV_NODE=a", "NORV_NATS_URL=" + m_Server.Url()}));
    ASSERT_TRUE(WaitUntil([&] { return a.Output().find("ready") != std::string::npos || !a.Running(); }, 20s))
        << a.Errors();
    // The child already holds this name and answers for it, so the start here has to fail and not
    // take the name over.
    RemoteSettings::SetNode("a");
    RemoteSettings::SetServers(m_Server.Url());
    EXPECT_EQ(StartFails(),
              "Remote: node a is already running in another process; give this one another name (NORV_NODE)");

    StartBridge(m_Server.Url());
    // Both started at once and neither was refused: each says so.
    BareNode twin(m_Server.Url(), "b");
    twin.Announce({});
    EXPECT_TRUE(WaitUntil([&] { return debug.Text().find("another process also runs as node b") != std::string::npos; },
                          3s))
        << debug.Text();
    EXPECT_EQ(a.Stop(SIGTERM), 0);
    EXPECT_NE(a.Errors().find("another process tried to start as node a and was refused"), std::string::npos)
        << a.Errors();
}

TEST_F(RemoteTest, ProxiesForSendersAreBoundedAndFreedOnceUnused)
{
    RemoteSettings::SetExports({"CProbe"});
    StartBridge(m_Server.Url());
    BareNode x(m_Server.Url(), "x");
    x.Announce({});
    ASSERT_TRUE(WaitUntil([&] { return m_Bridge->Nodes().size() == 1; }, 5s));
    // Each envelope below names a different sender component, and each new one needs a proxy. The
    // first kMaxSenderProxiesPerNode get theirs; the remaining 100 messages are dropped as
    // TooManySenders and not delivered without a sender.
    const size_t extra = 100, senders = RemoteBridge::kMaxSenderProxiesPerNode + extra;
    for (size_t i = 0; i < senders; ++i) {
        Envelope envelope = x.From(Envelope::Kind::Dispatch, "CProbe", "TestMessage", kTestPayload);
        envelope.senderComponent = "S" + std::to_string(i);
        x.Publish("norv.node.b.x", envelope);
    }
    x.Flush();
    EXPECT_EQ(m_Probe->WaitFor(RemoteBridge::kMaxSenderProxiesPerNode, 10s).size(),
              RemoteBridge::kMaxSenderProxiesPerNode);
    EXPECT_TRUE(WaitUntil([&] { return Dropped(*m_Bridge, DropReason::TooManySenders) == extra; }, 5s))
        << Dropped(*m_Bridge, DropReason::TooManySenders);
    EXPECT_EQ(m_Bridge->Stats().proxies, RemoteBridge::kMaxSenderProxiesPerNode);
    // S0 was the first sender, so it is within the bound and must have its proxy.
    EXPECT_NE(Lookup("S0@x"), nullptr);
    // Nobody holds them: after ten quiet periods they go.
    EXPECT_TRUE(WaitUntil([&] { return m_Bridge->Stats().proxies == 0; }, 10s)) << m_Bridge->Stats().proxies;
    EXPECT_EQ(Lookup("S0@x"), nullptr);
}

TEST_F(RemoteTest, WhatIsReportedFromTheWireIsShortAndCannotForgeALine)
{
    // Outlives the bridge, which reports until the fixture stops it.
    DebugCapture& debug = m_Debug;
    StartBridge(m_Server.Url());
    BareNode x(m_Server.Url(), "x");
    x.Announce({});
    ASSERT_TRUE(WaitUntil([&] { return m_Bridge->Nodes().size() == 1; }, 5s));
    const int count = 200;
    for (int i = 0; i < count; ++i) {
        // Written out raw, the line break would make the rest of the name look like a report of
        // the bridge's own. The 50000 letters test that names are cut short.
        const std::string name = "N" + std::to_string(i) + "\nRemote: forged line " + std::string(50000, 'z');
        // The name stands once as the message type and once as the target, since both can end up
        // in a report. That makes two drops a round, 400 in all.
        x.Publish("norv.node.b.x", x.From(Envelope::Kind::Dispatch, "CProbe", name, kTestPayload));
        x.Publish("norv.node.b.x", x.From(Envelope::Kind::Dispatch, name, "TestMessage", kTestPayload));
    }
    x.Flush();
    EXPECT_TRUE(WaitUntil([&] { return m_Bridge->Stats().dropped == 2 * count; }, 10s)) << m_Bridge->Stats().dropped;
    const std::string text = debug.Text();
    EXPECT_EQ(text.find("\nRemote: forged line"), std::string::npos);
    // 400 separate reports would have 20 bytes each here, so this limits how many are written as
    // well as how long they are.
    EXPECT_LT(text.size(), 8000u) << text.size();
}

TEST_F(RemoteTest, ExportsThatOtherNodesCouldNotReadAreRefused)
{
    RemoteSettings::SetNode("b");
    RemoteSettings::SetServers(m_Server.Url());
    std::vector<std::string> many, long_;
    // The <= is deliberate: it gives 4097 names, one above the limit.
    for (size_t i = 0; i <= Announcement::kMaxComponents; ++i)
        many.push_back("C" + std::to_string(i));
    // As many names as are allowed, so it is the size that fails. The leading number keeps them
    // distinct and substr cuts each to 255 bytes: 4096 * 255 = 1044480 bytes, just under the 1 MiB
    // a NATS server takes by default, before the encoding adds its own.
    for (size_t i = 0; i < Announcement::kMaxComponents; ++i)
        long_.push_back((std::to_string(i) + std::string(255, 'n')).substr(0, 255));
    const struct {
        std::vector<std::string> exports;
        std::string text;
    } cases[] = {
        {many, "Remote: node b cannot export 4097 components: other nodes read at most 4096"},
        {long_, "Remote: node b cannot export that many names: its announcement would be larger than the server "
                "accepts"},
        {{"Bad\tName"}, "Remote: \"Bad?Name\" cannot be exported: a name of 1 to 256 bytes without control characters"},
    };
    for (const auto& c : cases) {
        RemoteSettings::SetExports(c.exports);
        EXPECT_EQ(StartFails(), c.text);
    }
    // Now exactly at the limit, so the start succeeds and one more name added at run time has to
    // meet the same check with the same text.
    many.pop_back();
    RemoteSettings::SetExports(many);
    StartBridge(m_Server.Url());
    std::string thrown;
    try {
        m_Bridge->Export("OneMore");
    } catch (const RemoteException& e) {
        thrown = e.WhatAsString();
    }
    EXPECT_EQ(thrown, "Remote: node b cannot export 4097 components: other nodes read at most 4096");
}

TEST(RemoteSettingsTest, CredentialsNeverShowAndNeverComeFromAURL)
{
    // Credentials end at the last @ before the path: "pa@ss@host" hides everything up to host,
    // while the @ in "/path@x" stays. The last row has no scheme and is still covered.
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"nats://127.0.0.1:4222", "nats://127.0.0.1:4222"},
        {"nats://user:pa@ss@host:4222", "nats://***@host:4222"},
        {"nats://to@ken@host:4222/path@x", "nats://***@host:4222/path@x"},
        {"tls://token@host", "tls://***@host"},
        {"user:p@w@host:1", "***@host:1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RemoteSettings::RedactUrl(c.url), c.shown) << c.url;
        // A URL has credentials exactly when redacting changes it, so the table's two columns also
        // give the expected answer here.
        EXPECT_EQ(RemoteSettings::HasCredentials(c.url), std::string(c.url) != c.shown) << c.url;
    }
    RemoteSettings::Reset();
    RemoteSettings::SetNode("b");
    // The password contains an @ itself, so a refusal that quotes the URL must still hide all of
    // it.
    RemoteSettings::SetServers("nats://b:s3cr@t@127.0.0.1:1");
    const std::string refused = StartFails();
    EXPECT_NE(refused.find("carries credentials, which the process list would show"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("s3cr"), std::string::npos) << refused;

    // An array and not a literal, because mkstemp writes the chosen name into it.
    char path[] = "/tmp/norv-secret-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // Password() reads it. The line break must not become part of the password.
    std::ofstream(path) << "from-a-file\n";
    RemoteSettings::Reset();
    ::setenv("NORV_NATS_PASSWORD_FILE", path, 1);
    EXPECT_EQ(RemoteSettings::Password(), "from-a-file");
    // A password set in code wins over the file, though the variable still names it.
    RemoteSettings::SetPassword("set");
    EXPECT_EQ(RemoteSettings::Password(), "set");
    ::unsetenv("NORV_NATS_PASSWORD_FILE");
    std::remove(path);
    // No fixture cleans up after this test, and the settings are shared by the whole process.
    RemoteSettings::Reset();
}

// The sample configuration, one user per node, and the nodes "alpha" and
// "beta" it names: this process is beta.
class PermissionsTest : public ::testing::Test {
protected:
    // Otherwise beta's user and password would be carried into the next test in this process.
    void TearDown() override { RemoteSettings::Reset(); }
    NatsServer m_Server{{"-c", NORV_SAMPLE_SERVER_CONF}, 0, {"NORV_ALPHA_PASSWORD=pa", "NORV_BETA_PASSWORD=pb"}};
};

TEST_F(PermissionsTest, TheServerLetsEachNodeSpeakOnlyForItself)
{
    ASSERT_TRUE(m_Server.Start());
    RemoteSettings::Reset();
    RemoteSettings::SetServers(m_Server.Url());
    RemoteSettings::SetAnnounceIntervalMs(kAnnounceMs);
    // Logged in as beta, a process cannot be alpha.
    RemoteSettings::SetNode("alpha");
    RemoteSettings::SetUser("beta");
    RemoteSettings::SetPassword("pb");
    const std::string refused = StartFails();
    // The refusal holds both the bridge's own sentence and the server's words, so whoever reads it
    // can tell a permission problem from a lost connection.
    EXPECT_NE(refused.find("Remote: the server refuses node alpha its subjects"), std::string::npos) << refused;
    EXPECT_NE(refused.find("Permissions Violation"), std::string::npos) << refused;

    ChildProcess alpha;
    ASSERT_TRUE(alpha.Start(NORV_REMOTE_TESTS, {"--child-node"},
                            {"NORV_NODE=alpha", "NORV_NATS_URL=" + m_Server.Url(), "NORV_NATS_USER=alpha",
                             "NORV_NATS_PASSWORD=pa", "NORV_REMOTE_EXPORT=CReplier",
                             "NORV_REMOTE_ANNOUNCE_MS=" + std::to_string(kAnnounceMs)}));
    ASSERT_TRUE(WaitUntil([&] { return alpha.Output().find("ready") != std::string::npos || !alpha.Running(); }, 20s))
        << alpha.Errors();
    // User and password are still beta's from the refused start; with the node's name now matching
    // them, the same login is accepted.
    RemoteSettings::SetNode("beta");
    RemoteBridge* bridge = RemoteBridge::Start();
    ASSERT_TRUE(WaitUntil([] { return Lookup("CReplier@alpha") != nullptr; }, 10s)) << alpha.Errors();
    // This fixture has no probe of its own, so one is made and initialized by hand. held takes
    // over the reference from HoldObject and gives it back at the end.
    auto* probe = new Probe;
    probe->HoldObject();
    auto held = lorvat::HoldPtr<Probe>::Adopt(probe);
    probe->BaseInitialize(nullptr);
    auto* hello = dynamic_cast<lorvat::StringMsg*>(lorvat::CComponent::CreateMessage("StringMsg"));
    hello->SetString("hello");
    auto reply = lorvat::HoldPtr<lorvat::CMessage>::Adopt(probe->Call(Lookup("CReplier@alpha"), hello));
    auto* text = dynamic_cast<lorvat::StringReply*>(reply.Get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->m_String, "HELLO");
    reply.Reset();

    // beta's user cannot publish as alpha: the server drops it, beta never sees it.
    const std::string beta = "nats://beta:pb@127.0.0.1:" + std::to_string(m_Server.Port());
    BareNode forger(beta, "alpha");
    // Without a working connection the zero counts below would prove nothing.
    ASSERT_TRUE(forger.Connected());
    forger.Announce({"Forged"});
    Envelope forged = forger.From(Envelope::Kind::Dispatch, "CProbe", "TestMessage", kTestPayload);
    forger.Publish("norv.node.beta.alpha", forged);
    forger.Flush();
    // There is no event to wait for when nothing should arrive, so this is a fixed time.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(Lookup("Forged@alpha"), nullptr);
    const RemoteStats stats = bridge->Stats();
    // Both must be zero: a message that reached beta and was turned away there would show up in
    // dropped, so this tells the server's check from the bridge's.
    EXPECT_EQ(stats.received, 0u);
    EXPECT_EQ(stats.dropped, 0u);
    // Work already queued for the probe comes first, then the bridge stops, and the probe is let
    // go last.
    lorvat::EventMessage::QueueBehindAndWait(probe, 5000);
    RemoteBridge::StopAndRelease(bridge);
    held.Reset();
    EXPECT_EQ(alpha.Stop(SIGTERM), 0) << alpha.Errors();
}

} // namespace
} // namespace norv::remote::test
