// SPDX-License-Identifier: MIT
// The running framework: components created by name live on the default
// scheduler's worker thread, so these figures are wall-clock times.
#include "BenchClasses.h"

#include "norv/scheduling/BaseScheduler.h"

#include "norv/components/ObjectRegistry.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace norv::bench {
namespace {

using lorvat::BaseScheduler;
using lorvat::CComponent;

// Idle components made by name, so attached to the default scheduler.
std::vector<Held<CComponent>> CreateIdle(benchmark::State& state, size_t count)
{
    std::vector<Held<CComponent>> idle;
    for (size_t i = 0; i < count && !state.error_occurred(); ++i)
        idle.push_back(CreateHeld<CComponent>(state, "CBenchIdleComponent"));
    return idle;
}

// Created components are held, and released untimed a batch at a time, so
// that the number attached stays near the idle count.
void BM_CreateComponent(benchmark::State& state)
{
    constexpr size_t kBatch = 1000;
    const auto idle = CreateIdle(state, static_cast<size_t>(state.range(0)));
    if (state.error_occurred() || !CreateHeld<CComponent>(state, "CBenchComponent"))
        return;
    std::vector<Held<CComponent>> created;
    created.reserve(kBatch);
    for (auto _ : state) {
        created.emplace_back(CComponent::CreateComponentExternal("CBenchComponent"));
        if (created.size() == kBatch)
            Untimed(state, [&] { created.clear(); });
    }
}
BENCHMARK(BM_CreateComponent)->ArgName("attached")->Arg(0)->Arg(10000)->UseRealTime();

// A look-up by name among N objects, each filed under a name of its own,
// visited in an order that defeats the caches: the cost of a look-up as the
// registry grows.
void BM_LookUpByName(benchmark::State& state)
{
    const size_t count = static_cast<size_t>(state.range(0));
    std::vector<std::string> names;
    std::vector<std::unique_ptr<lorvat::CBaseObject>> objects;
    names.reserve(count);
    objects.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        names.push_back("filed-" + std::to_string(i));
        objects.push_back(std::make_unique<lorvat::CBaseObject>(names.back().c_str()));
        lorvat::CBaseObject::GetObjectRegistry()->RegisterObject(objects.back().get());
    }
    constexpr size_t kStride = 7919;
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CComponent::FindObject(names[next]));
        next = (next + kStride) % count;
    }
}
BENCHMARK(BM_LookUpByName)->ArgName("objects")->Arg(10'000)->Arg(100'000)->Arg(1'000'000);

// One producer (this thread) and the worker thread that handles: from the
// first dispatch until the last message has been handled.
void BM_CrossThreadThroughput(benchmark::State& state)
{
    const long count = static_cast<long>(state.range(0));
    auto sender = MakeHeld<BenchSender>();
    auto receiver = CreateHeld<CountingReceiver>(state, "CBenchCounter");
    if (!receiver)
        return;
    for (auto _ : state) {
        receiver->Expect(count);
        for (long i = 0; i < count; ++i)
            sender->DispatchMessage(receiver.get(), NewMessage());
        receiver->WaitUntilDone();
    }
    state.counters["per_message"] = TimePer(static_cast<double>(count));
}
BENCHMARK(BM_CrossThreadThroughput)
    ->ArgName("messages")
    ->Arg(1'000'000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Several producers, each a thread and a sender of its own, into one worker:
// from the first dispatch until the last message has been handled. The
// threads start before the clock and wait for it.
void BM_FanIn(benchmark::State& state)
{
    const auto producerCount = static_cast<size_t>(state.range(0));
    constexpr long kPerProducer = 250'000;
    std::vector<Held<BenchSender>> senders;
    for (size_t i = 0; i < producerCount; ++i)
        senders.push_back(MakeHeld<BenchSender>());
    auto receiver = CreateHeld<CountingReceiver>(state, "CBenchCounter");
    if (!receiver)
        return;
    for (auto _ : state) {
        receiver->Expect(kPerProducer * static_cast<long>(producerCount));
        std::atomic<bool> go{false};
        std::vector<std::thread> producers;
        Untimed(state, [&] {
            for (auto& sender : senders)
                producers.emplace_back([&go, &sender, &receiver] {
                    go.wait(false, std::memory_order_acquire);
                    for (long i = 0; i < kPerProducer; ++i)
                        sender->DispatchMessage(receiver.get(), NewMessage());
                });
        });
        go.store(true, std::memory_order_release);
        go.notify_all();
        receiver->WaitUntilDone();
        Untimed(state, [&] {
            for (auto& producer : producers)
                producer.join();
        });
    }
    state.counters["per_message"] = TimePer(static_cast<double>(kPerProducer * static_cast<long>(producerCount)));
}
BENCHMARK(BM_FanIn)
    ->ArgName("producers")
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The worker's cost alone: the messages are queued while the receiver is
// detached, and the clock runs from its attachment to the last handling.
void BM_HandleQueuedMessages(benchmark::State& state)
{
    constexpr long kQueued = 100'000;
    const auto idle = CreateIdle(state, static_cast<size_t>(state.range(0)));
    auto receiver = CreateHeld<CountingReceiver>(state, "CBenchCounter");
    if (!receiver)
        return;
    BaseScheduler* scheduler = receiver->GetScheduler();
    receiver->DetachScheduler();
    for (auto _ : state) {
        receiver->Expect(kQueued);
        for (long i = 0; i < kQueued; ++i)
            receiver->EnqueueMessage(NewMessage());
        const auto start = std::chrono::steady_clock::now();
        receiver->AttachScheduler(scheduler);
        receiver->WaitUntilDone();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        receiver->DetachScheduler();
    }
    state.counters["per_message"] = TimePer(static_cast<double>(kQueued));
}
BENCHMARK(BM_HandleQueuedMessages)
    ->ArgName("idle")
    ->Arg(0)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What the UI thread pays for each service message when nothing waits.
void BM_IdleUIPass(benchmark::State& state)
{
    BaseScheduler* scheduler = CComponent::GetUIScheduler();
    if (!scheduler) {
        state.SkipWithError("no user-interface scheduler");
        return;
    }
    for (auto _ : state)
        scheduler->ServiceComponents();
}
BENCHMARK(BM_IdleUIPass);

} // namespace
} // namespace norv::bench
