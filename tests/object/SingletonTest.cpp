// SPDX-License-Identifier: MIT
// Singletons asked for by several threads at once, and singletons whose own
// creation asks for singletons.
#include "FrameworkFixture.h"
#include "norv/object/ObjectFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <chrono>
#include <functional>
#include <latch>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lorvat {
namespace {

using test::FrameworkFixture;

const std::string kPrefix = "Exception -- CreateObject : ";

// Takes a while to start, so that first callers on several threads meet
// inside its creation.
class SlowSingleton : public CComponent {
public:
    SlowSingleton() { s_Made.fetch_add(1); }
    bool started = false;
    static inline std::atomic<int> s_Made{0};

protected:
    void Initialize() override
    {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        started = true;
    }
};
ObjectFactoryClass<SlowSingleton> s_SlowFactory("SingletonSlow", "Component", true, 0, 1, "", "");

// -- first use on many threads ---------------------------------------------------------------

struct RacedFirstUse {
    const char* label;
    std::function<CComponent*()> ask;
    // Every caller gets the instance; otherwise one makes it and the others
    // are refused.
    bool everyCallerGetsIt;
};

void PrintTo(const RacedFirstUse& value, std::ostream* stream) { *stream << value.label; }

class SingletonRaceTest : public FrameworkFixture, public ::testing::WithParamInterface<RacedFirstUse> {};

// Regression: the look for a living instance and the creation were separate
// steps, so 8 first callers built up to 8 instances, and most of the
// creations that came second were refused with "Cannot create a singleton
// twice".
TEST_P(SingletonRaceTest, EightFirstCallersMakeOneInstance)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    std::barrier sync(kThreads + 1);
    std::array<CComponent*, kThreads> got{};
    std::array<bool, kThreads> sawItStarted{};
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t)
        callers.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                sync.arrive_and_wait();
                got[t] = GetParam().ask();
                sawItStarted[t] = got[t] && dynamic_cast<SlowSingleton*>(got[t])->started;
                sync.arrive_and_wait();
            }
        });
    int badRounds = 0;
    size_t refusals = 0;
    for (int round = 0; round < kRounds; ++round) {
        SlowSingleton::s_Made = 0;
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        std::set<CComponent*> distinct(got.begin(), got.end());
        distinct.erase(nullptr);
        bool good = SlowSingleton::s_Made == 1 && distinct.size() == 1;
        for (int t = 0; t < kThreads; ++t)
            good = good && (got[t] ? sawItStarted[t] : !GetParam().everyCallerGetsIt);
        badRounds += good ? 0 : 1;
        refusals += static_cast<size_t>(std::count(got.begin(), got.end(), nullptr));
        // Each instance made came with one hold, to whichever caller made it.
        for (CComponent* instance : distinct)
            instance->ReleaseObject();
    }
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(badRounds, 0) << "of " << kRounds << " rounds";
    const auto boxes = m_Output.Boxes();
    EXPECT_EQ(boxes.size(), refusals);
    for (const std::string& box : boxes)
        EXPECT_EQ(box.rfind(kPrefix + "Exception:RecreatingSingleton  Message:\"Cannot create a singleton twice\"", 0),
                  0u)
            << box;
    if (GetParam().everyCallerGetsIt)
        EXPECT_EQ(refusals, 0u);
    else
        EXPECT_EQ(refusals, static_cast<size_t>(kRounds * (kThreads - 1)));
    EXPECT_FALSE(m_Registry->ObjectExists("SingletonSlow"));
}

INSTANTIATE_TEST_SUITE_P(
    FirstUse, SingletonRaceTest,
    ::testing::Values(
        RacedFirstUse{"GetSingletonInstance", [] { return CComponent::GetSingletonInstance("SingletonSlow"); }, true},
        RacedFirstUse{"CreateComponentExternal", [] { return CComponent::CreateComponentExternal("SingletonSlow"); },
                      false}),
    [](const auto& test) { return std::string(test.param.label); });

// -- singletons asked for by their own creation -------------------------------------------

class SingletonReentryTest : public FrameworkFixture {};

class Inner : public CComponent {};
ObjectFactoryClass<Inner> s_InnerFactory("SingletonInner", "Component", true, 0, 1, "", "");

