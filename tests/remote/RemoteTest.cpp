// SPDX-License-Identifier: MIT
// Nodes joined through real message servers: this process is node "b", a
// child process (or a norvhost) is node "a".
#include "RemoteFixture.h"

#include "remote/RemoteBridge.h"
#include "remote/RemoteException.h"
#include "remote/RemoteProxy.h"
#include "remote/RemoteSettings.h"

#include "norv/errors/Exceptions.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/HoldPtr.h"
#include "norv/platform/DebugOutput.h"

#include <gtest/gtest.h>
#include <nats/nats.h>

#include <csignal>
#include <mutex>
#include <regex>
#include <thread>

namespace norv::remote::test {
namespace {

using namespace std::chrono_literals;

// Checks messaging between nodes in separate processes, joined by real servers. The RemoteTest
// cases run a bridge in this process: settings first, then StartBridge, then a child node or a
// bare client, after which the probe sends, calls or shouts and the test looks at what came back
// and at the bridge's counts. The HostRemoteTest cases run two host processes instead: Serve
// starts the answering node, a ping run plays the other, and ParsePing turns its printed summary
// into numbers. Waits have time limits, so a lost message fails a test and does not hang it.
TEST_F(RemoteTest, ProxiesStandForTheExportsAndAnswersComeBackThroughThem)
{
    ChildProcess a;
    StartBridge(m_Server.Url());
    StartChild(a, "a", m_Server.Url());
    for (const char* name : {"CEcho@a", "CReplier@a"}) {
        lorvat::CComponent* proxy = Lookup(name);
        ASSERT_NE(proxy, nullptr) << name;
        EXPECT_EQ(proxy->GetType(), "Remote");
        EXPECT_NE(dynamic_cast<RemoteProxy*>(proxy), nullptr);
    }
    // Only what a node exports is announced.
    EXPECT_EQ(Lookup("CShoutAnswerer@a"), nullptr);

    // Even numbers send TestMessage and odd ones Test2Message, ten of each. The checks below
    // accept either class at any place, so they do not depend on the order of the answers.
    for (int i = 0; i < 20; ++i)
        m_Probe->Send(Lookup("CEcho@a"), Message(i % 2 ? "Test2Message" : "TestMessage"));
    const auto received = m_Probe->WaitFor(20, 10s);
    ASSERT_EQ(received.size(), 20u);
    for (size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].sender, "CEcho@a");
        EXPECT_TRUE(received[i].className == "TestMessage" || received[i].className == "Test2Message");
    }
    EXPECT_EQ(m_Bridge->Stats().dropped, 0u);
    EXPECT_EQ(a.Stop(SIGTERM), 0) << a.Errors();
}

TEST_F(RemoteTest, CallsReturnTheRemoteReplyOrRaiseAClearText)
{
    ChildProcess a;
    // Set before the bridge starts, and well under the 1500 ms the slow case sleeps, so that call
    // gives up while the other node is still busy.
    RemoteSettings::SetCallTimeoutMs(400);
    StartBridge(m_Server.Url());
    StartChild(a, "a", m_Server.Url());
    lorvat::CComponent* replier = Lookup("CReplier@a");
    ASSERT_NE(replier, nullptr);

    auto* hello = dynamic_cast<lorvat::StringMsg*>(Message("StringMsg"));
    hello->SetString("hello");
    auto reply = lorvat::HoldPtr<lorvat::CMessage>::Adopt(m_Probe->Call(replier, hello));
    auto* text = dynamic_cast<lorvat::StringReply*>(reply.Get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->m_String, "HELLO");
    // The reply's sender is the local proxy itself, so the caller could answer it as it would a
    // local component.
    EXPECT_EQ(text->GetSender(), replier);

    // A component that answers nothing: the call returns null.
    EXPECT_EQ(m_Probe->Call(Lookup("CEcho@a"), Message("Test3Message")), nullptr);

    struct Case {
        std::function<lorvat::CMessage*()> make;
        std::string text;
    };
    const Case cases[] = {
        {[&] {
             // The replier sleeps 1500 ms against a limit of 400 ms, so the call ends by timeout.
             auto* slow = dynamic_cast<lorvat::StringMsg*>(Message("StringMsg"));
             slow->SetString("sleep 1500");
             return slow;
         },
         "Remote call to CReplier@a timed out after 400 ms"},
        {[] {
             // Made with new and not through Message(), so it takes by hand the hold that the call
             // will give back. It fails for want of a codec, which its text tells apart from a
             // timeout.
             auto* unencodable = new lorvat::PointerMsg;
             unencodable->HoldObject();
             return unencodable;
         },
         "Remote call to CReplier@a: no codec is registered for the class Undefined"},
    };
    for (const Case& c : cases) {
        lorvat::CMessage* message = c.make();
        // A second hold keeps the message alive past the call so that its count can be read: 2
        // going in, 1 after the call has thrown.
        message->HoldObject();
        // If nothing is thrown this text stays, and the comparison below fails with a readable
        // message.
        std::string thrown = "nothing thrown";
        try {
            m_Probe->Call(replier, message);
        } catch (RemoteException& e) {
            thrown = e.WhatAsString();
        }
        EXPECT_EQ(thrown, c.text);
        // The call gave back the hold it was handed, once: ours is the last.
        EXPECT_EQ(message->GetHoldCount(), 1);
        message->ReleaseObject();
    }
    // The slow call ends on a before a is stopped: a node stopped while its
    // client still delivers a request was once seen to leave that message
    // unfreed at exit, inside the client.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(a.Stop(SIGTERM), 0) << a.Errors();
}

