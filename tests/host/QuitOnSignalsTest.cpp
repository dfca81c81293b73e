// SPDX-License-Identifier: MIT
// How the host ends on a signal. Each case runs in a child process of its own
// (a death test), where the forwarding thread is the only one to take the
// signal and a forced exit ends only the child.
#include "QuitOnSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <unistd.h>

namespace norv::host {
namespace {

using namespace std::chrono_literals;

void WaitFor(const std::atomic<bool>& flag)
{
    for (int i = 0; i < 3000 && !flag.load(); ++i)
        std::this_thread::sleep_for(10ms);
}

void WaitForRequest(const QuitOnSignals& signals)
{
    for (int i = 0; i < 3000 && !signals.Requested(); ++i)
        std::this_thread::sleep_for(10ms);
}

class QuitOnSignalsDeathTest : public testing::Test {
protected:
    QuitOnSignalsDeathTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(QuitOnSignalsDeathTest, AHostThatDoesNotEndInTimeExitsWith128PlusTheSignal)
{
    for (int sent : {SIGINT, SIGTERM}) {
        EXPECT_EXIT(
            {
                QuitOnSignals signals;
                ::kill(::getpid(), sent);
                std::this_thread::sleep_for(60s);
                std::exit(0);
            },
            testing::ExitedWithCode(128 + sent), "no clean end within 2 s of SIG");
    }
}

TEST_F(QuitOnSignalsDeathTest, AHostThatEndsInTimeKeepsItsOwnCode)
{
    EXPECT_EXIT(
        {
            std::atomic<bool> asked{false};
            {
                QuitOnSignals signals;
                const QuitAction quit(signals, [&] { asked.store(true); });
                ::kill(::getpid(), SIGTERM);
                WaitFor(asked);
            }
            std::exit(asked.load() ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
}

TEST_F(QuitOnSignalsDeathTest, AnActionSetAfterTheSignalIsCalledAtOnce)
{
    EXPECT_EXIT(
        {
            bool asked = false;
            {
                QuitOnSignals signals;
                ::kill(::getpid(), SIGTERM);
                WaitForRequest(signals);
                const QuitAction quit(signals, [&] { asked = true; });
            }
            std::exit(asked ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
}

// A job takes its action back before it destroys what the action touches:
// a call already under way must be over by then, and none may follow.
TEST_F(QuitOnSignalsDeathTest, TakingAnActionBackWaitsForItsCallAndEndsTheCalls)
{
    EXPECT_EXIT(
        {
            std::atomic<bool> entered{false};
            std::atomic<bool> finished{false};
            bool finishedWhenTakenBack = false;
            {
                QuitOnSignals signals;
                {
                    const QuitAction quit(signals, [&] {
                        entered.store(true);
                        std::this_thread::sleep_for(300ms);
                        finished.store(true);
                    });
                    ::kill(::getpid(), SIGTERM);
                    WaitFor(entered);
                }
                finishedWhenTakenBack = finished.load();
                entered.store(false);
                ::kill(::getpid(), SIGINT); // the host is ending; nothing to call
                std::this_thread::sleep_for(100ms);
            }
            std::exit(finishedWhenTakenBack && !entered.load() ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
}

} // namespace
} // namespace norv::host
