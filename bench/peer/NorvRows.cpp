// SPDX-License-Identifier: MIT
// Norv's side of every row. The framework is started by the caller; every
// component here runs on the default scheduler's worker unless it is of kind 1
// (a worker thread of its own).
#include "CorePlacement.h"
#include "Rows.h"

#include "norv/messaging/Component.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/ObjectFactory.h"
#include "norv/scheduling/PoolScheduler.h"

#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace peerbench::norv_side {

namespace {

using lorvat::CComponent;
using lorvat::CMessage;

// Accepts anything: the receiving end of the one-way rows.
class BenchComponent : public CComponent {
public:
    // Runs each benchmark row against the Norv framework and returns what it measured: nanoseconds
    // for the timed rows, a percentage for idle CPU, bytes per component for memory. The rows
    // create components by registered name through the factories below, send them
    // reference-counted messages, and stop the clock once a promise, a Countdown or a message
    // queued behind the work says that it was handled. Components are released after the clock is
    // read, except in the row that measures creation and release together.
    BenchComponent() : CComponent("BenchComponent") {}
};

// Holds the default scheduler's thread until released, so that what is queued
// meanwhile can only be queued.
class HoldUpMessage : public CMessage {
public:
    // Set from inside the handler, so the sender knows that the scheduler's thread is now held.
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

// A message passed on from component to component until its hops run out.
class BallMessage : public CMessage {
public:
    // Counted down before it is tested: a ball made with 2 hops is handled twice, passed on the
    // first time and finished the second.
    long hopsLeft = 0;
    // Belongs to the row that made the ball, which has to keep it alive until the last ball has
    // arrived.
    Countdown* finished = nullptr;
};

// Passes every ball on to its partner: two of them play ping-pong, a chain of
// them closed into a circle is a ring.
class Bouncer : public CComponent {
public:
    Bouncer() : CComponent("Bouncer") {}
    void SetPartner(CComponent* partner) { m_Partner = partner; }
    CMessage* MessageReceiver(CMessage* message) override
    {
        if (auto* ball = dynamic_cast<BallMessage*>(message)) {
            if (--ball->hopsLeft <= 0) {
                ball->finished->Arrive();
                return nullptr;
            }
            // The dispatch hands over a hold; the one this handling releases
            // stays with the ball.
            ball->HoldObject();
            DispatchMessage(m_Partner, ball);
            return nullptr;
        }
        return CComponent::MessageReceiver(message);
    }

private:
    // A bare pointer without a hold: it must be set before the first ball comes, and the partner
    // must stay alive until the last one is done.
    CComponent* m_Partner = nullptr;
};

class IncrementMessage : public CMessage {};
class TotalQuery : public CMessage {
public:
    std::promise<long> total;
};

class Counter : public CComponent {
public:
    Counter() : CComponent("Counter") {}
    CMessage* MessageReceiver(CMessage* message) override
    {
        if (dynamic_cast<IncrementMessage*>(message)) {
            ++m_Total;
            return nullptr;
        }
        if (auto* query = dynamic_cast<TotalQuery*>(message)) {
            // Answers with the increments handled so far, so the query must be queued behind those
            // it is to count.
            query->total.set_value(m_Total);
            return nullptr;
        }
        return CComponent::MessageReceiver(message);
    }

private:
    long m_Total = 0;
};

// The framework asks for a configuration component at start-up; this program
// needs none of its own.
class BenchConfig : public CComponent {};

lorvat::ObjectFactoryClass<BenchConfig> s_ConfigFactory("CAppConfig", "Component", true, 2, 1,
                                                        "Bench configuration", "");
lorvat::ObjectFactoryClass<BenchComponent> s_ComponentFactory("BenchComponent", "Component", false, 2, 1,
                                                              "Accepts any message", "");
// The same class as above under a second name: the 1 in place of the 2 gives it a worker thread of
// its own, so a row chooses the threading by the name it creates.
lorvat::ObjectFactoryClass<BenchComponent> s_WorkerFactory("BenchWorker", "Component", false, 1, 1,
                                                           "Accepts any message on its own thread", "");
lorvat::ObjectFactoryClass<HoldUpComponent> s_HoldUpFactory("HoldUpComponent", "Component", false, 2, 1,
                                                            "Holds up its scheduler", "");
lorvat::ObjectFactoryClass<Bouncer> s_BouncerFactory("Bouncer", "Component", false, 2, 1,
                                                     "Passes a ball on to its partner", "");
lorvat::ObjectFactoryClass<Bouncer> s_OwnThreadBouncerFactory("OwnThreadBouncer", "Component", false, 1, 1,
                                                              "Passes a ball on, on its own thread", "");
// Affinity 0: attached to no scheduler, so that a row can put it on a pool.
lorvat::ObjectFactoryClass<Bouncer> s_UnattachedBouncerFactory("UnattachedBouncer", "Component", false, 0, 1,
                                                               "Passes a ball on; joins a scheduler later", "");
lorvat::ObjectFactoryClass<Counter> s_CounterFactory("Counter", "Component", false, 2, 1, "Counts increments",
                                                     "");

template <class T>
T* Create(const char* className)
{
    // The cast is unchecked, so className has to be registered for T or a class derived from it.
    // The caller gets a hold and gives it back with ReleaseObject.
    return static_cast<T*>(CComponent::CreateComponentExternal(className));
}

template <class T>
T* Held(T* message)
{
    // The hold that is handed over when the message is queued; a sender that goes on using the
    // message afterwards needs one more.
    message->HoldObject();
    return message;
}

void WaitUntilHandled(CComponent* component)
{
    // The waiting message goes in behind what this thread has queued before, so its turn comes
    // after them.
    lorvat::EventMessage::QueueBehindAndWait(component);
}

void ReleaseAll(const std::vector<Bouncer*>& components)
{
    for (CComponent* component : components)
        component->ReleaseObject();
}

// Bouncers closed into a circle; each passes the ball to the next. With a
// pool, they are made unattached and join it.
std::vector<Bouncer*> MakeCircle(int members, const char* className, lorvat::BaseScheduler* pool = nullptr)
{
    std::vector<Bouncer*> circle;
    for (int i = 0; i < members; ++i) {
        // With a pool className is not used: the bouncer has to be attached to no scheduler before
        // it joins the pool.
        circle.push_back(Create<Bouncer>(pool ? "UnattachedBouncer" : className));
        if (pool)
            circle.back()->AttachScheduler(pool);
    }
    // A second pass, because each partner has to exist first. The remainder closes the circle:
    // with three members 0 passes to 1, 1 to 2 and 2 to 0.
    for (int i = 0; i < members; ++i)
        circle[static_cast<size_t>(i)]->SetPartner(circle[static_cast<size_t>((i + 1) % members)]);
    return circle;
}

BallMessage* NewBall(long hops, Countdown* finished)
{
    auto* ball = Held(new BallMessage());
    ball->hopsLeft = hops;
    ball->finished = finished;
    return ball;
}

} // namespace

double CreateByNameAndRelease(int count)
{
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i)
        CComponent::CreateComponentExternal("BenchComponent")->ReleaseObject();
    return NsSince(start);
}