TEST_F(RemoteTest, ShoutsReachListenersOnTheOtherNode)
{
    ChildProcess a;
    StartBridge(m_Server.Url());
    StartChild(a, "a", m_Server.Url());
    // StartBridge and StartChild both mark Test3Message as shoutable. Five shouts should bring
    // five answers of Test2Message.
    for (int i = 0; i < 5; ++i)
        m_Probe->Shout(Message("Test3Message"));
    // The listener on a answers each shout's sender, the probe, through a proxy.
    const auto received = m_Probe->WaitFor(5, 10s);
    ASSERT_EQ(received.size(), 5u);
    for (const auto& r : received) {
        EXPECT_EQ(r.className, "Test2Message");
        EXPECT_EQ(r.sender, "CShoutAnswerer@a");
    }
    // A class not marked stays on its node.
    m_Probe->Shout(Message("Test2Message"));
    // Asks for a sixth message that must not come, so the wait gives a wrongly forwarded shout a
    // full second to be answered; the size must stay at 5.
    EXPECT_EQ(m_Probe->WaitFor(6, 1s).size(), 5u);
    EXPECT_EQ(a.Stop(SIGTERM), 0) << a.Errors();
}

TEST_F(RemoteTest, ANodeThatStopsTakesItsProxiesAndCallsToItFailCleanly)
{
    ChildProcess a, c;
    StartBridge(m_Server.Url());
    StartChild(a, "a", m_Server.Url());
    StartChild(c, "c", m_Server.Url());
    // The hold keeps the proxy object alive after its name is no longer filed, so the call below
    // can still be made on it.
    lorvat::HoldPtr<lorvat::CComponent> held(Lookup("CReplier@a"));

    EXPECT_EQ(a.Stop(SIGTERM), 0) << a.Errors(); // says goodbye
    EXPECT_TRUE(WaitUntil([] { return !Lookup("CEcho@a") && !Lookup("CReplier@a"); }, 2s));
    auto* call = Message("StringMsg");
    std::string thrown;
    try {
        m_Probe->Call(held.Get(), call);
    } catch (RemoteException& e) {
        thrown = e.WhatAsString();
    }
    EXPECT_EQ(thrown, "Remote call to CReplier@a: node a is gone");

    // The child announces every 200 ms, so three silent periods are about 600 ms; the 5 s below
    // leave ample room.
    c.Stop(SIGKILL); // says nothing: gone after three silent announcement periods
    EXPECT_TRUE(WaitUntil([] { return !Lookup("CEcho@c"); }, 5s));
    // Only the lost nodes' proxies go; the local probe stays filed.
    EXPECT_NE(Lookup("CProbe"), nullptr);
}

