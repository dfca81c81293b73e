// SPDX-License-Identifier: MIT
// Many threads dispatch, call and shout at components that other threads
// consume, while a listener comes and goes. Every message must be handled as
// often as it was delivered and destroyed exactly once, and nothing may be
// left in a queue or the registry afterwards.
#include "FrameworkFixture.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/ObjectFactory.h"
#include "norv/platform/Event.h"
#include "norv/scheduling/BaseScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifndef NORV_STRESS_MESSAGES
#define NORV_STRESS_MESSAGES 100000
#endif

namespace lorvat {
namespace {

using test::FrameworkFixture;

constexpr int kTotal = NORV_STRESS_MESSAGES;
constexpr int kProducers = 4;
constexpr int kTargets = 4;
// Both fixed listeners hear every shout; the flickering one some of them.
constexpr int kFixedListeners = 2;

enum class Kind { Dispatch, Call, Shout, Reply };

// What the messages of one run report about themselves.
struct Ledger {
    explicit Ledger(int capacity) : destructions(capacity) {}
    std::atomic<int> constructed{0};
    std::atomic<int> wronglyHandled{0};
    // One slot per message, in construction order: how often it died.
    std::vector<std::atomic<int>> destructions;
};

Ledger* s_Ledger = nullptr;

class StressMessage : public CMessage {
public:
    StressMessage() : m_Serial(s_Ledger->constructed.fetch_add(1)) {}
    ~StressMessage() noexcept override
    {
        // Queued and called messages are delivered once; a shout at least
        // once to each fixed listener.
        const int handled = m_Handled.load();
        const bool right = m_Kind == Kind::Shout ? handled >= kFixedListeners : handled == 1;
        if (!right)
            ++s_Ledger->wronglyHandled;
        ++s_Ledger->destructions[m_Serial];
    }
    void Prepare(Kind kind, bool wantsReply)
    {
        m_Kind = kind;
        m_WantsReply = wantsReply;
    }
    void Handled() { ++m_Handled; }
    bool WantsReply() const { return m_WantsReply; }

private:
    const int m_Serial;
    Kind m_Kind = Kind::Reply;
    bool m_WantsReply = false;
    std::atomic<int> m_Handled{0};
};

ObjectFactoryClass<StressMessage> s_StressFactory("StressMessage", "Stress", false, 2, 1, "", "");

// Counts what it handles. The count is a plain integer on purpose: only the
// component lock guards it, and the thread sanitizer checks that it does.
class StressComponent : public CComponent {
public:
    explicit StressComponent(const std::string& name) : CComponent(name.c_str()) {}

    CMessage* MessageReceiver(CMessage* message) override
    {
        if (auto* stress = dynamic_cast<StressMessage*>(message))
            return StressHandler(stress);
        return ParentMessageReceiver(message);
    }
    // The receive convention: what this class does not handle goes to its
    // direct base's receiver.
    CMessage* ParentMessageReceiver(CMessage* message) { return CComponent::MessageReceiver(message); }
    long Tally() const { return m_Tally; }

    using CComponent::CallMessage;
    using CComponent::DispatchMessage;
    using CComponent::RegisterComponentListener;
    using CComponent::RegisterMessageClassListener;

private:
    CMessage* StressHandler(StressMessage* message)
    {
        message->Handled();
        ++m_Tally;
        if (!message->WantsReply())
            return nullptr;
        auto* reply = new StressMessage();
        reply->Prepare(Kind::Reply, false);
        return reply;
    }

    long m_Tally = 0;
};

// Services its components on a thread of its own until stopped: waits for
// any of their queue events, then lets each one with work handle a message.
class Consumer {
public:
    explicit Consumer(std::vector<StressComponent*> components) : m_Components(std::move(components))
    {
        for (StressComponent* component : m_Components)
            m_Handles.push_back(component->GetQueueActiveEvent());
        m_Handles.push_back(m_Stop);
        m_Thread = std::thread([this] { Run(); });
    }
    ~Consumer()
    {
        norv::platform::SetEvent(m_Stop);
        m_Thread.join();
        norv::platform::CloseHandle(m_Stop);
    }

private:
    void Run()
    {
        const auto count = static_cast<unsigned long>(m_Handles.size());
        for (;;) {
            const unsigned long woken =
                norv::platform::WaitForMultipleObjects(count, m_Handles.data(), false, norv::platform::INFINITE);
            if (woken == count - 1 || woken == norv::platform::WAIT_FAILED)
                return;
            for (StressComponent* component : m_Components)
                if (component->HasMessages())
                    component->HandleNextMessage();
        }
    }

