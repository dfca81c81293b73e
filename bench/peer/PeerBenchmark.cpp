// SPDX-License-Identifier: MIT
// Times the same operations in Norv and in the C++ Actor Framework, in one
// run, and prints nanoseconds per operation for both and how many times
// faster Norv is. Each figure is the best of a few repeats, measured with the
// monotonic clock from the first operation until the last one has taken
// effect (created, initialised, delivered or handled), so that work a
// framework defers to its worker threads is counted too.
//
//   norv_peer_bench            the full counts
//   norv_peer_bench --quick    small counts, as a smoke test
#include "norv/messaging/Component.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/ObjectFactory.h"
#include "norv/platform/MessageBox.h"
#include "norv/app/NorvSystem.h"

#include <caf/all.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using lorvat::CComponent;
using lorvat::CMessage;

struct Counts {
    int created = 10000;
    int enqueued = 100000;
    int throughput = 1000000;
    int deliveries = 1000000;
    int repeats = 3;
};

double NsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// The best of the repeats: the figure least disturbed by the rest of the machine.
double BestNsPerOperation(int repeats, double operations, const std::function<double()>& measure)
{
    double best = 0;
    for (int i = 0; i < repeats; ++i) {
        const double ns = measure() / operations;
        best = i == 0 ? ns : std::min(best, ns);
    }
    return best;
}

// -- Norv -------------------------------------------------------------------------------

// A component that accepts anything: the receiving end of every Norv row.
class BenchComponent : public CComponent {
public:
    BenchComponent() : CComponent("BenchComponent") {}
};

// Holds the default scheduler's thread until released, so that what is queued
// meanwhile can only be queued.
class HoldUpMessage : public CMessage {
public:
    std::promise<void> started;
    std::shared_future<void> release;
};

class HoldUpComponent : public CComponent {
public:
    HoldUpComponent() : CComponent("HoldUpComponent") {}
    CMessage* MessageReceiver(CMessage* message) override
    {
        if (auto* holdUp = dynamic_cast<HoldUpMessage*>(message)) {
            holdUp->started.set_value();
            holdUp->release.wait();
            return nullptr;
        }
        return CComponent::MessageReceiver(message);
    }
};

// The framework asks for a configuration component at start-up; this program
// needs none of its own.
class BenchConfig : public CComponent {};

lorvat::ObjectFactoryClass<BenchConfig> s_ConfigFactory("CAppConfig", "Component", true, 2, 1,
                                                        "Bench configuration", "");
lorvat::ObjectFactoryClass<BenchComponent> s_ComponentFactory("BenchComponent", "Component", false, 2, 1,
                                                              "Accepts any message", "");
// Affinity 1: a worker thread of its own.
lorvat::ObjectFactoryClass<BenchComponent> s_WorkerFactory("BenchWorker", "Component", false, 1, 1,
                                                           "Accepts any message on its own thread", "");
lorvat::ObjectFactoryClass<HoldUpComponent> s_HoldUpFactory("HoldUpComponent", "Component", false, 2, 1,
                                                            "Holds up its scheduler", "");

void WaitUntilHandled(CComponent* component)
{
    auto* done = new lorvat::EventMessage();
    done->HoldObject();
    done->HoldObject();
    component->EnqueueMessage(done);
    done->Wait();
    done->ReleaseObject();
}

CMessage* NewTestMessage()
{
    auto* message = new lorvat::TestMessage();
    message->HoldObject();
    return message;
}

double NorvCreateByNameAndRelease(int count)
{
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i)
        CComponent::CreateComponentExternal("BenchComponent")->ReleaseObject();
    return NsSince(start);
}

double NorvCreateAndHold(int count)
{
    std::vector<CComponent*> held;
    held.reserve(static_cast<size_t>(count));
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i)
        held.push_back(CComponent::CreateComponentExternal("BenchComponent"));
    const double ns = NsSince(start);
    for (CComponent* component : held)
        component->ReleaseObject();
    return ns;
}

double NorvEnqueueOnly(int count)
{
    CComponent* target = CComponent::CreateComponentExternal("BenchComponent");
    CComponent* holdUp = CComponent::CreateComponentExternal("HoldUpComponent");
    std::promise<void> release;
    auto* message = new HoldUpMessage();
    message->HoldObject();
    message->release = release.get_future().share();
    std::future<void> started = message->started.get_future();
    holdUp->EnqueueMessage(message);
    started.wait();

    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i)
        target->EnqueueMessage(NewTestMessage());
    const double ns = NsSince(start);

    release.set_value();
    WaitUntilHandled(target);
    WaitUntilHandled(holdUp);
    target->ReleaseObject();
    holdUp->ReleaseObject();
    return ns;
}

