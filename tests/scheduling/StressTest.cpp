// SPDX-License-Identifier: MIT
// Many threads sending at once to components on every kind of scheduler,
// with components made and destroyed meanwhile. Meant for the sanitizer
// builds as much as for the plain one.
#include "SchedulerFixture.h"

#include "norv/scheduling/PoolScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace lorvat::test {
namespace {

// What the run did to its messages, counted by the messages themselves.
struct Ledger {
    std::atomic<long> made{0};
    std::atomic<long> destroyed{0};
    std::atomic<long> deliveries{0}; // handlings owed, summed over messages
    std::atomic<long> handled{0};
    std::atomic<long> wrongCounts{0}; // messages handled more or less often than delivered
};

// Knows how many deliveries it was sent on and checks, when it dies, that it
// was handled exactly that often.
class StressMessage : public CMessage {
public:
    StressMessage(Ledger& ledger, const char* name, int deliveries)
        : CMessage(name), m_Ledger(ledger), m_Deliveries(deliveries)
    {
        ++m_Ledger.made;
        m_Ledger.deliveries += deliveries;
        HoldObject();
    }
    ~StressMessage() noexcept override
    {
        if (m_Handled.load() != m_Deliveries)
            ++m_Ledger.wrongCounts;
        ++m_Ledger.destroyed;
    }
    void MarkHandled()
    {
        ++m_Handled;
        ++m_Ledger.handled;
    }

private:
    Ledger& m_Ledger;
    const int m_Deliveries;
    std::atomic<int> m_Handled{0};
};

class Sink : public CComponent {
public:
    explicit Sink(const char* name) : CComponent(name) {}
    CMessage* MessageReceiver(CMessage* message) override
    {
        if (auto* stress = dynamic_cast<StressMessage*>(message)) {
            stress->MarkHandled();
            return nullptr;
        }
        return CComponent::MessageReceiver(message);
    }
    using CComponent::RegisterMessageClassListener;
};

// Every sink of the run, by kind of scheduler, and the listeners of the shout.
struct Population {
    std::vector<HoldPtr<Sink>> sinks;
    std::vector<Sink*> listeners;
};

// Run with the default scheduler as the one worker thread, and as a pool of
// four workers; either way five components live on a private pool.
class StressTest : public SchedulerFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        SchedulerFixture::SetUp();
        m_PrivatePool = StartPool("PrivatePool", 3);
        if (GetParam()) {
            m_PoolAsDefault = StartPool("DefaultPool", 4);
            CComponent::SetDefaultScheduler(m_PoolAsDefault);
        }
    }
    void TearDown() override
    {
        if (m_PoolAsDefault) {
            m_PoolAsDefault->StopScheduler();
            CComponent::SetDefaultScheduler(m_DefaultScheduler);
        }
        m_PrivatePool->StopScheduler();
        SchedulerFixture::TearDown();
    }
    static PoolScheduler* StartPool(const char* name, size_t workers)
    {
        auto* pool = Create<PoolScheduler>("PoolScheduler");
        pool->SetName(name);
        pool->Start(workers);
        return pool;
    }

    // 30 on the default scheduler, 9 on three private workers (three each),
    // 5 on a private pool, 11 on the user-interface scheduler: 55 in all.
    Population Populate()
    {
        Population population;
        auto add = [&](Sink* sink) {
            population.sinks.emplace_back(sink);
            return sink;
        };
        for (int i = 0; i < 30; ++i)
            add(new Sink("Default"))->AttachDefaultScheduler();
        for (int w = 0; w < 3; ++w) {
            Sink* owner = add(new Sink("PrivateOwner"));
            owner->CreateNewScheduler(0);
            for (int i = 0; i < 2; ++i)
                add(new Sink("Private"))->AttachScheduler(owner->GetScheduler());
        }
        for (int i = 0; i < 5; ++i)
            add(new Sink("Pooled"))->AttachScheduler(m_PrivatePool);
        for (int i = 0; i < 11; ++i)
            add(new Sink("UI"))->AttachUIScheduler();
        // Listeners on every kind: two default, two private, one pooled, one UI.
        for (size_t index : {0u, 1u, 30u, 34u, 40u, 44u}) {
            population.sinks[index]->RegisterMessageClassListener("Shout");
            population.listeners.push_back(population.sinks[index].Get());
        }
        return population;
    }

    Ledger m_Ledger;
    PoolScheduler* m_PrivatePool = nullptr;
    PoolScheduler* m_PoolAsDefault = nullptr;
};

