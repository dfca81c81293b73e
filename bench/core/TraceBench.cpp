// SPDX-License-Identifier: MIT
// What watching the messages costs: the dispatch-plus-handle paths with the
// diagnostics off (as every other benchmark runs), with handling timed (the
// clock read around each handler that --stats and the watchdog turn on), and
// with the message trace recording.
#include "BenchClasses.h"

#include "norv/benchmark/BenchmarkReceiver.h"
#include "norv/diagnostics/MessageTrace.h"
#include "norv/scheduling/CounterSnapshot.h"

namespace norv::bench {
namespace {

using lorvat::MessageTrace;

enum Watching { kOff, kTimed, kTraced };

// Turns the watching on for one benchmark's run, off again after it.
class WatchingScope {
public:
    explicit WatchingScope(benchmark::State& state) : m_Mode(static_cast<Watching>(state.range(0)))
    {
        if (m_Mode == kTimed)
            lorvat::SetHandlingTimed(true);
        if (m_Mode == kTraced)
            MessageTrace::Start();
        state.SetLabel(m_Mode == kOff ? "off" : m_Mode == kTimed ? "timed" : "traced");
    }
    ~WatchingScope()
    {
        lorvat::SetHandlingTimed(false);
        MessageTrace::Stop();
    }

private:
    Watching m_Mode;
};

void BM_WatchedDispatchAndHandle(benchmark::State& state)
{
    auto sender = MakeHeld<BenchSender>();
    auto receiver = MakeHeld<lorvat::CBenchmarkReceiver>();
    auto message = MakeHeld<lorvat::TestMessage>();
    message->SetIndex(1);
    WatchingScope watching(state);
    for (auto _ : state) {
        message->HoldObject();
        sender->DispatchMessage(receiver.get(), message.get());
        receiver->HandleNextMessage();
    }
}
BENCHMARK(BM_WatchedDispatchAndHandle)->ArgName("watching")->Arg(kOff)->Arg(kTimed)->Arg(kTraced);

void BM_WatchedCrossThread(benchmark::State& state)
{
    constexpr long kCount = 200'000;
    auto sender = MakeHeld<BenchSender>();
    auto receiver = CreateHeld<CountingReceiver>(state, "CBenchCounter");
    if (!receiver)
        return;
    WatchingScope watching(state);
    for (auto _ : state) {
        receiver->Expect(kCount);
        for (long i = 0; i < kCount; ++i)
            sender->DispatchMessage(receiver.get(), NewMessage());
        receiver->WaitUntilDone();
    }
    state.counters["per_message"] = TimePer(static_cast<double>(kCount));
}
BENCHMARK(BM_WatchedCrossThread)
    ->ArgName("watching")
    ->Arg(kOff)
    ->Arg(kTimed)
    ->Arg(kTraced)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The worker's side alone, where the cross-thread rows spend their time.
void BM_WatchedHandleQueued(benchmark::State& state)
{
    constexpr long kQueued = 100'000;
    auto receiver = CreateHeld<CountingReceiver>(state, "CBenchCounter");
    if (!receiver)
        return;
    WatchingScope watching(state);
    TimeHandlingOfQueued(state, *receiver, kQueued);
}
BENCHMARK(BM_WatchedHandleQueued)
    ->ArgName("watching")
    ->Arg(kOff)
    ->Arg(kTimed)
    ->Arg(kTraced)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace norv::bench