TEST_F(RemoteTest, WhatCannotBeReadIsCountedReportedOnceAndDropped)
{
    // Outlives the bridge, which reports until the fixture stops it.
    DebugCapture& debug = m_Debug;
    // The probe is exported so that the envelopes sent to it fail for their class or payload and
    // not for their target.
    RemoteSettings::SetExports({"CProbe"});
    StartBridge(m_Server.Url());
    BareNode x(m_Server.Url(), "x");
    ASSERT_TRUE(x.Connected());
    x.Announce({});
    // Waits until the bridge knows x, so the messages that follow come from an announced node.
    ASSERT_TRUE(WaitUntil([&] { return m_Bridge->Nodes().size() == 1; }, 5s));
    const Envelope unknown = x.From(Envelope::Kind::Dispatch, "CProbe", "NoSuchMessage", "\xc0");
    Envelope garbled = unknown;
    garbled.className = "TestMessage";
    garbled.payload = "\x91\x01"; // an array where a number belongs
    const std::string junk = "\x93\x01\x02";
    // A component that exists here but was neither exported nor ever sent
    // anything out is out of reach.
    Envelope unexported = garbled;
    // The payload is made good again, so the target is the only thing wrong with this envelope.
    unexported.payload = "\x01";
    unexported.target = "CRemoteBridge";
    // Three rounds of four messages make the 12 drops awaited below. The garbled envelope and the
    // junk both count as DecodeFailed, which gives 6; the other two reasons get 3 each.
    for (int round = 0; round < 3; ++round)
        for (const std::string& data : {unknown.Encode(), garbled.Encode(), junk, unexported.Encode()})
            x.PublishBytes("norv.node.b.x", data);
    x.Flush();

    EXPECT_TRUE(WaitUntil([&] { return m_Bridge->Stats().dropped == 12; }, 5s)) << m_Bridge->Stats().dropped;
    const RemoteStats stats = m_Bridge->Stats();
    // A dropped message does not count as received.
    EXPECT_EQ(stats.received, 0u);
    EXPECT_EQ(stats.droppedBy.at(DropReasonText(DropReason::UnknownClass)), 3u);
    EXPECT_EQ(stats.droppedBy.at(DropReasonText(DropReason::DecodeFailed)), 6u);
    EXPECT_EQ(stats.droppedBy.at(DropReasonText(DropReason::UnknownTarget)), 3u);
    const std::string text = debug.Text();
    EXPECT_EQ(Count(text, "dropped a message of NoSuchMessage"), 1u) << text;
    // Three garbled and three unexported envelopes carry this class, yet one line is expected for
    // all six.
    EXPECT_EQ(Count(text, "dropped a message of TestMessage"), 1u) << text;
    // The junk never became an envelope, so it has no class name to report.
    EXPECT_EQ(Count(text, "dropped a message of (envelope)"), 1u) << text;
    EXPECT_TRUE(m_Probe->WaitFor(1, 200ms).empty());
}

// -- the host's jobs, two norvhost processes -----------------------------------------

struct PingLine {
    // -1 marks a summary that was not found, which a real count of 0 could not do. missing starts
    // at 0 because the line leaves it out when nothing is missing.
    int sent = -1, answered = -1, missing = 0;
};

PingLine ParsePing(const std::string& output)
{
    // Group 3 is the whole optional tail and group 4 the number in it. A line with "500 sent, 490
    // answered" and the tail ", 10 missing" gives 500, 490 and 10; without the tail group 4 is
    // unmatched and missing is 0.
    static const std::regex line(
        R"((\d+) sent, (\d+) answered, round trip p50 \d+ µs, p99 \d+ µs, \d+ messages/s(, (\d+) missing)?)");
    std::smatch match;
    PingLine ping;
    if (std::regex_search(output, match, line)) {
        ping.sent = std::stoi(match[1]);
        ping.answered = std::stoi(match[2]);
        ping.missing = match[4].matched ? std::stoi(match[4]) : 0;
    }
    return ping;
}

// Returns when the host reports its connection or has exited. A failed ASSERT leaves only this
// function, and the test goes on to its own checks.
void Serve(ChildProcess& host, const std::string& node, const std::string& url,
           const std::vector<std::string>& environment = {})
{
    ASSERT_TRUE(host.Start(NORV_HOST, {"--plugins", NORV_HOST_FOLDER, "--node", node, "--nats", url, "--serve"},
                           environment));
    ASSERT_TRUE(WaitUntil([&] { return host.Errors().find("connected to") != std::string::npos || !host.Running(); },
                          20s));
}

// Runs the pinging host to its end and returns its exit status. The target is fixed as a/CEcho, so
// the serving node must be named "a".
int Ping(ChildProcess& host, const std::string& url, int count, const std::vector<std::string>& environment = {},
         int timeoutMs = 2000)
{
    host.Start(NORV_HOST,
               {"--plugins", NORV_HOST_FOLDER, "--node", "b", "--nats", url, "--ping", "a/CEcho", "--count",
                std::to_string(count), "--size", "64", "--timeout", std::to_string(timeoutMs)},
               environment);
    return host.Wait(120s);
}

class HostRemoteTest : public ::testing::Test {};

TEST_F(HostRemoteTest, APingThroughOneServerIsAnsweredInFull)
{
    NatsServer server;
    ASSERT_TRUE(server.Start());
    ChildProcess a, b;
    Serve(a, "a", server.Url());
    EXPECT_EQ(Ping(b, server.Url(), 500), 0) << b.Output() << b.Errors();
    const PingLine ping = ParsePing(b.Output());
    EXPECT_EQ(ping.sent, 500) << b.Output();
    EXPECT_EQ(ping.answered, 500);
    EXPECT_EQ(a.Stop(SIGTERM), 0) << a.Errors();
}

