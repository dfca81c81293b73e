// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>

namespace lorvat {
class BaseScheduler;
}

namespace caf {
class actor_system;
class actor_system_config;
}

namespace peerbench {

using Clock = std::chrono::steady_clock;

// Each function runs one measurement and returns the nanoseconds it took
// from the first operation until the last has taken effect (created,
// delivered, handled), so that work deferred to worker threads is counted.
double NsSince(Clock::time_point start);
// The best of the repeats, per operation: the figure least disturbed by the
// rest of the machine.
double BestNsPerOperation(int repeats, double operations, const std::function<double()>& measure);

// Fulfils its promise when `count` arrivals have been counted, by any number
// of threads.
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

// Resident memory of this process in bytes, once the heap has given its free
// memory back, so that a row counts what it holds, not pages used again.
long long ResidentBytes();

namespace norv_side {
double CreateByNameAndRelease(int count);
double CreateAndHold(int count);
double EnqueueOnly(int count);
double OneToOne(int count);
double FanIn(int producers, int count);
// With a pool, the components join it; else they run on the default
// scheduler (or each on a thread of its own).
double PingPong(bool ownThreads, int roundTrips, lorvat::BaseScheduler* pool = nullptr);
double Counting(int increments);
double ThreadRing(int members, int hops);
double ManyPairs(int pairs, int roundTripsPerPair, lorvat::BaseScheduler* pool = nullptr);
double Broadcast(int listeners, int shouts);
double BytesPerIdleComponent(int count);
// Processor time the process uses over one second, in percent of one core,
// with that many idle components on the pool and on the default scheduler.
double IdleCpuPercent(int components, lorvat::BaseScheduler* pool);
} // namespace norv_side

namespace caf_side {
// Registers the actor type the creation-by-name row spawns.
void AddActorTypes(caf::actor_system_config& config);
double CreateByNameAndRelease(caf::actor_system& system, int count);
double CreateAndHold(caf::actor_system& system, int count);
double EnqueueOnly(caf::actor_system& system, int count);
double OneToOne(caf::actor_system& system, int count);
double FanIn(caf::actor_system& system, int producers, int count);
double PingPong(caf::actor_system& system, int roundTrips);
double Counting(caf::actor_system& system, int increments);
double ThreadRing(caf::actor_system& system, int members, int hops);
double ManyPairs(caf::actor_system& system, int pairs, int roundTripsPerPair);
double Broadcast(caf::actor_system& system, int listeners, int shouts);
double BytesPerIdleActor(caf::actor_system& system, int count);
} // namespace caf_side

} // namespace peerbench