// Its start asks for another singleton, and for itself.
class Outer : public CComponent {
public:
    CComponent* inner = nullptr;
    CComponent* self = nullptr;

protected:
    void Initialize() override
    {
        inner = GetSingletonInstance("SingletonInner");
        self = GetSingletonInstance("SingletonOuter");
    }
};
ObjectFactoryClass<Outer> s_OuterFactory("SingletonOuter", "Component", true, 0, 1, "", "");

// Neither waits for its own creation: the instance is filed before its start
// runs, and that is the one its start finds.
TEST_F(SingletonReentryTest, AStartAskingForAnotherSingletonAndForItselfGetsBoth)
{
    constexpr int kThreads = 8;
    std::latch go(kThreads);
    std::array<CComponent*, kThreads> got{};
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t)
        callers.emplace_back([&, t] {
            go.arrive_and_wait();
            got[t] = CComponent::GetSingletonInstance("SingletonOuter");
        });
    for (std::thread& caller : callers)
        caller.join();
    auto* outer = dynamic_cast<Outer*>(got[0]);
    ASSERT_NE(outer, nullptr);
    for (CComponent* instance : got)
        EXPECT_EQ(instance, outer);
    EXPECT_EQ(outer->self, outer);
    ASSERT_NE(outer->inner, nullptr);
    EXPECT_EQ(CComponent::GetSingletonInstance("SingletonInner"), outer->inner);
    EXPECT_TRUE(m_Output.Boxes().empty());
    outer->inner->ReleaseObject();
    outer->ReleaseObject();
}

// Asks for its own class before it is filed: a creation that needs itself.
class SelfMaking : public CComponent {
public:
    SelfMaking() { whileMade = GetSingletonInstance("SingletonSelfMaking"); }
    CComponent* whileMade = this;
};
ObjectFactoryClass<SelfMaking> s_SelfMakingFactory("SingletonSelfMaking", "Component", true, 0, 1, "", "");

// Regression: each such request started another creation, which asked again,
// until the stack ran out.
TEST_F(SingletonReentryTest, ACreationThatNeedsItselfIsRefusedWithoutEndingTheFirst)
{
    auto* instance = dynamic_cast<SelfMaking*>(CComponent::GetSingletonInstance("SingletonSelfMaking"));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->whileMade, nullptr);
    const auto boxes = m_Output.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(kPrefix + "Exception:RecreatingSingleton  Message:\"SingletonSelfMaking is asked for by "
                                       "its own creation before it exists\"",
                             0),
              0u)
        << boxes[0];
    EXPECT_EQ(CComponent::GetSingletonInstance("SingletonSelfMaking"), instance);
    instance->ReleaseObject();
}

// Two singletons whose starts ask for each other, made on two threads at
// once: each start meets the other's creation under way.
std::latch* s_BothStarting = nullptr;

template <const char* kOther>
class Partner : public CComponent {
public:
    CComponent* other = nullptr;

protected:
    void Initialize() override
    {
        s_BothStarting->arrive_and_wait();
        other = GetSingletonInstance(kOther);
    }
};
constexpr char kPing[] = "SingletonPing";
constexpr char kPong[] = "SingletonPong";
ObjectFactoryClass<Partner<kPong>> s_PingFactory(kPing, "Component", true, 0, 1, "", "");
ObjectFactoryClass<Partner<kPing>> s_PongFactory(kPong, "Component", true, 0, 1, "", "");

// Waiting for the other's creation to end would wait for ever: the thread
// that makes it waits for this one. The filed instance is the answer, as it
// is to a start that asks on its own thread.
TEST_F(SingletonReentryTest, TwoStartsAskingForEachOtherOnTwoThreadsBothEnd)
{
    std::latch bothStarting(2);
    s_BothStarting = &bothStarting;
    CComponent* ping = nullptr;
    CComponent* pong = nullptr;
    std::thread pinger([&] { ping = CComponent::GetSingletonInstance(kPing); });
    std::thread ponger([&] { pong = CComponent::GetSingletonInstance(kPong); });
    pinger.join();
    ponger.join();
    ASSERT_NE(ping, nullptr);
    ASSERT_NE(pong, nullptr);
    EXPECT_EQ(dynamic_cast<Partner<kPong>*>(ping)->other, pong);
    EXPECT_EQ(dynamic_cast<Partner<kPing>*>(pong)->other, ping);
    EXPECT_TRUE(m_Output.Boxes().empty());
    ping->ReleaseObject();
    pong->ReleaseObject();
}

} // namespace
} // namespace lorvat