double NorvThroughput(int count)
{
    CComponent* worker = CComponent::CreateComponentExternal("BenchWorker");
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i)
        worker->EnqueueMessage(NewTestMessage());
    WaitUntilHandled(worker);
    const double ns = NsSince(start);
    worker->ReleaseObject();
    return ns;
}

double NorvBroadcast(int listenerCount, int shouts)
{
    lorvat::CMessageEngine* engine = CComponent::GetMessageEngine();
    CComponent* source = CComponent::CreateComponentExternal("BenchComponent");
    std::vector<CComponent*> listeners;
    for (int i = 0; i < listenerCount; ++i) {
        listeners.push_back(CComponent::CreateComponentExternal("BenchComponent"));
        engine->RegisterComponentListener(source, listeners.back());
    }
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < shouts; ++i) {
        CMessage* message = NewTestMessage();
        message->SetSender(source);
        engine->ShoutMessage(message);
    }
    for (CComponent* listener : listeners)
        WaitUntilHandled(listener);
    const double ns = NsSince(start);
    for (CComponent* listener : listeners)
        listener->ReleaseObject();
    source->ReleaseObject();
    return ns;
}

// -- the peer -----------------------------------------------------------------------------

caf::behavior AcceptAnything(caf::event_based_actor*)
{
    return {[](int) {}};
}

class PeerConfig : public caf::actor_system_config {
public:
    PeerConfig() { add_actor_type("bench_actor", AcceptAnything); }
};

// Fulfils the promise when `count` arrivals have been counted, by any number
// of actors on any number of threads.
struct Countdown {
    explicit Countdown(long count) : remaining(count) {}
    void Arrive()
    {
        if (remaining.fetch_sub(1, std::memory_order_acq_rel) == 1)
            done.set_value();
    }
    std::atomic<long> remaining;
    std::promise<void> done;
};

double PeerCreateByNameAndRelease(caf::actor_system& system, int count)
{
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        auto actor = system.spawn<caf::actor>("bench_actor", caf::make_message());
        if (!actor)
            std::abort();
    }
    // The handles are gone; the actors finish their start and end on the
    // workers.
    system.await_all_actors_done();
    return NsSince(start);
}

double PeerCreateAndHold(caf::actor_system& system, int count)
{
    std::vector<caf::actor> held;
    held.reserve(static_cast<size_t>(count));
    auto initialised = std::make_shared<Countdown>(count);
    std::future<void> ready = initialised->done.get_future();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i)
        held.push_back(system.spawn([initialised](caf::event_based_actor*) -> caf::behavior {
            initialised->Arrive();
            return {[](int) {}};
        }));
    // Created means started: a spawned actor initialises on a worker thread.
    ready.wait();
    const double ns = NsSince(start);
    held.clear();
    system.await_all_actors_done();
    return ns;
}

// A blocking actor that is not receiving only has its mailbox filled.
double PeerEnqueueOnly(caf::actor_system& system, int count)
{
    double ns = 0;
    {
        caf::scoped_actor self{system};
        const caf::actor target = caf::actor_cast<caf::actor>(self);
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < count; ++i)
            caf::anon_send(target, i);
        ns = NsSince(start);
    }
    system.await_all_actors_done();
    return ns;
}

double PeerThroughput(caf::actor_system& system, int count)
{
    auto handled = std::make_shared<Countdown>(count);
    std::future<void> done = handled->done.get_future();
    caf::actor worker = system.spawn([handled](caf::event_based_actor*) -> caf::behavior {
        return {[handled](int) { handled->Arrive(); }};
    });
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i)
        caf::anon_send(worker, i);
    done.wait();
    const double ns = NsSince(start);
    caf::anon_send_exit(worker, caf::exit_reason::user_shutdown);
    worker = caf::actor();
    system.await_all_actors_done();
    return ns;
}