double CreateAndHold(int count)
{
    std::vector<CComponent*> held;
    // Room is made before the clock starts, so that a growing vector is not measured as creation.
    held.reserve(static_cast<size_t>(count));
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i)
        held.push_back(CComponent::CreateComponentExternal("BenchComponent"));
    const double ns = NsSince(start);
    for (CComponent* component : held)
        component->ReleaseObject();
    return ns;
}

double EnqueueOnly(int count)
{
    CComponent* target = Create<CComponent>("BenchComponent");
    // Has to share the target's scheduler: both names are registered with 2, so blocking this one
    // also stops the target.
    CComponent* holdUp = Create<CComponent>("HoldUpComponent");
    std::promise<void> release;
    auto* message = Held(new HoldUpMessage());
    message->release = release.get_future().share();
    std::future<void> started = message->started.get_future();
    holdUp->EnqueueMessage(message);
    // Starting the clock earlier would let the worker handle some of the target's messages before
    // it is held.
    started.wait();

    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i)
        target->EnqueueMessage(Held(new lorvat::TestMessage()));
    // Read before the release, so that handling the backlog is not counted.
    const double ns = NsSince(start);

    release.set_value();
    WaitUntilHandled(target);
    WaitUntilHandled(holdUp);
    target->ReleaseObject();
    holdUp->ReleaseObject();
    return ns;
}

double OneToOne(int count)
{
    CComponent* worker = Create<CComponent>("BenchWorker");
    // Its thread is new: placed as the first of the framework's threads.
    CorePlacement::Reset();
    CorePlacement::PlaceNewThreads();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i)
        worker->EnqueueMessage(Held(new lorvat::TestMessage()));
    // Inside the timed part: the figure covers handling the messages as well as queueing them.
    WaitUntilHandled(worker);
    const double ns = NsSince(start);
    worker->ReleaseObject();
    return ns;
}

double FanIn(int producers, int count)
{
    CComponent* target = Create<CComponent>("BenchComponent");
    // The remainder is dropped: a count of 10 from 4 producers sends 2 each, 8 in all. The caller
    // divides by the same rounded number.
    const int each = count / producers;
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            CorePlacement::PlaceProducer(p);
            // Holds the producers at a gate, so that starting and placing the threads stays
            // largely outside the measured time.
            started.wait();
            for (int i = 0; i < each; ++i)
                target->EnqueueMessage(Held(new lorvat::TestMessage()));
        });
    const Clock::time_point start = Clock::now();
    go.set_value();
    // The producers must be through before the wait is queued; otherwise their later messages
    // would land behind it and go unmeasured.
    for (std::thread& thread : threads)
        thread.join();
    WaitUntilHandled(target);
    const double ns = NsSince(start);
    target->ReleaseObject();
    return ns;
}

