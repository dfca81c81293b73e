// SPDX-License-Identifier: MIT
#include "SchedulerFixture.h"

#include "norv/scheduling/CounterSnapshot.h"
#include "norv/scheduling/PoolScheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace lorvat::test {
namespace {

// Floods a four-thread pool with messages from sixteen sender threads, then checks that the
// per-component rows, the pool's row and the pool's own tally match the number sent. The receiver
// throws on one message name, which gives the exception counter a known value, and passes the rest
// to the base class. The order matters: timing goes on before the first send, and the snapshot is
// taken once the tally has caught up and while the components are still attached.
class Counted : public CComponent {
public:
    Counted() : CComponent("Counted") {}
    CMessage* MessageReceiver(CMessage* message) override
    {
        if (message->GetName() == "Throw")
            throw std::runtime_error("thrown on purpose");
        return CComponent::MessageReceiver(message);
    }
};

class CounterSnapshotTest : public SchedulerFixture {};

// Sixteen senders to components of a pool of four: the counters of the
// components, the pool and the snapshot all agree with what was sent.
TEST_F(CounterSnapshotTest, CountersMatchTheMessagesSentToAPool)
{
    constexpr int kSenders = 16, kComponents = 4, kEach = 2000;
    auto* pool = Create<PoolScheduler>("PoolScheduler");
    ASSERT_NE(pool, nullptr);
    pool->SetName("CountedPool");
    ASSERT_EQ(pool->Start(4), 4u);
    std::vector<Counted*> components;
    for (int i = 0; i < kComponents; ++i) {
        components.push_back(new Counted);
        components.back()->HoldObject();
        components.back()->BaseInitialize(nullptr);
        components.back()->DetachScheduler();
        components.back()->AttachScheduler(pool);
    }
    SetHandlingTimed(true);
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i)
                for (Counted* component : components) {
                    auto* message = new CMessage(s == 0 && i == 0 ? "Throw" : "Count");
                    message->HoldObject();
                    component->EnqueueMessage(message);
                }
        });
    for (auto& sender : senders)
        sender.join();
    for (Counted* component : components)
        ASSERT_TRUE(EventMessage::QueueBehindAndWait(component, 30000));
    // A waiter wakes inside the event message's handler, before the pool's
    // tally has counted that handling.
    const uint64_t expected = kComponents * (kSenders * kEach + 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pool->GetCounters().handled < expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    SetHandlingTimed(false);

    const CounterSnapshot snapshot = TakeCounterSnapshot();
    int rows = 0;
    uint64_t handlingNs = 0;
    for (const ComponentCountersRow& row : snapshot.components) {
        if (row.name != "Counted")
            continue;
        ++rows;
        handlingNs += row.totalHandlingNs;
        EXPECT_EQ(row.handled, uint64_t{kSenders * kEach + 1}); // and the event message
        EXPECT_EQ(row.exceptions, 1u);
        EXPECT_EQ(row.queued, 0u);
        EXPECT_GE(row.highWater, 1u);
        EXPECT_LE(row.highWater, size_t{kSenders * kEach + 1});
        EXPECT_GE(row.totalHandlingNs, row.longestHandlingNs);
        EXPECT_GT(row.longestHandlingNs, 0u);
    }
    EXPECT_EQ(rows, kComponents);
    bool poolSeen = false;
    for (const SchedulerCountersRow& row : snapshot.schedulers) {
        if (row.name != "CountedPool")
            continue;
        poolSeen = true;
        EXPECT_EQ(row.threads, 4u);
        EXPECT_EQ(row.components, size_t{kComponents});
        EXPECT_EQ(row.handled, expected);
        EXPECT_GT(row.busyNs, 0u);
        // The pool's busy time is its components' handling, measured once.
        EXPECT_EQ(row.busyNs, handlingNs);
    }
    EXPECT_TRUE(poolSeen);
    const std::string table = FormatCounterSnapshot(snapshot);
    EXPECT_NE(table.find("CountedPool"), std::string::npos) << table;
    for (Counted* component : components)
        component->ReleaseObject();
    pool->StopScheduler();
}

} // namespace
} // namespace lorvat::test
