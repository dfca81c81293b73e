// SPDX-License-Identifier: MIT
// Durable delivery: what is sent to an export its node keeps durable goes
// through the server's store, and arrives whole and once across a restart
// of the server and of the receiving node. This process is node "b", the
// sender; a child node "a" keeps CTally durable.
#include "RemoteFixture.h"

#include "remote/RemoteSettings.h"

#include "norv/messaging/StandardMessages.h"

#include <gtest/gtest.h>
#include <nats/nats.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace norv::remote::test {
namespace {

using namespace std::chrono_literals;

// A folder of its own for the server's store, gone with it.
class StoreFolder {
public:
    StoreFolder()
    {
        char pattern[] = "/tmp/norv-store-XXXXXX";
        m_Path = ::mkdtemp(pattern);
    }
    ~StoreFolder() { std::filesystem::remove_all(m_Path); }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

// Adds the numbers of a tally's ranges ("1-3 5x2") to counts.
void AddTally(const std::string& ranges, std::map<int, int>& counts)
{
    std::istringstream words(ranges);
    std::string word;
    while (words >> word) {
        const auto times = word.find('x');
        const int count = times == std::string::npos ? 1 : std::stoi(word.substr(times + 1));
        const std::string span = word.substr(0, times);
        const auto dash = span.find('-');
        const int first = std::stoi(span.substr(0, dash));
        const int last = dash == std::string::npos ? first : std::stoi(span.substr(dash + 1));
        for (int number = first; number <= last; ++number)
            counts[number] += count;
    }
}

std::string LastTally(const std::string& output)
{
    const auto at = output.rfind("tally ");
    return at == std::string::npos ? "" : output.substr(at + 6, output.find('\n', at) - at - 6);
}

class DurableTest : public RemoteTest {
protected:
    DurableTest() : m_Store({"-js", "-sd", m_Folder.Path()}) {}

    void StartReceiver(ChildProcess& child) { StartReceiver(child, m_Store.Url()); }
    void StartReceiver(ChildProcess& child, const std::string& servers)
    {
        ASSERT_TRUE(child.Start(NORV_REMOTE_TESTS, {"--child-node"},
                                {"NORV_NODE=a", "NORV_NATS_URL=" + servers,
                                 "NORV_REMOTE_EXPORT=CEcho,CReplier,CTally", "NORV_REMOTE_DURABLE=CTally",
                                 "NORV_REMOTE_ANNOUNCE_MS=" + std::to_string(kAnnounceMs)}));
        ASSERT_TRUE(WaitUntil([&] { return child.Output().find("ready") != std::string::npos || !child.Running(); },
                              20s))
            << child.Errors();
    }

    void Send(lorvat::CComponent* target, int from, int to)
    {
        for (int number = from; number <= to; ++number) {
            auto* message = dynamic_cast<lorvat::IntegerMsg*>(Message("IntegerMsg"));
            message->SetNum(number);
            m_Probe->Send(target, message);
            if (number % 50 == 0)
                std::this_thread::sleep_for(1ms);
        }
    }

    // What the running tally has, asked by call.
    std::string AskTally(const std::string& node = "a")
    {
        lorvat::HoldPtr<lorvat::CComponent> tally(Lookup("CTally@" + node));
        if (!tally)
            return "";
        auto* ask = dynamic_cast<lorvat::StringMsg*>(Message("StringMsg"));
        ask->SetString("tally");
        try {
            auto reply = lorvat::HoldPtr<lorvat::CMessage>::Adopt(m_Probe->Call(tally.Get(), ask));
            auto* text = dynamic_cast<lorvat::StringReply*>(reply.Get());
            return text ? text->m_String : "";
        } catch (const std::exception&) {
            return "";
        }
    }

    // Whether every number from 1 to count was tallied exactly once.
    static void ExpectWholeAndOnce(std::map<int, int>& counts, int count)
    {
        int missing = 0, copies = 0;
        for (int number = 1; number <= count; ++number) {
            missing += counts.count(number) ? 0 : 1;
            copies += counts.count(number) && counts[number] > 1 ? 1 : 0;
        }
        EXPECT_EQ(missing, 0);
        EXPECT_EQ(copies, 0);
        EXPECT_EQ(counts.size(), static_cast<size_t>(count));
    }

