// SPDX-License-Identifier: MIT
// Ten node processes, n0 to n9, on a routed cluster of three servers, each
// chattering to all the others (dispatches, calls, shouts, and the answers
// they draw) while one server is killed and started again and two nodes
// stop and start again. At the end the books of every run add up, and each
// watcher was told once of each departure it lived through.
#include "RemoteFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace norv::remote::test {
namespace {

using namespace std::chrono_literals;

std::string DeparturesOf(const std::string& output)
{
    const auto at = output.rfind("departures");
    if (at == std::string::npos)
        return "(none written)";
    const auto start = output.find_first_not_of(' ', at + 10);
    const auto end = output.find('\n', at);
    return start == std::string::npos || start >= end ? "" : output.substr(start, end - start);
}

class TenNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/norv-ten-XXXXXX";
        m_Folder = ::mkdtemp(pattern);
        m_StopFile = m_Folder + "/stop";
    }
    void TearDown() override { std::filesystem::remove_all(m_Folder); }

    // A run of node i; waits for it to be ready.
    ChildProcess& StartNode(int i, const std::string& servers)
    {
        m_Runs.push_back({i, std::make_unique<ChildProcess>()});
        ChildProcess& run = *m_Runs.back().process;
        const bool started =
            run.Start(NORV_REMOTE_TESTS, {"--child-node"},
                      {"NORV_NODE=n" + std::to_string(i), "NORV_NATS_URL=" + servers,
                       "NORV_REMOTE_EXPORT=CEcho,CReplier", "NORV_REMOTE_SHOUTS=Test3Message",
                       "NORV_REMOTE_ANNOUNCE_MS=" + std::to_string(kAnnounceMs), "NORV_TEST_CHATTER=" + m_StopFile});
        EXPECT_TRUE(started);
        EXPECT_TRUE(WaitUntil([&] { return run.Output().find("ready") != std::string::npos || !run.Running(); }, 20s))
            << run.Errors();
        return run;
    }
    ChildProcess& RunningNode(int i)
    {
        for (auto it = m_Runs.rbegin(); it != m_Runs.rend(); ++it)
            if (it->node == i)
                return *it->process;
        throw std::logic_error("no such node");
    }

    struct Run {
        int node;
        std::unique_ptr<ChildProcess> process;
    };
    std::string m_Folder, m_StopFile;
    std::vector<Run> m_Runs;
};

TEST_F(TenNodeTest, TenNodesOnThreeServersKeepTheirBooksThroughAServerAndTwoNodesRestarting)
{
    std::string servers;
    std::vector<std::unique_ptr<NatsServer>> cluster = RoutedServers(3, servers);
    ASSERT_EQ(cluster.size(), 3u);
    constexpr int kNodes = 10;
    for (int i = 0; i < kNodes; ++i)
        StartNode(i, servers);
    std::this_thread::sleep_for(2s);

    cluster[1]->Stop();
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(cluster[1]->Start());
    std::this_thread::sleep_for(1s);
    for (int restarted : {3, 7}) {
        EXPECT_EQ(RunningNode(restarted).Stop(SIGTERM), 0) << RunningNode(restarted).Errors();
        std::this_thread::sleep_for(500ms);
        StartNode(restarted, servers);
        std::this_thread::sleep_for(1s);
    }
    std::this_thread::sleep_for(1s);

    // Quiet, then a few periods for the last marks, which count a loss at
    // a stream's end; then all stop.
    std::ofstream(m_StopFile).put('\n');
    std::this_thread::sleep_for(std::chrono::milliseconds(6 * kAnnounceMs));
    for (Run& run : m_Runs)
        if (run.process->Running())
            kill(run.process->Pid(), SIGTERM);
    Totals all;
    std::string reports; // each run's own account, for a failure
    for (Run& run : m_Runs) {
        EXPECT_EQ(run.process->Stop(SIGTERM), 0) << "n" << run.node << ": " << run.process->Errors();
        const std::string errors = run.process->Errors();
        const auto at = errors.rfind("Remote: node n" + std::to_string(run.node) + " sent");
        if (at != std::string::npos)
            reports += "\n" + errors.substr(at, errors.find('\n', at) - at);
        const Totals books = TotalsOf(run.process->Errors());
        EXPECT_TRUE(books.found) << "n" << run.node << ": " << run.process->Errors();
        all.sent += books.sent;
        all.received += books.received;
        all.dropped += books.dropped;
        all.shoutsSent += books.shoutsSent;
        all.shoutsReceived += books.shoutsReceived;
        all.shoutsDropped += books.shoutsDropped;
    }
    for (auto& server : cluster)
        server->Stop();
    std::printf("ten nodes: sent %llu (shouts %llu), received %llu (shouts %llu), dropped %llu (shouts %llu)\n",
                static_cast<unsigned long long>(all.sent), static_cast<unsigned long long>(all.shoutsSent),
                static_cast<unsigned long long>(all.received), static_cast<unsigned long long>(all.shoutsReceived),
                static_cast<unsigned long long>(all.dropped), static_cast<unsigned long long>(all.shoutsDropped));
    // Each direct message is received or counted dropped once; a shout is
    // heard (or counted missing) by each node that listened.
    EXPECT_GT(all.received, 10000u);
    EXPECT_EQ(all.sent - all.shoutsSent, all.received - all.shoutsReceived + all.dropped - all.shoutsDropped)
        << "sent " << all.sent << ", received " << all.received << ", dropped " << all.dropped << reports;
    EXPECT_GT(all.shoutsReceived, all.shoutsSent);
    EXPECT_LE(all.shoutsReceived + all.shoutsDropped, (kNodes - 1) * all.shoutsSent)
        << all.shoutsReceived << " + " << all.shoutsDropped << " of " << all.shoutsSent;

    // n3 went first, while n7's first run lived; n7 went while n3's second did.
    for (Run& run : m_Runs) {
        const bool first = &run == &m_Runs[static_cast<size_t>(run.node)];
        std::string expected = "n3=1 n7=1";
        if (run.node == 3)
            expected = first ? "" : "n7=1";
        if (run.node == 7)
            expected = first ? "n3=1" : "";
        EXPECT_EQ(DeparturesOf(run.process->Output()), expected)
            << "n" << run.node << (first ? "" : " again") << run.process->Errors();
    }
}

} // namespace
} // namespace norv::remote::test