double PeerBroadcast(caf::actor_system& system, int listenerCount, int shouts)
{
    caf::group group = system.groups().get_local("norv-peer-bench");
    auto joined = std::make_shared<Countdown>(listenerCount);
    auto delivered = std::make_shared<Countdown>(static_cast<long>(listenerCount) * shouts);
    std::future<void> allJoined = joined->done.get_future();
    std::future<void> allDelivered = delivered->done.get_future();
    std::vector<caf::actor> listeners;
    for (int i = 0; i < listenerCount; ++i)
        listeners.push_back(system.spawn([group, joined, delivered](caf::event_based_actor* self) -> caf::behavior {
            self->join(group);
            joined->Arrive();
            return {[delivered](int) { delivered->Arrive(); }};
        }));
    allJoined.wait();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < shouts; ++i)
        caf::anon_send(group, i);
    allDelivered.wait();
    const double ns = NsSince(start);
    for (caf::actor& listener : listeners)
        caf::anon_send_exit(listener, caf::exit_reason::user_shutdown);
    listeners.clear();
    system.await_all_actors_done();
    return ns;
}

// -- the table ------------------------------------------------------------------------------

struct Row {
    std::string operation;
    double norvNs;
    double peerNs;
};

void PrintTable(const std::vector<Row>& rows)
{
    std::printf("%-52s %14s %14s %12s\n", "operation (ns per operation)", "Norv", "CAF 0.17", "CAF / Norv");
    std::printf("%s\n", std::string(95, '-').c_str());
    for (const Row& row : rows)
        std::printf("%-52s %14.1f %14.1f %11.2fx\n", row.operation.c_str(), row.norvNs, row.peerNs,
                    row.norvNs > 0 ? row.peerNs / row.norvNs : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    Counts counts;
    if (argc > 1 && std::strcmp(argv[1], "--quick") == 0)
        counts = Counts{200, 2000, 20000, 20000, 1};
    else if (argc > 1) {
        std::fprintf(stderr, "usage: %s [--quick]\n", argv[0]);
        return 2;
    }

    // The framework's own reports are not the point here; keep the table clean.
    norv::platform::SetMessageBoxHandler([](const char* text, const char*, unsigned) {
        std::fprintf(stderr, "norv: %s\n", text);
        return norv::platform::IDOK;
    });
    // One framework at a time: the peer's workers poll for a while when idle,
    // and would share the machine with Norv's rows if both ran at once.
    const int r = counts.repeats;
    std::vector<Row> rows = {
        {"create by registered name and release", 0, 0},
        {"create a component and hold it", 0, 0},
        {"enqueue only (receiver not running)", 0, 0},
        {"dispatch + handle, one receiver on a worker thread", 0, 0},
    };
    const int listenerCounts[] = {1, 10, 100};
    for (int listeners : listenerCounts)
        rows.push_back({"broadcast to " + std::to_string(listeners) + " listeners, per delivery", 0, 0});
    auto deliveries = [&](int listeners) {
        return static_cast<double>(counts.deliveries / listeners) * listeners;
    };

    auto* norv = new NorvSystem("");
    rows[0].norvNs = BestNsPerOperation(r, counts.created, [&] { return NorvCreateByNameAndRelease(counts.created); });
    rows[1].norvNs = BestNsPerOperation(r, counts.created, [&] { return NorvCreateAndHold(counts.created); });
    rows[2].norvNs = BestNsPerOperation(r, counts.enqueued, [&] { return NorvEnqueueOnly(counts.enqueued); });
    rows[3].norvNs = BestNsPerOperation(r, counts.throughput, [&] { return NorvThroughput(counts.throughput); });
    for (size_t i = 0; i < std::size(listenerCounts); ++i) {
        const int listeners = listenerCounts[i];
        rows[4 + i].norvNs = BestNsPerOperation(r, deliveries(listeners), [&] {
            return NorvBroadcast(listeners, counts.deliveries / listeners);
        });
    }
    norv->StopAllThreads();
    delete norv;

    PeerConfig config;
    {
        caf::actor_system peer{config};
        rows[0].peerNs = BestNsPerOperation(r, counts.created,
                                            [&] { return PeerCreateByNameAndRelease(peer, counts.created); });
        rows[1].peerNs = BestNsPerOperation(r, counts.created, [&] { return PeerCreateAndHold(peer, counts.created); });
        rows[2].peerNs = BestNsPerOperation(r, counts.enqueued, [&] { return PeerEnqueueOnly(peer, counts.enqueued); });
        rows[3].peerNs =
            BestNsPerOperation(r, counts.throughput, [&] { return PeerThroughput(peer, counts.throughput); });
        for (size_t i = 0; i < std::size(listenerCounts); ++i) {
            const int listeners = listenerCounts[i];
            rows[4 + i].peerNs = BestNsPerOperation(r, deliveries(listeners), [&] {
                return PeerBroadcast(peer, listeners, counts.deliveries / listeners);
            });
        }
    }
    PrintTable(rows);
    return 0;
}
