// SPDX-License-Identifier: MIT
// The framework started and stopped again and again in one process, as
// embedding hosts and test programs do. No fixture puts the classes back:
// each start must find them on its own.
#include "FrameworkFixture.h"
#include "SchedulerFixture.h"

#include "norv/app/AppComponent.h"
#include "norv/app/NorvSystem.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/platform/DebugOutput.h"
#include "norv/platform/Module.h"
#include "norv/platform/WindowQueue.h"

#include "../platform/TempFolder.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocators keep their own books; GCC installs no header
// that declares this part of their interface.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace lorvat::test {
namespace {

// A class of the test program itself: a module that stays loaded across
// every start and stop.
class Resident : public CComponent {
public:
    Resident() : CComponent("RestartResident") {}
};
ObjectFactoryClass<Resident> s_ResidentFactory("RestartResident", "Component", false, 2, 1, "", "");

size_t BytesInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Counts the debug lines and message boxes without keeping them, so that the
// measurement of memory in use is not spoilt by the test's own records.
class QuietOutput {
public:
    QuietOutput()
    {
        m_PreviousBox = norv::platform::SetMessageBoxHandler([this](const char* text, const char*, unsigned) {
            // Every start without the sample module reports its missing
            // configuration class; anything else is a fault.
            if (std::string(text).find("Invalid Factory in CreateObject : CAppConfig\"") == std::string::npos) {
                std::lock_guard lock(m_Lock);
                ++m_Boxes;
                m_First = m_First.empty() ? text : m_First;
            }
            return norv::platform::IDOK;
        });
        m_PreviousDebug = norv::platform::SetDebugOutputHandler([](const char*) {});
    }
    ~QuietOutput()
    {
        norv::platform::SetMessageBoxHandler(m_PreviousBox);
        norv::platform::SetDebugOutputHandler(m_PreviousDebug);
    }
    // How many other boxes were shown, and the first of them.
    std::string UnexpectedBoxes()
    {
        std::lock_guard lock(m_Lock);
        return std::to_string(m_Boxes) + (m_First.empty() ? "" : ": " + m_First);
    }

private:
    std::mutex m_Lock;
    int m_Boxes = 0;
    std::string m_First;
    norv::platform::MessageBoxHandler m_PreviousBox;
    norv::platform::DebugOutputHandler m_PreviousDebug;
};

// What one running framework must offer; empty when all is there.
std::string WhatIsMissing(const std::vector<std::string>& classes)
{
    std::string missing;
    if (!CComponent::GetClassRegistry())
        return "class registry";
    if (!CBaseObject::GetObjectRegistry())
        missing += " object-registry";
    if (!CComponent::GetMessageEngine())
        missing += " engine";
    if (!CComponent::GetUIScheduler())
        missing += " ui-scheduler";
    if (!CComponent::GetDefaultScheduler())
        missing += " default-scheduler";
    std::vector<std::string> needed = {"CMessageEngine", "ThreadScheduler", "DefaultScheduler"};
    needed.insert(needed.end(), classes.begin(), classes.end());
    for (const std::string& name : needed)
        if (!CComponent::GetClassRegistry()->FactoryExists(name))
            missing += " " + name;
    return missing;
}

// One lifetime: start, check, make a component of each class named (those
// of the loaded module and of the resident one), have each serviced, stop.
std::string RunOnce(const std::string& plugins,
                    std::vector<std::string> classes = {"AlphaComponent", "RestartResident"})
{
    std::string problems;
    {
        NorvSystem system(plugins.c_str());
        problems = WhatIsMissing(classes);
        for (const std::string& name : classes) {
            auto component = HoldPtr<CComponent>::Adopt(CComponent::CreateComponentExternal(name));
            if (!component) {
                problems += " cannot-create-" + name;
                continue;
            }
            if (component->GetScheduler() != CComponent::GetDefaultScheduler())
                problems += " not-on-default-" + name;
            if (!EventMessage::QueueBehindAndWait(component.Get(), 10000))
                problems += " not-serviced-" + name;
        }
        system.StopAllThreads();
    }
    while (norv::platform::PumpMessages() != 0) {
    }
    return problems;
}

std::string RunOnceWithoutModules(const std::string& plugins)
{
    return RunOnce(plugins, {"RestartResident"});
}

TEST(RestartTest, EveryStartInOneProcessHasTheWholeFrameworkAndNothingGrows)
{
    constexpr int kFreshLoads = 10;
    // On a busy machine the allocator's own pools take a hundred starts or
    // more to settle (a growth of about 10 kB seen, then flat); a leak of a
    // few bytes per start still shows over the 200 starts measured after.
    constexpr int kWarmUp = 150;
    constexpr int kCycles = 350;
    norv::platform::test::TempFolder plugins;
    const std::string module = plugins.Path() + "/a.nrv";
    std::filesystem::copy_file(NORV_LOADER_ALPHA, module);
    QuietOutput output;

    // The module is loaded by each start and unloaded by its shutdown.
    for (int cycle = 0; cycle < kFreshLoads; ++cycle)
        ASSERT_EQ(RunOnce(plugins.Path()), "") << "start " << cycle + 1 << " loading the module afresh";

    // Held by the test, the module stays loaded between starts, and its
    // classes must come back from the list of live factories. Memory is
    // measured here: the address sanitizer adds an exit hook of its own at
    // every load of an instrumented module, which would grow with fresh loads.
    norv::platform::ModuleOwner resident(norv::platform::LoadLibrary(module.c_str()));
    ASSERT_TRUE(resident) << norv::platform::LastModuleError();
    size_t warm = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        ASSERT_EQ(RunOnce(plugins.Path()), "") << "start " << cycle + 1 << " with the module resident";
        if (cycle + 1 == kWarmUp)
            warm = BytesInUse();
    }
    EXPECT_EQ(output.UnexpectedBoxes(), "0");
    // A few bytes per start would show as several kilobytes here; pools and
    // caches filled in the warm-up do not grow.
    const size_t after = BytesInUse();
    EXPECT_LE(after, warm + 16 * 1024) << "in use after " << kWarmUp << " starts: " << warm << ", after " << kCycles
                                       << ": " << after;
}