double PingPong(bool ownThreads, int roundTrips, lorvat::BaseScheduler* pool)
{
    std::vector<Bouncer*> pair = MakeCircle(2, ownThreads ? "OwnThreadBouncer" : "Bouncer", pool);
    Countdown finished(1);
    std::future<void> done = finished.done.get_future();
    const Clock::time_point start = Clock::now();
    // A round trip is two hops, so 200000 round trips make a ball of 400000. A given pool
    // overrides ownThreads.
    pair[0]->EnqueueMessage(NewBall(2L * roundTrips, &finished));
    done.wait();
    const double ns = NsSince(start);
    ReleaseAll(pair);
    return ns;
}

double Counting(int increments)
{
    CComponent* counter = Create<CComponent>("Counter");
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < increments; ++i)
        counter->EnqueueMessage(Held(new IncrementMessage()));
    auto* query = Held(new TotalQuery());
    // A second hold, because the promise lives in the query: it has to last until the answer is
    // read, whatever the handling releases.
    query->HoldObject();
    std::future<long> total = query->total.get_future();
    counter->EnqueueMessage(query);
    const long counted = total.get();
    const double ns = NsSince(start);
    query->ReleaseObject();
    counter->ReleaseObject();
    if (counted != increments)
        std::abort();
    return ns;
}

double ThreadRing(int members, int hops)
{
    std::vector<Bouncer*> ring = MakeCircle(members, "Bouncer");
    Countdown finished(1);
    std::future<void> done = finished.done.get_future();
    const Clock::time_point start = Clock::now();
    // One ball goes round, so the members take turns rather than working at once. Hops are counted
    // singly, not by laps: 1000000 hops through 100 members are 10000 laps.
    ring[0]->EnqueueMessage(NewBall(hops, &finished));
    done.wait();
    const double ns = NsSince(start);
    ReleaseAll(ring);
    return ns;
}

double ManyPairs(int pairs, int roundTripsPerPair, lorvat::BaseScheduler* pool)
{
    std::vector<std::vector<Bouncer*>> all;
    for (int i = 0; i < pairs; ++i)
        all.push_back(MakeCircle(2, "Bouncer", pool));
    // Expects one arrival per pair, so the clock runs until the slowest pair is through.
    Countdown finished(pairs);
    std::future<void> done = finished.done.get_future();
    const Clock::time_point start = Clock::now();
    for (auto& pair : all)
        pair[0]->EnqueueMessage(NewBall(2L * roundTripsPerPair, &finished));
    done.wait();
    const double ns = NsSince(start);
    for (auto& pair : all)
        ReleaseAll(pair);
    return ns;
}

double Broadcast(int listenerCount, int shouts)
{
    lorvat::CMessageEngine* engine = CComponent::GetMessageEngine();
    CComponent* source = Create<CComponent>("BenchComponent");
    std::vector<CComponent*> listeners;
    for (int i = 0; i < listenerCount; ++i) {
        listeners.push_back(Create<CComponent>("BenchComponent"));
        engine->RegisterComponentListener(source, listeners.back());
    }
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < shouts; ++i) {
        CMessage* message = Held(new lorvat::TestMessage());
        // The listeners are registered for this source, so the message has to name it as its
        // sender to reach them.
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

double IdleCpuPercent(int components, lorvat::BaseScheduler* pool)
{
    std::vector<Bouncer*> idle;
    for (int i = 0; i < components; ++i) {
        idle.push_back(Create<Bouncer>("UnattachedBouncer"));
        idle.back()->AttachScheduler(i % 2 == 0 ? pool : CComponent::GetDefaultScheduler());
    }
    // Let the workers finish what the attaching gave them and go to sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // std::clock counts the processor time of the whole process, not the time passed. Over the one
    // second slept, 0.02 s of work gives 2 percent, and several busy threads can exceed 100.
    const std::clock_t before = std::clock();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpuSeconds = static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
    ReleaseAll(idle);
    return cpuSeconds * 100.0;
}

double BytesPerIdleComponent(int count)
{
    std::vector<CComponent*> held;
    held.reserve(static_cast<size_t>(count));
    // Growth of the whole process, so it is only an estimate: memory the heap already has free
    // makes the figure smaller. count must not be 0.
    const long long before = ResidentBytes();
    for (int i = 0; i < count; ++i)
        held.push_back(CComponent::CreateComponentExternal("BenchComponent"));
    const long long after = ResidentBytes();
    for (CComponent* component : held)
        component->ReleaseObject();
    return static_cast<double>(after - before) / count;
}

} // namespace peerbench::norv_side
