// SPDX-License-Identifier: MIT
// Loss that someone counts: a numbered stream from this process (node "b")
// to a child node "a" and back, through a server that restarts, a node that
// cannot keep up and a cluster that loses the receiver's server. Over both
// nodes, what was sent is what was received plus what was counted dropped.
#include "RemoteFixture.h"

#include "remote/Announcement.h"
#include "remote/RemotePingMsg.h"
#include "remote/RemoteSettings.h"

#include "norv/messaging/StandardMessages.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <thread>

namespace norv::remote::test {
namespace {

using namespace std::chrono_literals;

class LossTest : public RemoteTest {
protected:
    // count TestMessages from the probe to the target, about rate a second.
    void Stream(lorvat::CComponent* target, int count, int perMillisecond)
    {
        for (int i = 0; i < count; ++i) {
            m_Probe->Send(target, Message("TestMessage"));
            if (i % perMillisecond == perMillisecond - 1)
                std::this_thread::sleep_for(1ms);
        }
    }

    // Stops a (its bridge reports its totals) and checks both nodes' books.
    Totals CheckTheBooks(ChildProcess& a)
    {
        // Time for the last marks, which count a loss at a stream's end.
        std::this_thread::sleep_for(std::chrono::milliseconds(4 * kAnnounceMs));
        EXPECT_EQ(a.Stop(SIGTERM), 0) << a.Errors();
        const Totals there = TotalsOf(a.Errors());
        EXPECT_TRUE(there.found) << a.Errors();
        EXPECT_TRUE(WaitUntil([&] { return m_Bridge->Nodes().empty(); }, 5s));
        lorvat::EventMessage::QueueBehindAndWait(m_Probe.Get(), 5000);
        // What a sent last may still wait in this node's client; it settles.
        // What a run killed before confirmed went with its books.
        auto balanced = [&] {
            const RemoteStats here = m_Bridge->Stats();
            return here.sent + there.sent ==
                   here.confirmedByGone + here.received + there.received + here.dropped + there.dropped;
        };
        WaitUntil(balanced, 10s);
        const RemoteStats here = m_Bridge->Stats();
        EXPECT_EQ(here.sent + there.sent,
                  here.confirmedByGone + here.received + there.received + here.dropped + there.dropped)
            << "b sent " << here.sent << ", received " << here.received << ", dropped " << here.dropped
            << ", confirmed by gone runs " << here.confirmedByGone << "; b said " << m_Debug.Text() << "; a said "
            << a.Errors();
        Totals both{here.sent + there.sent, here.received + there.received, here.dropped + there.dropped, true};
        std::printf("both nodes: sent %llu, received %llu, dropped %llu\n", static_cast<unsigned long long>(both.sent),
                    static_cast<unsigned long long>(both.received), static_cast<unsigned long long>(both.dropped));
        return both;
    }
};

TEST_F(LossTest, AServerRestartedUnderAStreamLosesNothingUncounted)
{
    ChildProcess a;
    StartBridge(m_Server.Url());
    StartChild(a, "a", m_Server.Url());
    lorvat::HoldPtr<lorvat::CComponent> echo(Lookup("CEcho@a"));
    std::thread restarter([&] {
        std::this_thread::sleep_for(300ms);
        m_Server.Stop();
        std::this_thread::sleep_for(1000ms);
        m_Server.Start();
    });
    Stream(echo.Get(), 40000, 20);
    restarter.join();
    ASSERT_TRUE(WaitUntil([] { return Lookup("CEcho@a") != nullptr; }, 10s)) << a.Errors();
    echo.Reset();
    const Totals both = CheckTheBooks(a);
    EXPECT_GT(both.received, 0u);
    EXPECT_EQ(m_Bridge->Stats().reconnects, 1u);
}

TEST_F(LossTest, WhatANodeTooSlowToTakeItDropsIsCountedAndReported)
{
    ChildProcess a;
    RemoteSettings::SetCallTimeoutMs(5000);
    StartBridge(m_Server.Url());
    StartChild(a, "a", m_Server.Url(), {"NORV_REMOTE_QUEUE_LIMIT=1000"});
    lorvat::HoldPtr<lorvat::CComponent> echo(Lookup("CEcho@a"));
    lorvat::HoldPtr<lorvat::CComponent> sleeper(Lookup("CSequencer@a"));
    // While this call holds a's default thread, what arrives for the echo
    // there waits in its queue, up to the limit.
    std::thread caller([&] {
        auto* slow = dynamic_cast<lorvat::StringMsg*>(Message("StringMsg"));
        slow->SetString("sleep 1500");
        lorvat::HoldPtr<lorvat::CMessage>::Adopt(m_Probe->Call(sleeper.Get(), slow));
    });
    std::this_thread::sleep_for(200ms);
    Stream(echo.Get(), 5000, 50);
    caller.join();
    echo.Reset();
    sleeper.Reset();
    const Totals both = CheckTheBooks(a);
    EXPECT_GE(both.dropped, 3000u);
    EXPECT_NE(a.Errors().find("node a does not keep up: component CEcho has 1000 messages waiting"),
              std::string::npos)
        << a.Errors();
    // The sender was told.
    EXPECT_EQ(m_Bridge->Stats().lostThere, both.dropped);
    EXPECT_NE(m_Debug.Text().find("node a missed"), std::string::npos) << m_Debug.Text();
}

TEST_F(LossTest, AReceiverThatLeavesInTheMiddleOfAStreamLeavesNothingUncounted)
{
    ChildProcess a;
    StartBridge(m_Server.Url());
    StartChild(a, "a", m_Server.Url());
    lorvat::HoldPtr<lorvat::CComponent> echo(Lookup("CEcho@a"));
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        a.Stop(SIGTERM);
    });
    Stream(echo.Get(), 20000, 20);
    stopper.join();
    echo.Reset();
    CheckTheBooks(a);
}