    StoreFolder m_Folder;
    NatsServer m_Store;
};

// The stream goes on through each restart; the receiver's first run takes
// what the restarted server hands out again before it stops itself.
TEST_F(DurableTest, AStreamToADurableExportArrivesWholeAndOnceAcrossRestartsOfTheServerAndTheReceiver)
{
    ASSERT_TRUE(m_Store.Start());
    StartBridge(m_Store.Url());
    ChildProcess a;
    StartReceiver(a);
    ASSERT_TRUE(WaitUntil([] { return Lookup("CTally@a") != nullptr; }, 10s));
    // Held across a's restart: its messages still go to the store for a.
    lorvat::HoldPtr<lorvat::CComponent> tally(Lookup("CTally@a"));
    constexpr int kCount = 3000;
    const auto tallied = [&](const std::map<int, int>& before, size_t count) {
        return WaitUntil(
            [&] {
                std::map<int, int> now = before;
                AddTally(AskTally(), now);
                return now.size() >= count;
            },
            30s);
    };
    Send(tally.Get(), 1, 1000);
    m_Store.Stop();
    Send(tally.Get(), 1001, 1500);
    ASSERT_TRUE(m_Store.Start());
    Send(tally.Get(), 1501, 2000);
    EXPECT_TRUE(tallied({}, 2000));
    ASSERT_EQ(a.Stop(SIGTERM), 0) << a.Errors();
    std::map<int, int> counts;
    AddTally(LastTally(a.Output()), counts);
    Send(tally.Get(), 2001, 2500);
    StartReceiver(a);
    Send(tally.Get(), 2501, kCount);
    EXPECT_TRUE(tallied(counts, kCount));

    AddTally(AskTally(), counts);
    ExpectWholeAndOnce(counts, kCount);
    const RemoteStats stats = m_Bridge->Stats();
    EXPECT_EQ(stats.sent, static_cast<uint64_t>(kCount));
    EXPECT_EQ(stats.dropped, 0u);
    EXPECT_EQ(a.Stop(SIGTERM), 0) << a.Errors();
}

// Servers routed to each other, each with a store of its own, which
// together keep the streams; each may be killed and started again under
// its address and store.
class StoreCluster {
public:
    explicit StoreCluster(int count)
    {
        for (int i = 0; i < count; ++i)
            m_Folders.push_back(std::make_unique<StoreFolder>());
        m_Servers = RoutedServers(count, m_Urls, [&](int i) {
            return std::vector<std::string>{"-js", "-sd", m_Folders[static_cast<size_t>(i)]->Path(), "--server_name",
                                            "s" + std::to_string(i)};
        });
    }
    bool Started() const { return m_Servers.size() == m_Folders.size(); }
    NatsServer& Server(int i) { return *m_Servers[static_cast<size_t>(i)]; }
    // The one the node's debug output says it is connected to now; null
    // when it says none of these.
    NatsServer* InUseBy(const std::string& node, const std::string& output)
    {
        NatsServer* inUse = nullptr;
        size_t latest = 0;
        for (auto& server : m_Servers)
            for (const char* how : {" connected to ", " reconnected to "}) {
                const auto at = output.rfind("Remote: node " + node + how + server->Url() + "\n");
                if (at != std::string::npos && at + 1 > latest) {
                    latest = at + 1;
                    inUse = server.get();
                }
            }
        return inUse;
    }
    const std::string& Urls() const { return m_Urls; }

private:
    std::vector<std::unique_ptr<StoreFolder>> m_Folders;
    std::vector<std::unique_ptr<NatsServer>> m_Servers;
    std::string m_Urls;
};

// Whether the server answers for its store without an error.
bool StoreAnswersNow(const std::string& url)
{
    natsConnection* connection = nullptr;
    if (natsConnection_ConnectTo(&connection, url.c_str()) != NATS_OK)
        return false;
    natsMsg* reply = nullptr;
    const bool answers = natsConnection_RequestString(&reply, connection, "$JS.API.INFO", "", 1000) == NATS_OK &&
                         std::string(natsMsg_GetData(reply), static_cast<size_t>(natsMsg_GetDataLength(reply)))
                                 .find("\"error\"") == std::string::npos;
    natsMsg_Destroy(reply);
    natsConnection_Destroy(connection);
    return answers;
}

// The servers elect who keeps the store's catalogue a few seconds after
// they start; until then a node would be told there is no store.
bool StoreAnswers(const std::string& url)
{
    return WaitUntil([&] { return StoreAnswersNow(url); }, 30s);
}

// The server the receiver is connected to, then the sender's (this
// process), are killed and started again while the stream flows.
TEST_F(DurableTest, AStreamToADurableExportArrivesWholeAndOnceWhileServersOfAClusterRestart)
{
    StoreCluster cluster(3);
    ASSERT_TRUE(cluster.Started());
    ASSERT_TRUE(StoreAnswers(cluster.Server(0).Url()));
    StartBridge(cluster.Urls());
    ChildProcess a;
    StartReceiver(a, cluster.Urls());
    ASSERT_TRUE(WaitUntil([] { return Lookup("CTally@a") != nullptr; }, 10s)) << a.Errors();
    lorvat::HoldPtr<lorvat::CComponent> tally(Lookup("CTally@a"));
    constexpr int kStretch = 500;
    int sent = 0;
    const auto sendStretch = [&] {
        Send(tally.Get(), sent + 1, sent + kStretch);
        sent += kStretch;
    };
    sendStretch();
    const auto restart = [&](NatsServer* server) {
        ASSERT_NE(server, nullptr) << a.Errors() << m_Debug.Text();
        server->Stop();
        // While the clients of the killed server are still finding another.
        for (int part = 0; part < 4; ++part) {
            std::this_thread::sleep_for(100ms);
            sendStretch();
        }
        ASSERT_TRUE(server->Start());
        sendStretch();
    };
    restart(cluster.InUseBy("a", a.Errors()));
    restart(cluster.InUseBy("b", m_Debug.Text()));
    std::map<int, int> counts;
    EXPECT_TRUE(WaitUntil(
        [&] {
            counts.clear();
            AddTally(AskTally(), counts);
            return counts.size() >= static_cast<size_t>(sent);
        },
        60s))
        << counts.size() << "\n" << a.Errors();
    ExpectWholeAndOnce(counts, sent);
    const RemoteStats stats = m_Bridge->Stats();
    EXPECT_EQ(stats.sent, static_cast<uint64_t>(sent));
    EXPECT_EQ(stats.dropped, 0u);
    EXPECT_EQ(a.Stop(SIGTERM), 0) << a.Errors();
    EXPECT_EQ(a.Errors().find("cannot have its messages kept"), std::string::npos) << a.Errors();
}

TEST_F(DurableTest, WhatTheStoreHandsOutAgainIsDeliveredOnceAndWhatIsForgedIsDropped)
{
    ASSERT_TRUE(m_Store.Start());
    RemoteSettings::SetExports({"CProbe", "CPlain"});
    RemoteSettings::SetDurable({"CProbe"});
    StartBridge(m_Store.Url());
    BareNode x(m_Store.Url(), "x");
    Envelope once = x.From(Envelope::Kind::Dispatch, "CProbe", "TestMessage", kTestPayload);
    once.sequence = 1;
    x.Publish("norv.durable.b.x", once);
    x.Publish("norv.durable.b.x", once);
    Envelope forged = once;
    forged.senderNode = "y";
    forged.sequence = 2;
    x.Publish("norv.durable.b.x", forged);
    Envelope plain = x.From(Envelope::Kind::Dispatch, "CPlain", "TestMessage", kTestPayload);
    plain.sequence = 3;
    x.Publish("norv.durable.b.x", plain);
    x.Flush();
    EXPECT_TRUE(WaitUntil([&] { return m_Bridge->Stats().duplicates == 1 && m_Bridge->Stats().dropped == 2; }, 5s))
        << m_Bridge->Stats().duplicates << " " << m_Bridge->Stats().dropped;
    EXPECT_EQ(m_Probe->WaitFor(2, 300ms).size(), 1u);
    EXPECT_EQ(Dropped(*m_Bridge, DropReason::Forged), 1u);
    EXPECT_EQ(Dropped(*m_Bridge, DropReason::UnknownTarget), 1u);
}

// Node alpha keeps CTally durable; this process is beta; each logs in as
// its own user of the sample configuration.
TEST_F(DurableTest, TheSampleConfigurationLetsEachNodeUseItsOwnPartOfTheStore)
{
    NatsServer server({"-c", NORV_SAMPLE_SERVER_CONF, "-js", "-sd", m_Folder.Path()}, 0,
                      {"NORV_ALPHA_PASSWORD=pa", "NORV_BETA_PASSWORD=pb"});
    ASSERT_TRUE(server.Start());
    ChildProcess alpha;
    ASSERT_TRUE(alpha.Start(NORV_REMOTE_TESTS, {"--child-node"},
                            {"NORV_NODE=alpha", "NORV_NATS_URL=" + server.Url(), "NORV_NATS_USER=alpha",
                             "NORV_NATS_PASSWORD=pa", "NORV_REMOTE_EXPORT=CTally", "NORV_REMOTE_DURABLE=CTally",
                             "NORV_REMOTE_ANNOUNCE_MS=" + std::to_string(kAnnounceMs)}));
    ASSERT_TRUE(WaitUntil([&] { return alpha.Output().find("ready") != std::string::npos || !alpha.Running(); }, 20s))
        << alpha.Errors();
    RemoteSettings::SetUser("beta");
    RemoteSettings::SetPassword("pb");
    RemoteSettings::SetNode("beta");
    RemoteSettings::SetServers(server.Url());
    m_Bridge = RemoteBridge::Start();
    ASSERT_TRUE(WaitUntil([] { return Lookup("CTally@alpha") != nullptr; }, 10s)) << alpha.Errors();
    Send(Lookup("CTally@alpha"), 1, 100);
    std::map<int, int> counts;
    EXPECT_TRUE(WaitUntil(
        [&] {
            counts.clear();
            AddTally(AskTally("alpha"), counts);
            return counts.size() == 100;
        },
        10s))
        << counts.size() << "\n" << alpha.Errors();
    EXPECT_EQ(alpha.Stop(SIGTERM), 0);
    EXPECT_EQ(alpha.Errors().find("Permissions Violation"), std::string::npos) << alpha.Errors();
    EXPECT_EQ(alpha.Errors().find("cannot have its messages kept"), std::string::npos) << alpha.Errors();
    EXPECT_EQ(m_Debug.Text().find("Permissions Violation"), std::string::npos) << m_Debug.Text();
    EXPECT_EQ(m_Bridge->Stats().dropped, 0u);
}

TEST_F(RemoteTest, WithoutAStoreOnTheServerADurableExportIsDeliveredAtMostOnceAndSaysSo)
{
    // Outlives the bridge, which reports until the fixture stops it.
    DebugCapture& debug = m_Debug;
    RemoteSettings::SetExports({"CProbe"});
    RemoteSettings::SetDurable({"CProbe", "CMissing"});
    StartBridge(m_Server.Url());
    EXPECT_NE(debug.Text().find("Remote: \"CMissing\" cannot be durable: node b does not export it"),
              std::string::npos)
        << debug.Text();
    EXPECT_NE(debug.Text().find("Remote: node b cannot have its messages kept by the server: the server has no "
                                "JetStream (start it with -js); they are delivered at most once"),
              std::string::npos)
        << debug.Text();
    BareNode x(m_Server.Url(), "x");
    x.Publish("norv.node.b.x", x.From(Envelope::Kind::Dispatch, "CProbe", "TestMessage", kTestPayload));
    x.Flush();
    EXPECT_EQ(m_Probe->WaitFor(1, 5s).size(), 1u);
}

} // namespace
} // namespace norv::remote::test
