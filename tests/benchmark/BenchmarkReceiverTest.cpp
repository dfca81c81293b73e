// SPDX-License-Identifier: MIT
#include "FrameworkFixture.h"
#include "norv/benchmark/BenchmarkReceiver.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/HoldPtr.h"

#include <gtest/gtest.h>

#include <memory>

namespace lorvat {
namespace {

using test::FrameworkFixture;

using BenchmarkReceiverTest = FrameworkFixture;

TEST_F(BenchmarkReceiverTest, MissesAsManyTypeTestsAsTheIndexSaysBeforeHandling)
{
    for (long index : {0L, 1L, 50L, -3L}) {
        SCOPED_TRACE(index);
        auto receiver = std::make_unique<CBenchmarkReceiver>();
        TestMessage message;
        message.SetIndex(index);
        EXPECT_EQ(receiver->HandleMessage(&message), nullptr);
        EXPECT_EQ(receiver->GetHandledCount(), 1u);
        // The clamp to zero comes before the cast, which would otherwise turn -3 into a huge
        // unsigned count. A negative index expects no misses, yet the message still counts as
        // handled once.
        EXPECT_EQ(receiver->GetMissedTypeTests(), static_cast<uint64_t>(index < 0 ? 0 : index));
    }
}

TEST_F(BenchmarkReceiverTest, PassesEverythingElseToTheComponentReceiver)
{
    auto receiver = std::make_unique<CBenchmarkReceiver>();
    Test2Message other;
    EXPECT_EQ(receiver->HandleMessage(&other), nullptr);

    HoldPtr<EventMessage> event(new EventMessage());
    // Detach on a temporary copy hands the queue a pointer of its own, so event can still be asked
    // after the message is handled. WaitFor(0) passes only if handling has already set it.
    receiver->EnqueueMessage(HoldPtr(event).Detach());
    receiver->HandleNextMessage();
    EXPECT_TRUE(event->WaitFor(0));

    EXPECT_EQ(receiver->GetHandledCount(), 0u);
    EXPECT_EQ(receiver->GetMissedTypeTests(), 0u);
}

} // namespace
} // namespace lorvat
