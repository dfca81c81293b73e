// SPDX-License-Identifier: MIT
#include "Probes.h"
#include "norv/messaging/MessageQueue.h"
#include "norv/platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lorvat {
namespace {

using test::Lifetimes;
using test::TrackedMessage;

// Drives a message queue through sequences on one or more threads and checks the order in which
// messages come out, the holds left on them, how many are destroyed and whether the queue's event
// is set. The fixture makes messages whose destruction is tallied and hands them to the queue,
// which gives up one hold when it flushes a message or is itself destroyed. A message taken out
// with Dequeue belongs to the taker, who must release it. Some tests add threads, a second queue
// or a hook inside the take to reach a particular interleaving.
bool Signalled(norv::platform::HANDLE event)
{
    // A time-out of 0 makes this a poll that reports the event's state without blocking.
    return norv::platform::WaitForSingleObject(event, 0) == norv::platform::WAIT_OBJECT_0;
}

// A queue of an owner that has no scheduler, and the messages put into it.
class MessageQueueTest : public ::testing::Test {
protected:
    // The message starts with no hold, so a single ReleaseObject destroys it. A test that wants to
    // look at a message after the queue has let go of it must take holds of its own first.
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
            // The name is read before the release, because that release may destroy the message.
            order += message->GetName() + ",";
            message->ReleaseObject();
        }
        return order;
    }
    bool EventSet() { return Signalled(m_Queue->GetQueueActiveEvent()); }

    // Declared before the queue so that it is destroyed after it: messages still pending when the
    // queue goes are released then and are tallied here. The same order keeps the owner alive
    // until the queue is gone.
    Lifetimes m_Lifetimes;
    CComponent m_Owner{"Owner"};
    // Held by pointer so that a test can destroy the queue early and check what is left.
    std::unique_ptr<MessageQueue> m_Queue = std::make_unique<MessageQueue>(&m_Owner);
};

TEST_F(MessageQueueTest, HighPriorityGoesBeforeThePendingMessages)
{
    m_Queue->Enqueue(Message("A"));
    m_Queue->Enqueue(Message("B"));
    // High priority puts a message at the very front, even before earlier high-priority ones: A,B
    // becomes C,A,B and then D,C,A,B, while the ordinary E goes to the back.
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
    // B still waits after this take, so the event has to stay set; the take of the last message
    // resets it.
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
    // One hold is for the queue to give up and one stays with the test, so the count must fall
    // from 2 to 1. A second release by the flush would destroy this message too and raise the
    // tally to 3.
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

// Messages a dequeue has already moved out of the inbox count as waiting
// until they are gone, however they go.
TEST_F(MessageQueueTest, TakenMessagesWaitUntilDequeuedOrFlushed)
{
    for (const char* name : {"A", "B", "C"})
        m_Queue->Enqueue(Message(name));
    m_Queue->Dequeue()->ReleaseObject();
    EXPECT_TRUE(m_Queue->HasMessages());
    EXPECT_EQ(m_Queue->MessageCount(), 2u);
    m_Queue->FlushMessages("B");
    EXPECT_TRUE(m_Queue->HasMessages());
    m_Queue->FlushMessages("C");
    EXPECT_FALSE(m_Queue->HasMessages());
    EXPECT_FALSE(EventSet());
    EXPECT_EQ(m_Queue->MessageCount(), 0u);
    m_Queue->Enqueue(Message("D"));
    EXPECT_TRUE(m_Queue->HasMessages());
    m_Queue->Dequeue()->ReleaseObject();
    EXPECT_FALSE(m_Queue->HasMessages());
}

TEST_F(MessageQueueTest, FlushByNameRemovesOnlyThatNameAndKeepsTheOrder)
{
    for (const char* name : {"TestMessage", "A", "TestMessage", "B", "testmessage", "TestMessage"})
        m_Queue->Enqueue(Message(name));
    // The match respects case: the three TestMessage entries go, while testmessage stays behind A
    // and B.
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
    // A name that matches nothing must not set the event of an empty queue.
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
    // A has no hold and dies with the queue, while the kept message drops from 2 holds to 1 and
    // survives.
    m_Queue.reset();
    EXPECT_EQ(m_Lifetimes.destroyed, 1);
    EXPECT_EQ(kept->GetHoldCount(), 1);
    kept->ReleaseObject();
}

TEST_F(MessageQueueTest, LockedQueueStillServesItsHolder)
{
    m_Queue->LockQueue();
    // The lock admits its own thread again, so the holder can enqueue and dequeue without blocking
    // itself.
    m_Queue->Enqueue(Message("A"));
    std::thread other([this] { m_Queue->Enqueue(Message("B")); });
    CMessage* first = m_Queue->Dequeue();
    EXPECT_EQ(first->GetName(), "A");
    first->ReleaseObject();
    m_Queue->UnlockQueue();
    // The join has to follow the unlock: the other thread may be blocked in Enqueue until then,
    // and joining first would wait forever.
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
            // The result is ignored because the loop tries Dequeue again either way. This test
            // counts messages, 4 * 1000 in all; prompt wake-ups are checked separately below.
            norv::platform::WaitForSingleObject(m_Queue->GetQueueActiveEvent(), 100);
        }
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(m_Queue->Dequeue(), nullptr);
    EXPECT_EQ(m_Lifetimes.destroyed, kThreads * kEach);
}

