// SPDX-License-Identifier: MIT
// The peer's side of every row, written the way its own examples write
// actors: event-based actors on the actor system's scheduler.
#include "CorePlacement.h"
#include "Rows.h"

#include <caf/all.hpp>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace peerbench::caf_side {

namespace {

// Measures one creation or messaging scenario per function on an actor system the caller supplies,
// returning elapsed time or, for idle actors, memory growth. A typical row spawns its actors,
// starts the clock, sends from ordinary threads, blocks on a Countdown that the actors fulfil,
// reads the clock, and only then ends the actors. Rows finish by waiting for the whole system to
// empty, so two must not overlap on one system.
caf::behavior AcceptAnything(caf::event_based_actor*)
{
    return {[](int) {}};
}

// Passes the hop count on to its partner (told first, as an actor handle)
// until it runs out.
caf::behavior Bouncer(caf::event_based_actor* self, std::shared_ptr<Countdown> finished)
{
    // A shared cell, because one handler fills it and the other reads it later. It needs no lock,
    // as an actor handles one message at a time.
    auto partner = std::make_shared<caf::actor>();
    return {
        [partner](caf::actor next) { *partner = std::move(next); },
        [self, partner, finished](long hopsLeft) {
            // The number sent equals the number of messages handled: a start of 3 is handled as 3,
            // 2 and 1, and the actor that receives 1 arrives instead of sending.
            if (hopsLeft - 1 <= 0)
                finished->Arrive();
            else
                self->send(*partner, hopsLeft - 1);
        },
    };
}

std::vector<caf::actor> MakeCircle(caf::actor_system& system, int members, const std::shared_ptr<Countdown>& finished)
{
    std::vector<caf::actor> circle;
    for (int i = 0; i < members; ++i)
        circle.push_back(system.spawn(Bouncer, finished));
    // Every handle is queued before this function returns, so a hop sent afterwards cannot
    // overtake it and meet an empty partner. The modulo closes the circle: with 4 members, member
    // 3 gets member 0.
    for (int i = 0; i < members; ++i)
        caf::anon_send(circle[static_cast<size_t>(i)], circle[static_cast<size_t>((i + 1) % members)]);
    return circle;
}

void Stop(std::vector<caf::actor>& actors, caf::actor_system& system)
{
    // Members of a circle hold handles to one another, so dropping the caller's handles alone
    // would not end them, and the wait below would not return.
    for (caf::actor& actor : actors)
        caf::anon_send_exit(actor, caf::exit_reason::user_shutdown);
    actors.clear();
    system.await_all_actors_done();
}

// Actors that count what they handle and fulfil the countdown at the end.
caf::actor CountingSink(caf::actor_system& system, const std::shared_ptr<Countdown>& handled)
{
    return system.spawn([handled](caf::event_based_actor*) -> caf::behavior {
        return {[handled](int) { handled->Arrive(); }};
    });
}

} // namespace

void AddActorTypes(caf::actor_system_config& config)
{
    // The name must match the one CreateByNameAndRelease spawns, which aborts when the spawn
    // fails.
    config.add_actor_type("bench_actor", AcceptAnything);
}

double CreateByNameAndRelease(caf::actor_system& system, int count)
{
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        // The empty message means no constructor arguments. The handle dies at the end of each
        // pass, so actors may end while later ones are still being created.
        auto actor = system.spawn<caf::actor>("bench_actor", caf::make_message());
        if (!actor)
            std::abort();
    }
    // The handles are gone; the actors finish their start and end on the
    // workers.
    system.await_all_actors_done();
    return NsSince(start);
}

double CreateAndHold(caf::actor_system& system, int count)
{
    std::vector<caf::actor> held;
    // Reserved before the clock starts, so that growing the vector is not timed.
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
    // Read before the handles are dropped, which keeps destruction out of the figure.
    const double ns = NsSince(start);
    held.clear();
    system.await_all_actors_done();
    return ns;
}

// A blocking actor that is not receiving only has its mailbox filled.
double EnqueueOnly(caf::actor_system& system, int count)
{
    double ns = 0;
    {
        // The inner block ends the scoped actor, and its filled mailbox with it, after the clock
        // is read and before the wait for all actors.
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

double OneToOne(caf::actor_system& system, int count)
{
    auto handled = std::make_shared<Countdown>(count);
    std::future<void> done = handled->done.get_future();
    std::vector<caf::actor> worker{CountingSink(system, handled)};
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i)
        caf::anon_send(worker[0], i);
    done.wait();
    const double ns = NsSince(start);
    Stop(worker, system);
    return ns;
}

double FanIn(caf::actor_system& system, int producers, int count)
{
    // Rounds down, so the countdown is built from the product and not from count: 10 messages over
    // 3 producers means 3 each and 9 expected. Expecting 10 would never finish.
    const int each = count / producers;
    auto handled = std::make_shared<Countdown>(static_cast<long>(each) * producers);
    std::future<void> done = handled->done.get_future();
    std::vector<caf::actor> target{CountingSink(system, handled)};
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            // Placed before waiting for the start, to keep the move between cores out of the
            // sending loop.
            CorePlacement::PlaceProducer(p);
            started.wait();
            for (int i = 0; i < each; ++i)
                caf::anon_send(target[0], i);
        });
    const Clock::time_point start = Clock::now();
    go.set_value();
    for (std::thread& thread : threads)
        thread.join();
    // Joined producers have only sent their messages; the sink may still be working through its
    // mailbox.
    done.wait();
    const double ns = NsSince(start);
    Stop(target, system);
    return ns;
}

