// SPDX-License-Identifier: MIT
// The object model and the messaging core on the benchmark's own thread: the
// receivers here have no scheduler, so nothing else touches their queues.
#include "BenchClasses.h"

#include "norv/benchmark/BenchmarkReceiver.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/object/ObjectFactory.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <memory>
#include <vector>

namespace norv::bench {
namespace {

using lorvat::CComponent;
using lorvat::CObjectFactory;
using lorvat::TestMessage;

// How many messages or objects pile up before an untimed clean-up.
constexpr size_t kBatch = 10000;

// Factories are kept, as static ones are, and destroyed untimed a batch at a
// time, so that the registry's size does not grow with the iteration count.
// The class name is one no other benchmark creates, since a dying factory
// takes its name's entry with it.
void BM_FactoryConstruction(benchmark::State& state)
{
    std::vector<std::unique_ptr<CObjectFactory>> factories;
    factories.reserve(kBatch);
    // In construction order: each finds its type entry first.
    auto destroyAll = [&] {
        for (auto& factory : factories)
            factory.reset();
        factories.clear();
    };
    for (auto _ : state) {
        factories.push_back(std::make_unique<lorvat::ObjectFactoryClass<TestMessage>>(
            "BenchFactoryMessage", "Unspecified", false, 2, 1, "Unspecified description", "No usage notes provided"));
        if (factories.size() == kBatch)
            Untimed(state, destroyAll);
    }
    destroyAll();
}
BENCHMARK(BM_FactoryConstruction);

// The floor of factory construction: the same steps written by hand, a
// record of the same fields filed by class name and by type, and the type's
// name noted, under one lock, then taken out again, with no framework code.
struct FloorFactory {
    std::string className, type, description, usage;
    bool singleton = false;
    short affinity = 2, version = 1;
};
struct FloorClassRegistry {
    std::mutex lock;
    std::map<std::string, FloorFactory*> byName;
    std::multimap<std::string, FloorFactory*> byType;
    std::set<std::string> types;
};

void BM_FactoryConstructionFloor(benchmark::State& state)
{
    FloorClassRegistry registry;
    std::vector<std::unique_ptr<FloorFactory>> factories;
    factories.reserve(kBatch);
    auto destroyAll = [&] {
        for (auto& factory : factories) {
            std::lock_guard lock(registry.lock);
            registry.byName.erase(factory->className);
            auto [first, last] = registry.byType.equal_range(factory->type);
            for (auto entry = first; entry != last; ++entry)
                if (entry->second == factory.get()) {
                    registry.byType.erase(entry);
                    break;
                }
            factory.reset();
        }
        factories.clear();
    };
    for (auto _ : state) {
        auto factory = std::make_unique<FloorFactory>(FloorFactory{
            "BenchFactoryMessage", "Unspecified", "Unspecified description", "No usage notes provided"});
        {
            std::lock_guard lock(registry.lock);
            registry.byName.emplace(factory->className, factory.get());
            registry.byType.emplace(factory->type, factory.get());
            registry.types.emplace(factory->type);
        }
        factories.push_back(std::move(factory));
        if (factories.size() == kBatch)
            Untimed(state, destroyAll);
    }
    destroyAll();
}
BENCHMARK(BM_FactoryConstructionFloor);

void BM_CreateMessageAndRelease(benchmark::State& state)
{
    if (!CreateHeld<TestMessage>(state, "TestMessage"))
        return;
    for (auto _ : state)
        CComponent::CreateMessage("TestMessage")->ReleaseObject();
}
BENCHMARK(BM_CreateMessageAndRelease);

// The floor of creation by name and release: the same steps written by hand
// over the same message class — find the maker by class name under a lock,
// make the message, name it and give it its hold, file it by name under
// another lock; then unfile it and destroy it.
void BM_CreateMessageAndReleaseFloor(benchmark::State& state)
{
    std::mutex classesLock;
    std::map<std::string, TestMessage* (*)()> classes{{"TestMessage", [] { return new TestMessage(); }}};
    std::mutex objectsLock;
    std::multimap<std::string, lorvat::CBaseObject*> objects;
    const std::string className = "TestMessage";
    for (auto _ : state) {
        TestMessage* (*make)() = nullptr;
        {
            std::lock_guard lock(classesLock);
            make = classes.find(className)->second;
        }
        TestMessage* message = make();
        message->HoldObject();
        std::multimap<std::string, lorvat::CBaseObject*>::iterator filed;
        {
            std::lock_guard lock(objectsLock);
            filed = objects.emplace(className, message);
        }
        {
            std::lock_guard lock(objectsLock);
            objects.erase(filed);
        }
        delete message;
    }
}
BENCHMARK(BM_CreateMessageAndReleaseFloor);

// The enqueue alone: the queue is flushed, and its holds renewed, untimed.
void BM_DispatchEnqueueOnly(benchmark::State& state)
{
    auto sender = MakeHeld<BenchSender>();
    auto target = MakeHeld<CComponent>("Target");
    auto message = MakeHeld<TestMessage>();
    auto renewHolds = [&] {
        for (size_t i = 0; i < kBatch; ++i)
            message->HoldObject();
    };
    renewHolds();
    size_t queued = 0;
    for (auto _ : state) {
        sender->DispatchMessage(target.get(), message.get());
        if (++queued == kBatch) {
            Untimed(state, [&] {
                target->FlushMessageQueue("");
                renewHolds();
            });
            queued = 0;
        }
    }
    // The holds of dispatches that did not happen.
    for (; queued < kBatch; ++queued)
        message->ReleaseObject();
}
BENCHMARK(BM_DispatchEnqueueOnly);

// Dispatch, then handle on the same thread, as the system's own benchmark
// does; the receiver makes n failed type tests before it handles.
void BM_DispatchAndHandle(benchmark::State& state)
{
    auto sender = MakeHeld<BenchSender>();
    auto receiver = MakeHeld<lorvat::CBenchmarkReceiver>();
    auto message = MakeHeld<TestMessage>();
    message->SetIndex(static_cast<long>(state.range(0)));
    for (auto _ : state) {
        message->HoldObject();
        sender->DispatchMessage(receiver.get(), message.get());
        receiver->HandleNextMessage();
    }
}
BENCHMARK(BM_DispatchAndHandle)->ArgName("missed")->Arg(1)->Arg(50);

// Listeners of the sender; their queues are flushed untimed.
void BM_Shout(benchmark::State& state)
{
    const auto listenerCount = static_cast<size_t>(state.range(0));
    auto sender = MakeHeld<BenchSender>();
    std::vector<Held<CComponent>> listeners;
    for (size_t i = 0; i < listenerCount; ++i) {
        listeners.push_back(MakeHeld<CComponent>("Listener"));
        CComponent::GetMessageEngine()->RegisterComponentListener(sender.get(), listeners.back().get());
    }
    auto message = MakeHeld<TestMessage>();
    // Deliveries per clean-up stay near kBatch * 10.
    const size_t shoutsPerFlush = kBatch * 10 / listenerCount;
    size_t shouts = 0;
    for (auto _ : state) {
        message->HoldObject();
        sender->DispatchMessage(message.get());
        if (++shouts == shoutsPerFlush) {
            Untimed(state, [&] {
                for (auto& listener : listeners)
                    listener->FlushMessageQueue("");
            });
            shouts = 0;
        }
    }
    state.counters["per_delivery"] = TimePer(static_cast<double>(listenerCount));
}
BENCHMARK(BM_Shout)->ArgName("listeners")->Arg(1)->Arg(10)->Arg(100);

} // namespace
} // namespace norv::bench
