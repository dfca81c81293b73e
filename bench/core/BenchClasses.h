// SPDX-License-Identifier: MIT
// The components and helpers the benchmarks share. Creatable by name, on the
// default scheduler: "TestMessage", the plain components "CBenchComponent" and
// "CBenchIdleComponent", and "CBenchCounter" (a CountingReceiver).
#pragma once

#include "norv/messaging/Component.h"
#include "norv/messaging/StandardMessages.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>

namespace norv::bench {

// Releases the hold an object came with.
struct ReleaseHold {
    void operator()(lorvat::CBaseObject* object) const { object->ReleaseObject(); }
};
template <class T>
using Held = std::unique_ptr<T, ReleaseHold>;

// An object made directly, not by name: not filed, attached to no scheduler.
template <class T, class... Args>
Held<T> MakeHeld(Args&&... args)
{
    Held<T> object(new T(std::forward<Args>(args)...));
    object->HoldObject();
    return object;
}

// Null (and the benchmark skipped) when the class cannot be made or is not a T.
template <class T>
Held<T> CreateHeld(benchmark::State& state, const std::string& className)
{
    Held<T> object(dynamic_cast<T*>(lorvat::CreateObject(className)));
    if (!object)
        state.SkipWithError(("cannot create " + className).c_str());
    return object;
}

// A new message carrying the one hold that a dispatch hands over.
inline lorvat::TestMessage* NewMessage()
{
    auto* message = new lorvat::TestMessage;
    message->HoldObject();
    return message;
}

// Runs work outside the timed region.
template <class Work>
void Untimed(benchmark::State& state, Work work)
{
    state.PauseTiming();
    work();
    state.ResumeTiming();
}

// A counter shown as time per item, for iterations that each do items of work.
inline benchmark::Counter TimePer(double itemsPerIteration)
{
    return benchmark::Counter(itemsPerIteration,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A component that sends on its own behalf, as components do from handlers.
class BenchSender : public lorvat::CComponent {
public:
    BenchSender() : CComponent("BenchSender") {}
    using CComponent::DispatchMessage;
};

// Counts the messages it handles and wakes the waiter at the last expected.
class CountingReceiver : public lorvat::CComponent {
public:
    CountingReceiver() : CComponent("CountingReceiver") {}

    // Before the messages are sent: the queue's lock orders the count for
    // the handling thread.
    void Expect(long count);
    void WaitUntilDone() { m_Done.wait(false, std::memory_order_acquire); }
    lorvat::CMessage* MessageReceiver(lorvat::CMessage* message) override;

private:
    long m_Remaining = 0;
    std::atomic<bool> m_Done{false};
};

// The worker's side of a cross-thread send: the messages are queued while the
// receiver is detached, and the clock runs from its attachment to the last
// handling. Runs the benchmark's iterations, each over count messages.
void TimeHandlingOfQueued(benchmark::State& state, CountingReceiver& receiver, long count);

} // namespace norv::bench