double PingPong(caf::actor_system& system, int roundTrips)
{
    return ManyPairs(system, 1, roundTrips);
}

double Counting(caf::actor_system& system, int increments)
{
    std::vector<caf::actor> counter{system.spawn([](caf::event_based_actor*) -> caf::behavior {
        // Shared by both handlers, so the string request reads the total that the int messages
        // built up.
        auto total = std::make_shared<long>(0);
        return {
            [total](int) { ++*total; },
            [total](const std::string&) { return *total; },
        };
    })};
    long counted = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < increments; ++i)
        caf::anon_send(counter[0], 1);
    {
        // The request is queued behind every increment, so its reply marks the end of the work and
        // no Countdown is needed.
        caf::scoped_actor self{system};
        self->request(counter[0], caf::infinite, std::string("total"))
            .receive([&](long total) { counted = total; }, [](caf::error&) { std::abort(); });
    }
    const double ns = NsSince(start);
    Stop(counter, system);
    if (counted != increments)
        std::abort();
    return ns;
}

double ThreadRing(caf::actor_system& system, int members, int hops)
{
    auto finished = std::make_shared<Countdown>(1);
    std::future<void> done = finished->done.get_future();
    std::vector<caf::actor> ring = MakeCircle(system, members, finished);
    const Clock::time_point start = Clock::now();
    // The cast matters: handlers are matched by exact type, and a Bouncer takes a long, not an
    // int. The hops are a total, not per member, so 10 hops in a ring of 4 go round two and a half
    // times.
    caf::anon_send(ring[0], static_cast<long>(hops));
    done.wait();
    const double ns = NsSince(start);
    Stop(ring, system);
    return ns;
}

double ManyPairs(caf::actor_system& system, int pairs, int roundTripsPerPair)
{
    // One arrival per pair, made by whichever member receives the last hop.
    auto finished = std::make_shared<Countdown>(pairs);
    std::future<void> done = finished->done.get_future();
    std::vector<caf::actor> all;
    for (int i = 0; i < pairs; ++i) {
        std::vector<caf::actor> pair = MakeCircle(system, 2, finished);
        all.insert(all.end(), pair.begin(), pair.end());
    }
    const Clock::time_point start = Clock::now();
    // Only the first of each pair is sent a start. A round trip is two messages, so 5 trips start
    // at 10; the 2L also gives the long that Bouncer matches.
    for (size_t i = 0; i < all.size(); i += 2)
        caf::anon_send(all[i], 2L * roundTripsPerPair);
    done.wait();
    const double ns = NsSince(start);
    Stop(all, system);
    return ns;
}

double Broadcast(caf::actor_system& system, int listenerCount, int shouts)
{
    caf::group group = system.groups().get_local("norv-peer-bench");
    auto joined = std::make_shared<Countdown>(listenerCount);
    // Widened before multiplying, so that a large product does not overflow int.
    auto delivered = std::make_shared<Countdown>(static_cast<long>(listenerCount) * shouts);
    std::future<void> allJoined = joined->done.get_future();
    std::future<void> allDelivered = delivered->done.get_future();
    std::vector<caf::actor> listeners;
    for (int i = 0; i < listenerCount; ++i)
        listeners.push_back(system.spawn([group, joined, delivered](caf::event_based_actor* self) -> caf::behavior {
            // Joins before arriving: were the order reversed, a shout could go out before this
            // listener subscribed, and the deliveries would never reach their count.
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
    Stop(listeners, system);
    return ns;
}

double BytesPerIdleActor(caf::actor_system& system, int count)
{
    std::vector<caf::actor> held;
    held.reserve(static_cast<size_t>(count));
    auto initialised = std::make_shared<Countdown>(count);
    std::future<void> ready = initialised->done.get_future();
    const long long before = ResidentBytes();
    for (int i = 0; i < count; ++i)
        held.push_back(system.spawn([initialised](caf::event_based_actor*) -> caf::behavior {
            initialised->Arrive();
            return {[](int) {}};
        }));
    ready.wait();
    // Read while the handles are still held, so the actors measured are alive and idle. Memory
    // left free by earlier work may be reused here, which lowers the growth seen.
    const long long after = ResidentBytes();
    Stop(held, system);
    return static_cast<double>(after - before) / count;
}

} // namespace peerbench::caf_side
