// SPDX-License-Identifier: MIT
// Discovery that costs what changes: nodes in a ring of names, each
// watching the next one's heartbeat and telling the others of its silence;
// a hello answered by each node alone; a roll call after a reconnection.
// This process is node "b".
#include "RemoteFixture.h"

#include "remote/NodeWatch.h"
#include "remote/RemoteSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace norv::remote::test {
namespace {

using namespace std::chrono_literals;
using Clock = NodeWatch::Clock;

TEST(NodeWatchTest, EachNodeWatchesTheNextLivingNameAndTheLastWatchesTheFirst)
{
    const struct {
        const char* self;
        std::vector<std::string> living;
        const char* watched;
    } cases[] = {
        {"b", {"a", "b", "c", "d"}, "c"}, {"d", {"a", "b", "c", "d"}, "a"}, {"b", {"d", "a"}, "d"},
        {"b", {"b"}, ""},                 {"b", {}, ""},                    {"a1", {"a10", "a2", "a"}, "a10"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NodeWatch(c.self, 1s, 3).NextOf(c.living), c.watched) << c.self;
}

TEST(NodeWatchTest, SilenceCountsFromTheLastWordOrFromTheStartOfTheWatch)
{
    const Clock::time_point t0{};
    NodeWatch watch("b", 100ms, 3);
    EXPECT_TRUE(watch.Watch("c", t0 + 1s));
    EXPECT_FALSE(watch.Watch("c", t0 + 2s));
    // Last heard long ago, but only just watched: it has its grace.
    EXPECT_FALSE(watch.IsSilent("c", t0, t0 + 1s + 300ms));
    EXPECT_TRUE(watch.IsSilent("c", t0, t0 + 1s + 301ms));
    EXPECT_FALSE(watch.IsSilent("c", t0 + 2s, t0 + 2s + 300ms));
    // Another node is not watched here: never silent for this one.
    EXPECT_FALSE(watch.IsSilent("d", t0, t0 + 10s));

    // A roll call: who was last heard before it and has not answered within the grace.
    watch.RollCall(t0 + 10s);
    EXPECT_FALSE(watch.IsSilent("d", t0, t0 + 10s + 300ms));
    EXPECT_TRUE(watch.IsSilent("d", t0, t0 + 10s + 301ms));
    EXPECT_FALSE(watch.IsSilent("d", t0 + 10s + 1ms, t0 + 11s));
}

// c1 and c2 run as their own processes; b watches c1, c1 watches c2, c2
// watches b. c2 dies without a goodbye: only c1 hears its silence, and b
// learns it from c1.
TEST_F(RemoteTest, ANodeThatDiesUnwatchedHereIsToldByItsWatcherOnce)
{
    StartBridge(m_Server.Url());
    ChildProcess c1, c2;
    StartChild(c1, "c1", m_Server.Url());
    StartChild(c2, "c2", m_Server.Url());
    m_Probe->Watch(Lookup("CEcho@c2"));
    m_Probe->Watch(Lookup("CEcho@c1"));
    // No false alarm while all live.
    std::this_thread::sleep_for(std::chrono::milliseconds(6 * kAnnounceMs));
    EXPECT_EQ(m_Probe->WaitFor(1, 0ms).size(), 0u);
    c2.Stop(SIGKILL);
    const auto told = m_Probe->WaitFor(1, 5s);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].sender, "CEcho@c2");
    EXPECT_EQ(told[0].detail, "node gone");
    EXPECT_EQ(Lookup("CEcho@c2"), nullptr);
    // c1 now watches b, and b still watches c1: nobody else leaves.
    std::this_thread::sleep_for(std::chrono::milliseconds(6 * kAnnounceMs));
    EXPECT_EQ(m_Probe->WaitFor(2, 0ms).size(), 1u);
    EXPECT_NE(Lookup("CEcho@c1"), nullptr);
    EXPECT_EQ(c1.Stop(SIGTERM), 0) << c1.Errors();
}

TEST_F(RemoteTest, ANodeSaidToBeSilentThatLivesSaysSoAndAClaimOnAnotherRunIsIgnored)
{
    StartBridge(m_Server.Url());
    BareNode x(m_Server.Url(), "x"), y(m_Server.Url(), "y");
    Listener announcementsOfB(m_Server.Url(), "norv.announce.b");
    y.Announce({"CEcho"});
    ASSERT_TRUE(WaitUntil([] { return Lookup("CEcho@y") != nullptr; }, 5s));
    m_Probe->Watch(Lookup("CEcho@y"));

    x.SaySilent("b", m_Bridge->GetRun());
    EXPECT_TRUE(WaitUntil([&] { return announcementsOfB.Count() == 1; }, 5s)) << announcementsOfB.Count();
    x.SaySilent("b", m_Bridge->GetRun() + 1);
    x.SaySilent("y", y.m_Incarnation + 1);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(announcementsOfB.Count(), 1);
    EXPECT_NE(Lookup("CEcho@y"), nullptr);

    x.SaySilent("y", y.m_Incarnation);
    const auto told = m_Probe->WaitFor(1, 5s);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].detail, "node gone");
}

// A bare node's heartbeat, while it lasts.
class Heartbeat {
public:
    explicit Heartbeat(BareNode& node)
        : m_Thread([this, &node] {
              while (!m_Stop) {
                  node.Publish("norv.alive." + node.m_Node, node.From(Envelope::Kind::Mark, "", "", ""));
                  std::this_thread::sleep_for(50ms);
              }
          })
    {
    }
    ~Heartbeat() { Stop(); }
    void Stop()
    {
        m_Stop = true;
        if (m_Thread.joinable())
            m_Thread.join();
    }

private:
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

// b watches x, not y, and y dies while b is away from the server, so that
// no watcher's word about it can reach b: the roll call after b's
// reconnection finds it gone, and x, which beats on, stays.
TEST_F(RemoteTest, AfterAReconnectionANodeNotHeardSinceIsGone)
{
    StartBridge(m_Server.Url(), 1000);
    BareNode x(m_Server.Url(), "x"), y(m_Server.Url(), "y");
    Heartbeat beatOfX(x), beatOfY(y);
    x.Announce({"CEcho"});
    y.Announce({"CEcho"});
    ASSERT_TRUE(WaitUntil([] { return Lookup("CEcho@y") != nullptr && Lookup("CEcho@x") != nullptr; }, 5s));
    m_Probe->Watch(Lookup("CEcho@y"));
    m_Probe->Watch(Lookup("CEcho@x"));
    m_Server.Stop();
    beatOfY.Stop();
    ASSERT_TRUE(m_Server.Start());
    ASSERT_TRUE(WaitUntil([&] { return m_Bridge->Stats().reconnects == 1; }, 10s));
    const auto told = m_Probe->WaitFor(1, 10s);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].sender, "CEcho@y");
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(m_Probe->WaitFor(2, 0ms).size(), 1u);
}

} // namespace
} // namespace norv::remote::test