// Two frameworks at once would share every process-wide pointer.
TEST(RestartTest, SecondStartWhileTheFrameworkRunsIsRefusedAndLeavesTheFirstAlone)
{
    norv::platform::test::TempFolder plugins;
    CapturedOutput output;
    auto first = std::make_unique<NorvSystem>(plugins.Path().c_str());
    ASSERT_NE(first->GetApp(), nullptr);
    CComponent* engine = CComponent::GetMessageEngine();
    {
        NorvSystem second(plugins.Path().c_str());
        EXPECT_EQ(second.GetApp(), nullptr);
        EXPECT_EQ(DefaultScheduler::GetMessageWnd(), first->GetWindow());
    }
    EXPECT_EQ(CComponent::GetMessageEngine(), engine);
    EXPECT_EQ(DefaultScheduler::GetMessageWnd(), first->GetWindow());
    const std::vector<std::string> boxes = output.Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "StartupNorv : The framework is already running in this process; a second start is "
                            "refused until it has been shut down");
    first->StopAllThreads();
    first.reset();
    while (norv::platform::PumpMessages() != 0) {
    }
    EXPECT_EQ(RunOnceWithoutModules(plugins.Path()), "") << "a start after the shutdown works";
}

// What a component outside a running framework is refused, instead of a
// call through a null engine or a wait that never ends.
TEST(RestartTest, OutsideARunningFrameworkShoutsAreRefusedAndWaitsEndAtOnce)
{
    ASSERT_EQ(CComponent::GetMessageEngine(), nullptr);
    Probe lonely("Lonely");
    auto* shout = new CMessage("Shout");
    shout->HoldObject();
    EXPECT_EQ(ThrownText([&] { lonely.DispatchMessage(shout); }),
              "ObjectNotFound: The message engine does not exist: the framework is not running");
    EXPECT_EQ(ThrownText([&] { lonely.RegisterMessageClassListener("Shout"); }),
              "ObjectNotFound: The message engine does not exist: the framework is not running");
    EXPECT_EQ(shout->GetHoldCount(), 1) << "the refused shout is still the caller's";
    shout->ReleaseObject();

    // Nothing services a component without a scheduler: an endless wait says
    // so at once. Run aside, so that a wait that never ends fails this test
    // only.
    auto result = std::make_shared<std::promise<bool>>();
    std::future<bool> waited = result->get_future();
    std::thread([result, target = &lonely] {
        result->set_value(EventMessage::QueueBehindAndWait(target, norv::platform::INFINITE));
    }).detach();
    ASSERT_EQ(waited.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(waited.get());
    EXPECT_FALSE(lonely.HasMessages());
}

} // namespace
} // namespace lorvat::test
