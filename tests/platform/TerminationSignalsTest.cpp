// SPDX-License-Identifier: MIT
#include "norv/platform/TerminationSignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>

#include <unistd.h>

namespace norv::platform {
namespace {

// Each case runs in a fresh child process of its own, where no thread older
// than the forwarder could take the signal the default way.
int ReceivedOnTheForwardingThread(int sent)
{
    std::promise<int> received;
    std::future<int> result = received.get_future();
    {
        const TerminationSignals signals([&](int signal) { received.set_value(signal); });
        ::kill(::getpid(), sent);
        if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return -1;
    }
    return result.get();
}

TEST(TerminationSignalsDeathTest, EachSignalReachesTheReceiverAndTheProcessLives)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int sent : {SIGINT, SIGTERM}) {
        EXPECT_EXIT(std::exit(ReceivedOnTheForwardingThread(sent) == sent ? 0 : 1), testing::ExitedWithCode(0), "")
            << TerminationSignals::Name(sent);
    }
}

TEST(TerminationSignals, NamesTheTwoItTakes)
{
    EXPECT_EQ("SIGINT", TerminationSignals::Name(SIGINT));
    EXPECT_EQ("SIGTERM", TerminationSignals::Name(SIGTERM));
    EXPECT_EQ("signal 1", TerminationSignals::Name(1));
}

} // namespace
} // namespace norv::platform