// Killed (no goodbye) and started again under its name within half a
// second, under a stream to its CTally: what the first run heard after its
// last receipt, and what was sent while no run listened, is counted here.
TEST_F(LossTest, AReceiverKilledAndRestartedUnderAStreamLeavesNothingUncounted)
{
    const std::vector<std::string> exports{"NORV_REMOTE_EXPORT=CEcho,CTally"}; // the tally answers nothing
    ChildProcess first, second;
    StartBridge(m_Server.Url());
    StartChild(first, "a", m_Server.Url(), exports);
    ASSERT_TRUE(WaitUntil([] { return Lookup("CTally@a") != nullptr; }, 10s));
    lorvat::HoldPtr<lorvat::CComponent> tally(Lookup("CTally@a"));
    const lorvat::CComponent* firstTally = tally.Get();
    std::thread restarter([&] {
        std::this_thread::sleep_for(300ms);
        kill(first.Pid(), SIGKILL);
        first.Wait(5s);
        std::this_thread::sleep_for(200ms);
        StartChild(second, "a", m_Server.Url(), exports);
    });
    // On, to whichever run is there, until the second has had its share.
    int toSecond = 0, sent = 0;
    const auto began = std::chrono::steady_clock::now(), until = began + 30s;
    for (int i = 1; toSecond < 5000 && std::chrono::steady_clock::now() < until; ++i, ++sent) {
        if (i % 100 == 0) {
            lorvat::CComponent* now = Lookup("CTally@a");
            if (now && now != tally.Get())
                tally = lorvat::HoldPtr<lorvat::CComponent>(now);
        }
        toSecond += tally.Get() != firstTally ? 1 : 0;
        auto* number = dynamic_cast<lorvat::IntegerMsg*>(Message("IntegerMsg"));
        number->SetNum(i);
        m_Probe->Send(tally.Get(), number);
        if (i % 30 == 0)
            std::this_thread::sleep_for(1ms);
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    std::printf("streamed %d in %lld ms\n", sent, static_cast<long long>(took.count()));
    restarter.join();
    ASSERT_EQ(toSecond, 5000) << second.Errors();
    tally.Reset();
    const Totals both = CheckTheBooks(second);
    const RemoteStats here = m_Bridge->Stats();
    EXPECT_GT(here.confirmedByGone, 0u);
    EXPECT_GT(both.received, 0u);
    EXPECT_EQ(Count(m_Debug.Text(), DropReasonText(DropReason::Unconfirmed)), 1u) << m_Debug.Text();
}

// The sender's side of the receipts, with a bare client as receiving node
// x and its runs: each run's books here, by what it confirmed.
TEST_F(LossTest, WhatAGoneRunConfirmedStandsForItsBooksAndWhatItDidNotIsDroppedHereOnce)
{
    RemoteSettings::SetExports({"CProbe"});
    StartBridge(m_Server.Url());
    auto confirm = [&](BareNode& run, uint64_t sequence) {
        Envelope receipt = run.From(Envelope::Kind::Receipt, "", "", "");
        receipt.targetIncarnation = m_Bridge->GetRun();
        receipt.sequence = sequence;
        run.Publish("norv.node.b.x", receipt);
        run.Flush();
    };
    // One for this node's probe behind what a run published: once it has
    // come, so has the rest.
    size_t delivered = 0;
    auto behind = [&](BareNode& run) {
        run.Publish("norv.node.b.x", run.From(Envelope::Kind::Dispatch, "CProbe", "TestMessage", kTestPayload));
        run.Flush();
        ASSERT_EQ(m_Probe->WaitFor(++delivered, 5s).size(), delivered);
    };
    auto sendTen = [&] {
        const uint64_t before = m_Bridge->Stats().sent;
        ASSERT_TRUE(WaitUntil([] { return Lookup("C1@x") != nullptr; }, 5s));
        lorvat::HoldPtr<lorvat::CComponent> c1(Lookup("C1@x"));
        Stream(c1.Get(), 10, 10);
        ASSERT_EQ(m_Bridge->Stats().sent, before + 10);
    };
    auto books = [&] { return std::make_pair(m_Bridge->Stats().confirmedByGone, Dropped(*m_Bridge, DropReason::Unconfirmed)); };
    using Books = std::pair<uint64_t, uint64_t>;

    BareNode first(m_Server.Url(), "x", 1);
    first.Announce({"C1"});
    sendTen();
    confirm(first, 6);
    // Silent: taken for gone, and counted; it speaks again: taken back.
    ASSERT_TRUE(WaitUntil([&] { return books() == Books(6, 4); }, 5s)) << books().first << " " << books().second;
    confirm(first, 6);
    ASSERT_TRUE(WaitUntil([&] { return books() == Books(0, 0); }, 5s)) << books().first << " " << books().second;
    // Silent again, then its goodbye says what it heard (nothing) after all.
    ASSERT_TRUE(WaitUntil([&] { return books() == Books(6, 4); }, 5s)) << books().first << " " << books().second;
    first.Announce({}, true);
    ASSERT_TRUE(WaitUntil([&] { return Dropped(*m_Bridge, DropReason::LeftFirst) == 10; }, 5s));
    EXPECT_EQ(books(), Books(0, 0));
    // A receipt beyond what was sent confirms what was sent, no more; then
    // a new run: the one before is gone for good.
    BareNode second(m_Server.Url(), "x", 2);
    second.Announce({"C1"});
    sendTen();
    confirm(second, 1000);
    behind(second);
    sendTen();
    BareNode third(m_Server.Url(), "x", 3);
    third.Announce({"C1"});
    ASSERT_TRUE(WaitUntil([&] { return books().first > 0; }, 5s));
    EXPECT_EQ(books(), Books(10, 10));
    EXPECT_EQ(Count(m_Debug.Text(), DropReasonText(DropReason::Unconfirmed)), 1u) << m_Debug.Text();
    // Its goodbye, come after the new run's first word (through another
    // server, say), says what it heard after all.
    Announcement goodbye;
    goodbye.node = "x";
    goodbye.incarnation = second.m_Incarnation;
    goodbye.leaving = true;
    goodbye.heard.push_back({"b", m_Bridge->GetRun(), 15});
    second.PublishBytes("norv.announce.x", goodbye.Encode());
    second.Flush();
    ASSERT_TRUE(WaitUntil([&] { return Dropped(*m_Bridge, DropReason::LeftFirst) == 15; }, 5s));
    EXPECT_EQ(books(), Books(0, 0));

    // The receiving side: one numbered for an earlier run of this node is
    // its sender's to count; one without a number, this node's.
    Envelope numbered = third.From(Envelope::Kind::Dispatch, "CProbe", "TestMessage", kTestPayload);
    numbered.targetIncarnation = m_Bridge->GetRun() + 1;
    numbered.sequence = 1;
    Envelope unnumbered = numbered;
    unnumbered.sequence = 0;
    third.Publish("norv.node.b.x", numbered);
    third.Publish("norv.node.b.x", unnumbered);
    behind(third);
    // Counted received just after it was queued to the probe.
    EXPECT_TRUE(WaitUntil([&] { return m_Bridge->Stats().received == delivered; }, 5s));
    EXPECT_EQ(Dropped(*m_Bridge, DropReason::EarlierRun), 1u);
    EXPECT_EQ(m_Bridge->Stats().dropped, 10u + 5u + 1u);
}

// A restarted node's first words may come before its announcement (they
// come through another of the client's threads): dropped as from a node not
// announced, and its numbering starts behind them, so none counts twice.
TEST_F(LossTest, WhatARestartedNodeSaidBeforeItsAnnouncementIsCountedOnce)
{
    RemoteSettings::SetExports({"CProbe"});
    StartBridge(m_Server.Url());
    BareNode first(m_Server.Url(), "x", 1);
    first.Announce({"C1"});
    ASSERT_TRUE(WaitUntil([] { return Lookup("C1@x") != nullptr; }, 5s));
    BareNode second(m_Server.Url(), "x", 2);
    auto numbered = [&](uint64_t sequence) {
        Envelope dispatch = second.From(Envelope::Kind::Dispatch, "CProbe", "TestMessage", kTestPayload);
        dispatch.sequence = sequence;
        second.Publish("norv.node.b.x", dispatch);
        second.Flush();
    };
    numbered(1);
    numbered(3); // the second lost on the way
    ASSERT_TRUE(WaitUntil([&] { return Dropped(*m_Bridge, DropReason::UnknownNode) == 2; }, 5s));
    second.Announce({"C1"});
    ASSERT_TRUE(WaitUntil([&] { return Dropped(*m_Bridge, DropReason::Lost) == 1; }, 5s));
    numbered(4);
    ASSERT_EQ(m_Probe->WaitFor(1, 5s).size(), 1u);
    EXPECT_TRUE(WaitUntil([&] { return m_Bridge->Stats().received == 1; }, 5s));
    EXPECT_EQ(m_Bridge->Stats().dropped, 3u);
    EXPECT_EQ(Dropped(*m_Bridge, DropReason::Lost), 1u);
}

TEST_F(LossTest, AMessageThatCannotLeaveLeavesNoGapInTheNumbering)
{
    ChildProcess a;
    StartBridge(m_Server.Url());
    StartChild(a, "a", m_Server.Url());
    lorvat::HoldPtr<lorvat::CComponent> echo(Lookup("CEcho@a"));
    auto* large = dynamic_cast<RemotePingMsg*>(Message("RemotePingMsg"));
    large->SetPayload(std::string(2 * 1024 * 1024, 'x')); // more than the server takes
    m_Probe->Send(echo.Get(), large);
    Stream(echo.Get(), 10, 10);
    EXPECT_EQ(m_Probe->WaitFor(10, 5s).size(), 10u);
    echo.Reset();
    const Totals both = CheckTheBooks(a);
    EXPECT_EQ(both.dropped, 1u);
    EXPECT_EQ(m_Bridge->Stats().droppedBy.at(DropReasonText(DropReason::Oversize)), 1u);
}

TEST_F(LossTest, AReceiverWhoseServerDiesInAClusterFailsOverAndTheCountsAddUp)
{
    std::string clientList;
    std::vector<std::unique_ptr<NatsServer>> servers = RoutedServers(3, clientList);
    ASSERT_EQ(servers.size(), 3u);
    ChildProcess a;
    ASSERT_TRUE(a.Start(NORV_REMOTE_TESTS, {"--child-node"},
                        {"NORV_NODE=a", "NORV_NATS_URL=" + clientList, "NORV_REMOTE_EXPORT=CEcho",
                         "NORV_REMOTE_ANNOUNCE_MS=" + std::to_string(kAnnounceMs)}));
    ASSERT_TRUE(WaitUntil([&] { return a.Output().find("ready") != std::string::npos || !a.Running(); }, 20s));
    // The line names the one server in use.
    std::smatch match;
    const std::string started = a.Errors();
    ASSERT_TRUE(std::regex_search(started, match, std::regex(R"(node a connected to nats://127\.0\.0\.1:(\d+)\n)")))
        << started;
    const int used = std::stoi(match[1]);
    size_t theirs = 0, ours = 1;
    for (size_t i = 0; i < servers.size(); ++i)
        if (servers[i]->Port() == used)
            theirs = i;
    ours = (theirs + 1) % servers.size();
    StartBridge(servers[ours]->Url());
    ASSERT_TRUE(WaitUntil([] { return Lookup("CEcho@a") != nullptr; }, 10s));
    lorvat::HoldPtr<lorvat::CComponent> echo(Lookup("CEcho@a"));
    std::thread killer([&] {
        std::this_thread::sleep_for(300ms);
        servers[theirs]->Stop();
    });
    Stream(echo.Get(), 20000, 20);
    killer.join();
    echo.Reset();
    ASSERT_TRUE(WaitUntil([&] { return a.Errors().find("reconnected to") != std::string::npos; }, 10s));
    EXPECT_EQ(a.Errors().find("reconnected to nats://127.0.0.1:" + std::to_string(used)), std::string::npos);
    CheckTheBooks(a);
}

} // namespace
} // namespace norv::remote::test