TEST_F(HostRemoteTest, MessagesCrossAClusterOfThreeServers)
{
    // The ports are chosen before any server starts, as each one is told the routes of all three.
    const int routes[] = {FreePort(), FreePort(), FreePort()};
    std::string all;
    for (int port : routes)
        all += (all.empty() ? "" : ",") + std::string("nats://127.0.0.1:") + std::to_string(port);
    std::vector<std::unique_ptr<NatsServer>> servers;
    for (int port : routes) {
        servers.push_back(std::make_unique<NatsServer>(std::vector<std::string>{
            "--cluster_name", "norv", "--cluster", "nats://127.0.0.1:" + std::to_string(port), "--routes", all}));
        ASSERT_TRUE(servers.back()->Start());
    }
    ChildProcess a, b;
    Serve(a, "a", servers[0]->Url());
    // Node a is on the first server and b on the third, so each ping and its answer must pass
    // between servers.
    EXPECT_EQ(Ping(b, servers[2]->Url(), 200), 0) << b.Output() << b.Errors();
    EXPECT_EQ(ParsePing(b.Output()).answered, 200) << b.Output();
    EXPECT_EQ(a.Stop(SIGTERM), 0) << a.Errors();
}

TEST_F(HostRemoteTest, AServerRestartedUnderTrafficLosesSomeAndTheCountsAddUp)
{
    NatsServer server;
    ASSERT_TRUE(server.Start());
    ChildProcess a, b;
    Serve(a, "a", server.Url());
    const int count = 3000;
    // Started directly, because Ping would return only after the run, and the server has to stop
    // in the middle of it.
    b.Start(NORV_HOST, {"--plugins", NORV_HOST_FOLDER, "--node", "b", "--nats", server.Url(), "--ping", "a/CEcho",
                        "--count", std::to_string(count), "--timeout", "500"});
    ASSERT_TRUE(WaitUntil([&] { return b.Errors().find("connected to") != std::string::npos; }, 20s));
    // Half a second lets traffic flow before the server goes down for 300 ms.
    std::this_thread::sleep_for(500ms);
    server.Stop();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(server.Start());
    b.Wait(120s);
    const PingLine ping = ParsePing(b.Output());
    // Checked along with the sum below: an unread summary would give -1 answered, 0 missing and -1
    // sent, and that sum would still agree.
    EXPECT_EQ(ping.sent, count) << b.Output() << b.Errors();
    // How many are lost depends on timing, so only the sum is fixed: 2900 answered, for instance,
    // needs 100 missing.
    EXPECT_EQ(ping.answered + ping.missing, ping.sent);
    EXPECT_GT(ping.answered, 0);
    EXPECT_NE(b.Errors().find("lost its connection"), std::string::npos) << b.Errors();
    // The port is the restarted server's, so the client must have found it again at the address it
    // was given.
    EXPECT_NE(b.Errors().find("reconnected to nats://127.0.0.1:" + std::to_string(server.Port())), std::string::npos)
        << b.Errors();
    EXPECT_EQ(a.Stop(SIGTERM), 0) << a.Errors();
}

TEST_F(HostRemoteTest, ATokenProtectedServerRefusesANodeWithoutTheTokenAndShowsNoSecret)
{
    const std::string token = "s3cr3t-t0ken";
    NatsServer server({"--auth", token});
    ASSERT_TRUE(server.Start());
    // The first round gives no token and the second a wrong one; both must end with status 1 and
    // name the server refused.
    for (const std::vector<std::string>& environment :
         {std::vector<std::string>{}, std::vector<std::string>{"NORV_NATS_TOKEN=wr0ng-t0ken"}}) {
        ChildProcess b;
        EXPECT_EQ(Ping(b, server.Url(), 1, environment), 1);
        const std::string errors = b.Errors();
        EXPECT_NE(errors.find("node b cannot connect to nats://127.0.0.1:" + std::to_string(server.Port())),
                  std::string::npos)
            << errors;
        EXPECT_NE(errors.find("Authorization"), std::string::npos) << errors;
        // The text searched for is common to the right token and the wrong one, so one search
        // notices either in the output.
        EXPECT_EQ(errors.find("t0ken"), std::string::npos) << errors;
        EXPECT_EQ(b.Output().find("t0ken"), std::string::npos);
    }
    ChildProcess a, b;
    // The token goes through the environment and not the command line. The same server now accepts
    // both nodes, which shows that the refusals above were due to the token.
    Serve(a, "a", server.Url(), {"NORV_NATS_TOKEN=" + token});
    EXPECT_EQ(Ping(b, server.Url(), 10, {"NORV_NATS_TOKEN=" + token}), 0) << b.Errors();
    EXPECT_EQ(a.Errors().find(token), std::string::npos);
    EXPECT_EQ(a.Stop(SIGTERM), 0) << a.Errors();
}

} // namespace
} // namespace norv::remote::test