// A message whose one hold is handed over takes its own link back without a
// locked operation: it must find the link as the queue that handed it out
// on another thread gave it back (the sanitizer build sees a race if not).
TEST_F(MessageQueueTest, SoleHoldTakesBackTheLinkAnotherThreadGaveBack)
{
    constexpr int kMessages = 2000;
    std::thread consumer([this] {
        for (int taken = 0; taken < 2 * kMessages;) {
            if (CMessage* message = m_Queue->Dequeue()) {
                message->ReleaseObject();
                ++taken;
            } else {
                std::this_thread::yield();
            }
        }
    });
    for (int i = 0; i < kMessages; ++i) {
        TrackedMessage* message = Message("M");
        message->HoldObject(); // the test's own
        message->HoldObject(); // the first delivery's
        m_Queue->Enqueue(message);
        while (message->GetHoldCount() != 1)
            std::this_thread::yield();
        m_Queue->Enqueue(message); // the test's own hold goes with it
    }
    consumer.join();
    EXPECT_EQ(m_Lifetimes.destroyed, kMessages);
}

// Messages that arrive after some were taken still obey the high-priority
// rule against those already waiting.
TEST_F(MessageQueueTest, HighPriorityArrivingBehindTakenMessagesStillGoesFirst)
{
    m_Queue->Enqueue(Message("A"));
    m_Queue->Enqueue(Message("B"));
    CMessage* first = m_Queue->Dequeue();
    EXPECT_EQ(first->GetName(), "A");
    first->ReleaseObject();
    m_Queue->Enqueue(Message("C"));
    m_Queue->Enqueue(Message("H", true));
    EXPECT_EQ(DequeueAll(), "H,B,C,");
}

// A shout puts one message into several queues while it still waits in the
// first; each queue hands it out once, in its own order.
TEST_F(MessageQueueTest, OneMessageWaitsInSeveralQueuesAtOnce)
{
    CComponent otherOwner{"Other"};
    MessageQueue other(&otherOwner);
    // One hold for each of its three deliveries.
    TrackedMessage* shared = Message("S");
    shared->HoldObject();
    shared->HoldObject();
    shared->HoldObject();
    m_Queue->Enqueue(Message("A"));
    m_Queue->Enqueue(shared);
    other.Enqueue(shared);
    other.Enqueue(Message("B"));
    CMessage* fromOther = other.Dequeue();
    EXPECT_EQ(fromOther, shared);
    // Back in a queue while the first one still holds it.
    other.Enqueue(shared);
    EXPECT_EQ(DequeueAll(), "A,S,");
    std::string otherOrder;
    while (CMessage* message = other.Dequeue()) {
        otherOrder += message->GetName() + ",";
        message->ReleaseObject();
    }
    EXPECT_EQ(otherOrder, "B,S,");
    // A and B are gone. The shared message began with 3 holds and lost one in each drain, which
    // leaves the one for the delivery still in fromOther.
    EXPECT_EQ(m_Lifetimes.destroyed, 2);
    EXPECT_EQ(shared->GetHoldCount(), 1);
    fromOther->ReleaseObject();
    EXPECT_EQ(m_Lifetimes.destroyed, 3);
}

TEST_F(MessageQueueTest, LockedQueueHoldsOtherThreadsEnqueuesBack)
{
    m_Queue->LockQueue();
    std::atomic<bool> enqueued{false};
    std::thread other([&] {
        m_Queue->Enqueue(Message("B"));
        enqueued = true;
    });
    // Gives the other thread time to reach Enqueue. The two checks below hold even if it has not
    // got there yet, so a slow start cannot fail the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(enqueued);
    EXPECT_FALSE(m_Queue->HasMessages());
    m_Queue->UnlockQueue();
    other.join();
    EXPECT_EQ(DequeueAll(), "B,");
}

// An enqueue landing just as a take empties the queue keeps the event set.
TEST_F(MessageQueueTest, EnqueueBetweenTheLastTakeAndTheEventResetKeepsTheEventSet)
{
    // Static because the hook below captures nothing and can reach the message only this way.
    static TrackedMessage* s_Late;
    s_Late = Message("Late");
    MessageQueue::s_BeforeEmptyReset = [](MessageQueue& queue) {
        // The exchange makes the hook act once, so a later emptying take finds null and adds
        // nothing.
        if (TrackedMessage* late = std::exchange(s_Late, nullptr))
            queue.Enqueue(late);
    };
    m_Queue->Enqueue(Message("A"));
    CMessage* first = m_Queue->Dequeue();
    // The hook is a static member shared by all queues, so it is cleared before the drain below
    // and before other tests run.
    MessageQueue::s_BeforeEmptyReset = nullptr;
    first->ReleaseObject();
    EXPECT_TRUE(EventSet());
    EXPECT_EQ(DequeueAll(), "Late,");
}

// A consumer that finds the queue empty and waits on its event must be woken
// by every later enqueue, however the enqueue and the last take interleave.
TEST_F(MessageQueueTest, ConsumerWaitingOnTheEventIsNeverLeftAsleep)
{
    constexpr int kMessages = 20000;
    std::thread producer([this] {
        for (int i = 0; i < kMessages; ++i)
            m_Queue->Enqueue(Message("M"));
    });
    int taken = 0;
    int lostWakeUps = 0;
    while (taken < kMessages) {
        if (CMessage* message = m_Queue->Dequeue()) {
            message->ReleaseObject();
            ++taken;
        } else if (norv::platform::WaitForSingleObject(m_Queue->GetQueueActiveEvent(), 2000) !=
                   norv::platform::WAIT_OBJECT_0) {
            // A wait that runs out its 2000 ms counts as a failure, since the producer enqueues
            // without pause until all messages are in.
            ++lostWakeUps;
            if (m_Queue->Dequeue() == nullptr)
                break;
        }
    }
    producer.join();
    EXPECT_EQ(lostWakeUps, 0);
    EXPECT_FALSE(EventSet());
}

} // namespace
} // namespace lorvat