TEST_P(StressTest, EveryMessageIsHandledOncePerDeliveryAndDestroyedOnce)
{
    Population population = Populate();
    const int listeners = static_cast<int>(population.listeners.size());
    constexpr int kProducers = 16;
    constexpr int kPerProducer = 200000 / kProducers;

    std::atomic<int> running{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
        ++running;
        threads.emplace_back([&, p] {
            Probe sender("Producer");
            uint32_t seed = 2654435761u * static_cast<uint32_t>(p + 1);
            for (int i = 0; i < kPerProducer; ++i) {
                seed = seed * 1664525u + 1013904223u;
                Sink* target = population.sinks[(seed >> 8) % population.sinks.size()].Get();
                switch ((seed >> 24) % 5) {
                case 0:
                    sender.DispatchMessage(new StressMessage(m_Ledger, "Shout", listeners));
                    break;
                case 1:
                    if (CMessage* reply = sender.CallMessage(target, new StressMessage(m_Ledger, "Call", 1)))
                        reply->ReleaseObject();
                    break;
                default:
                    sender.DispatchMessage(target, new StressMessage(m_Ledger, "Queued", 1));
                    break;
                }
            }
            --running;
        });
    }
    // Components come and go meanwhile, each on a scheduler of one kind in
    // turn. Each is destroyed only once its queue is known to be empty and no
    // one else sends to it.
    std::atomic<bool> producing{true};
    for (int c = 0; c < 2; ++c) {
        ++running;
        threads.emplace_back([&, c] {
            Probe sender("Churn");
            for (int round = 0; producing.load(); ++round) {
                HoldPtr<Sink> passing(new Sink("Passing"));
                switch ((round + c) % 4) {
                case 0:
                    passing->AttachDefaultScheduler();
                    break;
                case 1:
                    passing->CreateNewScheduler(0);
                    break;
                case 2:
                    passing->AttachScheduler(m_PrivatePool);
                    break;
                default:
                    passing->AttachUIScheduler();
                    break;
                }
                for (int i = 0; i < 20; ++i)
                    sender.DispatchMessage(passing.Get(), new StressMessage(m_Ledger, "Passing", 1));
                EventMessage::QueueBehindAndWait(passing.Get());
            }
            --running;
        });
    }

    // The test's thread is the user-interface thread: it pumps until the
    // producers are done, then until everything owed has been handled.
    EXPECT_TRUE(m_Window->PumpUntil([&] { return running.load() == 2; }, 110000));
    producing = false;
    EXPECT_TRUE(m_Window->PumpUntil([&] { return running.load() == 0; }, 10000));
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(m_Window->PumpUntil([&] { return m_Ledger.handled.load() == m_Ledger.deliveries.load(); }, 10000))
        << m_Ledger.handled << " of " << m_Ledger.deliveries;
    EXPECT_TRUE(m_Window->PumpUntil([&] { return m_UIScheduler->GetPendingCount() == 0; }, 1000));

    population.sinks.clear();
    EXPECT_GE(m_Ledger.made.load(), long{kProducers} * kPerProducer);
    EXPECT_EQ(m_Ledger.destroyed.load(), m_Ledger.made.load());
    EXPECT_EQ(m_Ledger.wrongCounts.load(), 0);
    EXPECT_EQ(m_Output.Debug(), "");
}

INSTANTIATE_TEST_SUITE_P(DefaultScheduler, StressTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& test) {
                             return test.param ? "Pool" : "OneWorker";
                         });

} // namespace
} // namespace lorvat::test