    std::vector<StressComponent*> m_Components;
    norv::platform::HANDLE m_Stop = norv::platform::CreateEvent(nullptr, true, false, nullptr);
    std::vector<norv::platform::HANDLE> m_Handles;
    std::thread m_Thread;
};

// Returns once the component has handled everything queued before now.
void WaitUntilDrained(CComponent& component)
{
    EventMessage::QueueBehindAndWait(&component);
}

class MessagingStressTest : public FrameworkFixture {};

TEST_F(MessagingStressTest, EveryMessageIsHandledAsDeliveredAndDestroyedOnce)
{
    // Components here are serviced by the test's own threads only.
    ASSERT_EQ(CComponent::GetDefaultScheduler(), nullptr);
    constexpr int kEach = kTotal / kProducers;
    Ledger ledger(2 * kTotal);
    s_Ledger = &ledger;

    std::vector<std::unique_ptr<StressComponent>> senders, targets;
    for (int i = 0; i < kProducers; ++i)
        senders.push_back(std::make_unique<StressComponent>("Sender" + std::to_string(i)));
    for (int i = 0; i < kTargets; ++i) {
        targets.push_back(std::make_unique<StressComponent>("Target" + std::to_string(i)));
        targets.back()->BaseInitialize(nullptr);
    }
    StressComponent byName("ByName");
    StressComponent bySource("BySource");
    StressComponent flicker("Flicker");
    byName.RegisterMessageClassListener("StressMessage");
    for (auto& sender : senders)
        bySource.RegisterComponentListener(sender.get());

    std::vector<std::unique_ptr<Consumer>> consumers;
    consumers.push_back(std::make_unique<Consumer>(
        std::vector<StressComponent*>{targets[0].get(), targets[1].get(), senders[0].get(), senders[1].get()}));
    consumers.push_back(std::make_unique<Consumer>(
        std::vector<StressComponent*>{targets[2].get(), targets[3].get(), senders[2].get(), senders[3].get()}));
    consumers.push_back(std::make_unique<Consumer>(std::vector<StressComponent*>{&byName, &bySource, &flicker}));

    std::atomic<int> shouts{0}, queued{0}, called{0}, replies{0};
    std::atomic<bool> producing{true};
    std::latch start(kProducers + 1);
    std::thread flickering([&] {
        start.arrive_and_wait();
        while (producing.load()) {
            flicker.RegisterMessageClassListener("StressMessage");
            flicker.RegisterComponentListener(senders[0].get());
            std::this_thread::yield();
            m_Engine->UnregisterListener(&flicker);
        }
    });
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            StressComponent& sender = *senders[p];
            start.arrive_and_wait();
            for (int i = 0; i < kEach; ++i) {
                auto* message = static_cast<StressMessage*>(CComponent::CreateMessage("StressMessage"));
                StressComponent& target = *targets[(p + i) % kTargets];
                switch (i % 3) {
                case 0: {
                    const bool wantsReply = i % 4 == 0;
                    message->Prepare(Kind::Dispatch, wantsReply);
                    replies += wantsReply;
                    ++queued;
                    if (i % 5 == 0)
                        sender.DispatchMessage(target.GetName(), message);
                    else
                        sender.DispatchMessage(&target, message);
                    break;
                }
                case 1:
                    message->Prepare(Kind::Call, false);
                    ++called;
                    EXPECT_EQ(sender.CallMessage(&target, message), nullptr);
                    break;
                default:
                    message->Prepare(Kind::Shout, false);
                    ++shouts;
                    sender.DispatchMessage(message);
                    break;
                }
            }
        });
    for (auto& producer : producers)
        producer.join();
    producing = false;
    flickering.join();

    // Targets and listeners first: their handlers make the replies, which
    // wait in the senders' queues until the second round.
    for (auto& target : targets)
        WaitUntilDrained(*target);
    for (StressComponent* listener : {&byName, &bySource, &flicker})
        WaitUntilDrained(*listener);
    for (auto& sender : senders)
        WaitUntilDrained(*sender);
    consumers.clear();

    const int made = ledger.constructed.load();
    EXPECT_EQ(made, kProducers * kEach + replies.load());
    EXPECT_EQ(ledger.wronglyHandled.load(), 0);
    int destroyedOnce = 0;
    for (int serial = 0; serial < made; ++serial)
        destroyedOnce += ledger.destructions[serial].load() == 1;
    EXPECT_EQ(destroyedOnce, made);

    long targetTally = 0;
    for (auto& target : targets)
        targetTally += target->Tally();
    EXPECT_EQ(targetTally, queued.load() + called.load());
    long replyTally = 0;
    for (auto& sender : senders)
        replyTally += sender->Tally();
    EXPECT_EQ(replyTally, replies.load());
    EXPECT_EQ(byName.Tally(), shouts.load());
    EXPECT_EQ(bySource.Tally(), shouts.load());

    for (auto* component : {&byName, &bySource, &flicker})
        EXPECT_FALSE(component->HasMessages()) << component->GetName();
    for (auto& component : targets)
        EXPECT_FALSE(component->HasMessages()) << component->GetName();
    for (auto& component : senders)
        EXPECT_FALSE(component->HasMessages()) << component->GetName();
    targets.clear();
    EXPECT_EQ(FiledNames(), std::vector<std::string>{});
    s_Ledger = nullptr;
}

} // namespace
} // namespace lorvat
