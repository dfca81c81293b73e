// SPDX-License-Identifier: MIT
#include "BenchClasses.h"

#include "norv/object/ObjectFactory.h"
#include "norv/scheduling/BaseScheduler.h"

#include <chrono>

namespace norv::bench {

using lorvat::CComponent;
using lorvat::CMessage;
using lorvat::ObjectFactoryClass;

namespace {

// Files the factories that let the benchmarks create their message and components by name, and
// runs the count-and-wake cycle that times handling. Expect sets a target, MessageReceiver counts
// it down on the handling thread, and the flag it raises releases WaitUntilDone.
// TimeHandlingOfQueued repeats that cycle, filling the queue while the receiver is detached.
constexpr const char* kDescription = "Unspecified description";
constexpr const char* kUsageNotes = "No usage notes provided";
constexpr short kDefaultScheduler = 2;

ObjectFactoryClass<lorvat::TestMessage> s_TestMessageFactory(
    "TestMessage", "Message", false, kDefaultScheduler, 1, kDescription, kUsageNotes);
ObjectFactoryClass<CComponent> s_ComponentFactory(
    "CBenchComponent", "Component", false, kDefaultScheduler, 1, kDescription, kUsageNotes);
// A second name, so that destroying the created components (which removes
// every registry entry under their name) leaves the idle ones filed.
ObjectFactoryClass<CComponent> s_IdleComponentFactory(
    "CBenchIdleComponent", "Component", false, kDefaultScheduler, 1, kDescription, kUsageNotes);
ObjectFactoryClass<CountingReceiver> s_CounterFactory(
    "CBenchCounter", "Component", false, kDefaultScheduler, 1, kDescription, kUsageNotes);

} // namespace

void CountingReceiver::Expect(long count)
{
    // Must be at least 1: the flag rises only when a message brings the count to exactly 0, so
    // Expect(0) would leave the waiter blocked.
    m_Remaining = count;
    m_Done.store(false, std::memory_order_relaxed);
}

// Runs under the component lock, one message at a time.
CMessage* CountingReceiver::MessageReceiver(CMessage*)
{
    if (--m_Remaining == 0) {
        // Stored before the notify, so that a woken waiter finds the flag already true.
        m_Done.store(true, std::memory_order_release);
        m_Done.notify_one();
    }
    return nullptr;
}

void TimeHandlingOfQueued(benchmark::State& state, CountingReceiver& receiver, long count)
{
    // Remembered before detaching, since each iteration attaches the receiver to it again.
    lorvat::BaseScheduler* scheduler = receiver.GetScheduler();
    receiver.DetachScheduler();
    for (auto _ : state) {
        receiver.Expect(count);
        for (long i = 0; i < count; ++i)
            receiver.EnqueueMessage(NewMessage());
        const auto start = std::chrono::steady_clock::now();
        receiver.AttachScheduler(scheduler);
        receiver.WaitUntilDone();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        receiver.DetachScheduler();
    }
    state.counters["per_message"] = TimePer(static_cast<double>(count));
}

} // namespace norv::bench
