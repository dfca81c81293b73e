// SPDX-License-Identifier: MIT
// A request from outside any component, waited for on threads of the
// program's own while the target runs on its worker.
#include "SchedulerFixture.h"
#include "norv/messaging/Requests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace lorvat {
namespace {

using namespace std::chrono_literals;
using test::Lifetimes;
using test::Probe;
using test::SchedulerFixture;
using test::TrackedMessage;

class RequestWaitTest : public SchedulerFixture {
protected:
    // "Answerer" on the default scheduler's worker, answering with an
    // IntegerMsg that carries the worker's own count of what it handled.
    Probe* Answerer()
    {
        m_Answerer.OnMessage([this](CMessage*) {
            m_Gate.wait();
            auto* reply = new IntegerMsg;
            reply->HoldObject();
            reply->SetNum(++m_Answered);
            return reply;
        });
        m_Answerer.Filed();
        return &m_Answerer;
    }
    void TearDown() override
    {
        m_Answerer.DetachScheduler();
        SchedulerFixture::TearDown();
    }
    std::shared_future<void> m_Gate = [] {
        std::promise<void> open;
        open.set_value();
        return open.get_future().share();
    }();
    int m_Answered = 0;
    Probe m_Answerer{"Answerer"};
};

TEST_F(RequestWaitTest, ThreadsWithNoComponentGetTheirOwnReplies)
{
    Answerer();
    std::vector<std::future<int>> answers;
    for (int thread = 0; thread < 4; ++thread)
        answers.push_back(std::async(std::launch::async, [] {
            int got = 0;
            for (int i = 0; i < 50; ++i)
                if (HoldPtr<IntegerMsg> reply = Request<IntegerMsg>("Answerer", MakeMessage<CMessage>(), 10s))
                    ++got;
            return got;
        }));
    for (auto& answer : answers)
        EXPECT_EQ(answer.get(), 50);
    EXPECT_EQ(m_Answered, 200);
}

// The reply that comes after the waiter's time-out reaches nobody: dropped,
// counted, and no waiter is left behind.
TEST_F(RequestWaitTest, ATimedOutRequestDropsItsLateReply)
{
    std::promise<void> open;
    m_Gate = open.get_future().share();
    Probe* answerer = Answerer();
    EXPECT_FALSE(Request<IntegerMsg>(answerer, MakeMessage<CMessage>(), 20ms));
    open.set_value();
    EXPECT_TRUE(EventMessage::QueueBehindAndWait(answerer, 10000));
    EXPECT_EQ(answerer->GetCounters().UndeliveredReplies(), 1u);
    HoldPtr<IntegerMsg> next = Request<IntegerMsg>(answerer, MakeMessage<CMessage>(), 10s);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->GetNum(), 2) << "the next request gets its own reply, not the late one";
}

} // namespace
} // namespace lorvat
