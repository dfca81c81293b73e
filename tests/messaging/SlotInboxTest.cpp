// SPDX-License-Identifier: MIT
#include "norv/messaging/SlotInbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace lorvat {
namespace {

// What the inbox carries is never looked into by it: the tests put records
// of their own in, written before the put and read after the take, which is
// what a sanitizer build checks the hand-over of.
struct Record {
    int sender = 0;
    int sequence = 0;
    bool counted = false;
};

CMessage* AsMessage(Record& record)
{
    return reinterpret_cast<CMessage*>(&record);
}

Record& AsRecord(CMessage* message)
{
    return *reinterpret_cast<Record*>(message);
}

std::vector<int> TakeSequences(SlotInbox& inbox)
{
    std::vector<int> sequences;
    inbox.Take([&](CMessage* message) { sequences.push_back(AsRecord(message).sequence); });
    return sequences;
}

std::vector<int> Range(int from, int to)
{
    std::vector<int> numbers;
    for (int i = from; i < to; ++i)
        numbers.push_back(i);
    return numbers;
}

// Counts around a segment's end (31 slots) and over several segments.
TEST(SlotInboxTest, TakesComeInPutOrderAcrossSegments)
{
    for (int count : {1, 30, 31, 32, 62, 63, 200}) {
        SCOPED_TRACE(count);
        SlotInbox inbox;
        std::vector<Record> records(static_cast<size_t>(2 * count));
        for (int i = 0; i < count; ++i) {
            records[static_cast<size_t>(i)].sequence = i;
            inbox.Put(AsMessage(records[static_cast<size_t>(i)]));
        }
        EXPECT_EQ(inbox.PutCount(), static_cast<uint64_t>(count));
        EXPECT_EQ(TakeSequences(inbox), Range(0, count));
        // A second round starts where the first one ended.
        for (int i = count; i < 2 * count; ++i) {
            records[static_cast<size_t>(i)].sequence = i;
            inbox.Put(AsMessage(records[static_cast<size_t>(i)]));
        }
        EXPECT_EQ(TakeSequences(inbox), Range(count, 2 * count));
        EXPECT_EQ(inbox.PutCount(), static_cast<uint64_t>(2 * count));
    }
}

TEST(SlotInboxTest, OnlyThePutAfterADrainSaysItMadeTheInboxNonEmpty)
{
    SlotInbox inbox;
    Record record;
    EXPECT_TRUE(inbox.IsDrained());
    EXPECT_TRUE(inbox.Put(AsMessage(record)));
    EXPECT_FALSE(inbox.IsDrained());
    EXPECT_FALSE(inbox.Put(AsMessage(record)));
    // Something put and not taken: not drained.
    EXPECT_FALSE(inbox.MarkDrainedIfEmpty());
    EXPECT_EQ(inbox.Take([](CMessage*) {}), 2u);
    EXPECT_TRUE(inbox.MarkDrainedIfEmpty());
    EXPECT_TRUE(inbox.IsDrained());
    // Marked once: a second mark finds nothing to change.
    EXPECT_FALSE(inbox.MarkDrainedIfEmpty());
    EXPECT_TRUE(inbox.Put(AsMessage(record)));
    EXPECT_FALSE(inbox.Put(AsMessage(record)));
}

// A sender stopped between its claim and its fill: a take must wait for the
// slot rather than hand out what is not there yet or skip past it, and the
// inbox counts the claimed message as waiting meanwhile.
TEST(SlotInboxTest, TakeWaitsForASlotClaimedAndNotYetFilled)
{
    static std::promise<void>* s_Claimed;
    static std::shared_future<void>* s_MayFill;
    std::promise<void> claimed;
    std::promise<void> mayFill;
    std::shared_future<void> mayFillFuture = mayFill.get_future().share();
    s_Claimed = &claimed;
    s_MayFill = &mayFillFuture;
    SlotInbox inbox;
    Record first{1, 0};
    Record second{2, 1};
    SlotInbox::s_BetweenClaimAndFill = [](SlotInbox&) {
        SlotInbox::s_BetweenClaimAndFill = nullptr;
        s_Claimed->set_value();
        s_MayFill->wait();
    };
    std::thread slowSender([&] { inbox.Put(AsMessage(first)); });
    claimed.get_future().wait();
    // Behind the claimed slot, a message that is filled at once.
    inbox.Put(AsMessage(second));
    EXPECT_FALSE(inbox.IsDrained());
    EXPECT_EQ(inbox.PutCount(), 2u);
    std::atomic<bool> takeReturned{false};
    std::vector<Record*> taken;
    std::thread taker([&] {
        inbox.Take([&](CMessage* message) { taken.push_back(&AsRecord(message)); });
        takeReturned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(takeReturned.load());
    mayFill.set_value();
    slowSender.join();
    taker.join();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0], &first);
    EXPECT_EQ(taken[1], &second);
    EXPECT_TRUE(inbox.MarkDrainedIfEmpty());
}

// Senders racing each other and the taker, over many segments: every
// message arrives once, each sender's in its order, a count given to a put
// is raised by the time its message can be taken, and exactly one put after
// each drain says it made the inbox non-empty.
TEST(SlotInboxTest, RacingSendersAndOneTakerLoseNothingAndKeepEachSendersOrder)
{
    constexpr int kSenders = 4;
    constexpr int kEach = 5000;
    SlotInbox inbox;
    std::vector<std::vector<Record>> records(kSenders, std::vector<Record>(kEach));
    std::atomic<int> madeNonEmpty{0};
    std::atomic<uint32_t> counted{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i) {
                Record& record = records[static_cast<size_t>(s)][static_cast<size_t>(i)];
                record.sender = s;
                record.sequence = i;
                record.counted = i % 97 == 0;
                if (inbox.Put(AsMessage(record), record.counted ? &counted : nullptr))
                    madeNonEmpty.fetch_add(1);
            }
        });
    std::vector<int> next(kSenders, 0);
    int drains = 1; // it starts drained
    bool inOrder = true;
    uint32_t countedTaken = 0;
    bool countedInTime = true;
    for (int received = 0; received < kSenders * kEach;) {
        received += static_cast<int>(inbox.Take([&](CMessage* message) {
            const Record& record = AsRecord(message);
            inOrder &= record.sequence == next[static_cast<size_t>(record.sender)]++;
            if (record.counted)
                countedInTime &= counted.load() >= ++countedTaken;
        }));
        if (inbox.MarkDrainedIfEmpty())
            ++drains;
    }
    for (auto& sender : senders)
        sender.join();
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(countedInTime);
    EXPECT_EQ(next, std::vector<int>(kSenders, kEach));
    EXPECT_EQ(inbox.Take([](CMessage*) {}), 0u);
    if (inbox.MarkDrainedIfEmpty())
        ++drains;
    // The last drain has no put after it.
    EXPECT_EQ(madeNonEmpty.load(), drains - 1);
    EXPECT_EQ(countedTaken, static_cast<uint32_t>(kSenders * ((kEach + 96) / 97)));
    EXPECT_EQ(inbox.PutCount(), static_cast<uint64_t>(kSenders * kEach));
}

} // namespace
} // namespace lorvat
