// SPDX-License-Identifier: MIT
#include "Probes.h"
#include "norv/messaging/MessageQueue.h"
#include "norv/platform/Event.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lorvat {
namespace {

using test::Lifetimes;
using test::TrackedMessage;

bool Signalled(norv::platform::HANDLE event)
{
    return norv::platform::WaitForSingleObject(event, 0) == norv::platform::WAIT_OBJECT_0;
}

// A queue of an owner that has no scheduler, and the messages put into it.
class MessageQueueTest : public ::testing::Test {
protected:
    TrackedMessage* Message(const char* name, bool highPriority = false)
    {
        auto* message = new TrackedMessage(m_Lifetimes, name);
        if (highPriority)
            message->SetHighPriority();
        return message;
    }
    std::string DequeueAll()
    {
        std::string order;
        while (CMessage* message = m_Queue->Dequeue()) {
            order += message->GetName() + ",";
            message->ReleaseObject();
        }
        return order;
    }
    bool EventSet() { return Signalled(m_Queue->GetQueueActiveEvent()); }

    Lifetimes m_Lifetimes;
    CComponent m_Owner{"Owner"};
    std::unique_ptr<MessageQueue> m_Queue = std::make_unique<MessageQueue>(&m_Owner);
};

TEST_F(MessageQueueTest, HighPriorityGoesBeforeThePendingMessages)
{
    m_Queue->Enqueue(Message("A"));
    m_Queue->Enqueue(Message("B"));
    m_Queue->Enqueue(Message("C", true));
    m_Queue->Enqueue(Message("D", true));
    m_Queue->Enqueue(Message("E"));
    EXPECT_EQ(DequeueAll(), "D,C,A,B,E,");
    EXPECT_EQ(m_Queue->Dequeue(), nullptr);
    EXPECT_EQ(m_Lifetimes.destroyed, 5);
}

TEST_F(MessageQueueTest, EventIsSignalledExactlyWhileMessagesWait)
{
    EXPECT_FALSE(EventSet());
    EXPECT_FALSE(m_Queue->HasMessages());
    m_Queue->Enqueue(Message("A"));
    EXPECT_TRUE(EventSet());
    m_Queue->Enqueue(Message("B"));
    m_Queue->Dequeue()->ReleaseObject();
    EXPECT_TRUE(EventSet());
    EXPECT_TRUE(m_Queue->HasMessages());
    m_Queue->Dequeue()->ReleaseObject();
    EXPECT_FALSE(EventSet());
    EXPECT_FALSE(m_Queue->HasMessages());
    // An empty dequeue leaves the event alone and the queue usable.
    EXPECT_EQ(m_Queue->Dequeue(), nullptr);
    EXPECT_FALSE(EventSet());
    m_Queue->Enqueue(Message("C"));
    EXPECT_TRUE(EventSet());
}

TEST_F(MessageQueueTest, FlushWithoutNameReleasesEveryMessageOnce)
{
    TrackedMessage* kept = Message("Kept");
    kept->HoldObject();
    kept->HoldObject();
    m_Queue->Enqueue(Message("A"));
    m_Queue->Enqueue(kept);
    m_Queue->Enqueue(Message("B"));
    m_Queue->FlushMessages("");
    EXPECT_EQ(m_Lifetimes.destroyed, 2);
    EXPECT_EQ(kept->GetHoldCount(), 1);
    EXPECT_FALSE(EventSet());
    EXPECT_EQ(m_Queue->Dequeue(), nullptr);
    kept->ReleaseObject();
    EXPECT_EQ(m_Lifetimes.Alive(), 0);
}

TEST_F(MessageQueueTest, FlushByNameRemovesOnlyThatNameAndKeepsTheOrder)
{
    for (const char* name : {"TestMessage", "A", "TestMessage", "B", "testmessage", "TestMessage"})
        m_Queue->Enqueue(Message(name));
    m_Queue->FlushMessages("TestMessage");
    EXPECT_EQ(m_Lifetimes.destroyed, 3);
    EXPECT_EQ(DequeueAll(), "A,B,testmessage,");
}

// Regression: a flush by name reset the event even when messages stayed, so
// a scheduler waiting on the event never came back for them.
TEST_F(MessageQueueTest, FlushByNameThatLeavesMessagesKeepsTheEventSignalled)
{
    m_Queue->Enqueue(Message("Flushed"));
    m_Queue->Enqueue(Message("Stays"));
    m_Queue->FlushMessages("Flushed");
    EXPECT_TRUE(EventSet());
    m_Queue->FlushMessages("Stays");
    EXPECT_FALSE(EventSet());
    m_Queue->FlushMessages("Absent");
    EXPECT_FALSE(EventSet());
}

TEST_F(MessageQueueTest, DestroyingTheQueueReleasesEachPendingMessageOnce)
{
    TrackedMessage* kept = Message("Kept");
    kept->HoldObject();
    kept->HoldObject();
    m_Queue->Enqueue(Message("A"));
    m_Queue->Enqueue(kept);
    m_Queue.reset();
    EXPECT_EQ(m_Lifetimes.destroyed, 1);
    EXPECT_EQ(kept->GetHoldCount(), 1);
    kept->ReleaseObject();
}

TEST_F(MessageQueueTest, LockedQueueStillServesItsHolder)
{
    m_Queue->LockQueue();
    m_Queue->Enqueue(Message("A"));
    std::thread other([this] { m_Queue->Enqueue(Message("B")); });
    CMessage* first = m_Queue->Dequeue();
    EXPECT_EQ(first->GetName(), "A");
    first->ReleaseObject();
    m_Queue->UnlockQueue();
    other.join();
    EXPECT_EQ(DequeueAll(), "B,");
}

TEST_F(MessageQueueTest, ConcurrentEnqueuersLoseNothing)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < kEach; ++i)
                m_Queue->Enqueue(Message("M", i % 7 == 0));
        });
    int taken = 0;
    while (taken < kThreads * kEach) {
        if (CMessage* message = m_Queue->Dequeue()) {
            message->ReleaseObject();
            ++taken;
        } else {
            norv::platform::WaitForSingleObject(m_Queue->GetQueueActiveEvent(), 100);
        }
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(m_Queue->Dequeue(), nullptr);
    EXPECT_EQ(m_Lifetimes.destroyed, kThreads * kEach);
}

} // namespace
} // namespace lorvat
