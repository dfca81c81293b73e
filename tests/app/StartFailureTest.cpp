// SPDX-License-Identifier: MIT
// A start that fails part-way must leave the process as it found it: no
// worker thread, registry, engine, scheduler or module left behind, nothing
// that refuses the next start, and a report that says what failed.
#include "AppFixture.h"

#include "norv/messaging/StandardMessages.h"
#include "norv/platform/Thread.h"
#include "norv/scheduling/DefaultScheduler.h"
#include "norv/scheduling/ThreadScheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lorvat::test {
namespace {

// -- what a class made at start-up does in its initialisation ---------------------------

// What the next stand-in throws, and the worker threads the stand-ins saw.
struct StandInScript {
    std::function<void()> throwIt;
    std::vector<norv::platform::ThreadHandle> workers;
    bool askTheApplicationFirst = false;
};
StandInScript* s_Script = nullptr;

CMessage* HeldMessage(CMessage* message)
{
    message->HoldObject();
    return message;
}

void NoteWorker(BaseScheduler* scheduler)
{
    if (auto* thread = dynamic_cast<ThreadScheduler*>(scheduler))
        s_Script->workers.push_back(thread->GetThread());
}

// Made by name in place of a class that start-up needs. Before it throws it
// notes the worker threads it can see (so the test can watch them end) and,
// if asked, sends the application a request that the application will answer
// after the start has failed.
class StandIn : public CComponent {
public:
    StandIn() : CComponent("StandIn") { ++s_Alive; }
    ~StandIn() noexcept override { --s_Alive; }
    static inline int s_Alive = 0;

protected:
    void Initialize() override
    {
        NoteWorker(GetDefaultScheduler());
        NoteWorker(GetScheduler());
        if (s_Script->askTheApplicationFirst)
            DispatchMessage(GetCreator(), HeldMessage(new RequestAppFolder()));
        if (s_Script->throwIt)
            s_Script->throwIt();
    }
};

// -- how a failed start must look ------------------------------------------------------------

// What of the framework is still there after a start; empty when nothing.
std::string WhatIsLeft()
{
    std::string left;
    if (CBaseObject::GetObjectRegistry())
        left += " object-registry";
    if (CComponent::GetMessageEngine())
        left += " engine";
    if (CComponent::GetUIScheduler())
        left += " ui-scheduler";
    if (CComponent::GetDefaultScheduler())
        left += " default-scheduler";
    if (DefaultScheduler::GetMessageWnd())
        left += " service-window";
    for (const norv::platform::ThreadHandle& worker : s_Script->workers)
        if (worker->WaitForEnd(10000) != norv::platform::WAIT_OBJECT_0)
            left += " worker-thread";
    return left;
}

std::string FailedStart(const std::string& what)
{
    return "StartupNorv : The framework could not start: " + what +
           ". Everything it had started has been shut down.";
}

class StartFailureTest : public AppFixture {
protected:
    void SetUp() override { s_Script = &m_Script; }
    void TearDown() override
    {
        AppFixture::TearDown();
        s_Script = nullptr;
    }

    // Starts, expecting the start to fail with the report, once. A request
    // the stand-in sent may be answered (and its missing reply class
    // reported) before or after the report.
    void ExpectAFailedStart(const std::string& report)
    {
        const size_t before = m_Output.Boxes().size();
        EXPECT_NO_THROW(Start());
        EXPECT_EQ(m_App, nullptr);
        EXPECT_EQ(WhatIsLeft(), "");
        std::vector<std::string> boxes = m_Output.Boxes();
        boxes.erase(boxes.begin(), boxes.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(std::count(boxes.begin(), boxes.end(), report), 1) << "expected: " << report << "\nshown:\n"
                                                                     << testing::PrintToString(boxes);
        m_System.reset();
    }
    // A start with the classes the library loaded with, which must work.
    void ExpectAGoodStart()
    {
        m_Classes.Restore();
        Start();
        EXPECT_NE(m_App, nullptr) << "a start after the failed one: " << Boxes();
        EXPECT_NE(CComponent::GetMessageEngine(), nullptr);
        Stop();
    }

    StandInScript m_Script;
};

struct Thrown {
    const char* what;
    std::function<void()> throwIt;
    const char* reported;
};

const Thrown kNotFrameworkErrors[] = {
    {"std::runtime_error", [] { throw std::runtime_error("the configuration cannot be read"); },
     "the configuration cannot be read"},
    {"std::bad_alloc", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
    {"an int", [] { throw 42; }, "an exception that is neither a framework error nor a std::exception"},
};

// The configuration class came from a module whose Initialize threw: the
// host aborted (exit 134), and a program that caught the exception was left
// with a worker thread, the registries and the engine, and every later start
// refused as "already running".
TEST_F(StartFailureTest, ConfigurationThatThrowsUndoesTheWholeStart)
{
    struct Row {
        short affinity;
        bool askTheApplicationFirst;
    };
    // On the default scheduler, on a thread of its own, and having sent the
    // application a request that is answered after the start failed.
    const Row rows[] = {{2, false}, {1, false}, {2, true}};
    m_Plugins.Copy(NORV_LOADER_ALPHA, "a.nrv");
    for (const Thrown& thrown : kNotFrameworkErrors) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(thrown.what) + ", affinity " + std::to_string(row.affinity) +
                         (row.askTheApplicationFirst ? ", after a request" : ""));
            m_Script = {thrown.throwIt, {}, row.askTheApplicationFirst};
            {
                ObjectFactoryClass<StandIn> config("CAppConfig", "Component", false, row.affinity, 1, "", "");
                const std::string where = config.ModuleFile();
                ExpectAFailedStart(FailedStart("creating the configuration component \"CAppConfig\" of " +
                                                              where + " failed: " + thrown.reported));
            }
            EXPECT_EQ(ModuleLines().back(), "unload Alpha: classes") << "the module loaded is unloaded again";
            ExpectAGoodStart();
        }
    }
}

// A framework error of the configuration's is the creation front end's to
// report; the start goes on without a configuration component.
TEST_F(StartFailureTest, ConfigurationThatRaisesAFrameworkErrorIsReportedAndTheStartGoesOn)
{
    m_Script.throwIt = [] { throw SchedulerException("no scheduler for the configuration"); };
    ObjectFactoryClass<StandIn> config("CAppConfig", "Component", false, 2, 1, "", "");
    Start();
    ASSERT_NE(m_App, nullptr);
    EXPECT_EQ(m_App->GetAppConfig(), nullptr);
    ASSERT_EQ(BoxList().size(), 1u);
    EXPECT_EQ(BoxList()[0].rfind("Exception -- CreateObject : Exception:SchedulerException  Message:\"no scheduler "
                                 "for the configuration\"  At:",
                                 0),
              0u)
        << BoxList()[0];
}

// The steps before the configuration: the framework's own parts, made by
// name from a class registry of the test's own in which one of them throws,
// is missing or makes another kind of object, and a host's module loader
// that throws.
TEST_F(StartFailureTest, FailureAtAnEarlierStepUndoesTheWholeStart)
{
    enum class StandInIs { Throwing, Missing, OfAnotherKind };
    struct Row {
        const char* className;
        const char* step;
        StandInIs standIn;
        int workers;
    };
    const Row rows[] = {
        {"CMessageEngine", "creating the message engine", StandInIs::Throwing, 1},
        {"CMessageEngine", "creating the message engine", StandInIs::Missing, 1},
        {"CMessageEngine", "creating the message engine", StandInIs::OfAnotherKind, 1},
        {"DefaultScheduler", "creating the user-interface scheduler", StandInIs::Throwing, 1},
        {"DefaultScheduler", "creating the user-interface scheduler", StandInIs::Missing, 1},
        {"DefaultScheduler", "creating the user-interface scheduler", StandInIs::OfAnotherKind, 1},
        {"ThreadScheduler", "creating the default scheduler", StandInIs::Throwing, 1},
        {"ThreadScheduler", "creating the default scheduler", StandInIs::Missing, 1},
        {"PoolScheduler", "creating the default scheduler", StandInIs::Throwing, 3},
        {"PoolScheduler", "creating the default scheduler", StandInIs::OfAnotherKind, 3},
        {"DLLLoader", "creating the module loader", StandInIs::Throwing, 1},
    };
    const char* const reasons[] = {"a part that cannot start", "the class cannot be created",
                                   "the class makes another kind of object"};
    const std::vector<std::string> ownClasses = {"CMessageEngine", "DefaultScheduler", "ThreadScheduler",
                                                 "PoolScheduler"};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.className) + " " + reasons[static_cast<int>(row.standIn)]);
        m_Script = {};
        if (row.standIn == StandInIs::Throwing)
            m_Script.throwIt = [] { throw std::runtime_error("a part that cannot start"); };
        CAppComponent::SetWorkerThreads(row.workers);
        m_Classes.Restore();
        CClassRegistry* library = NorvTestAccess::SwapInClassRegistry();
        for (const std::string& name : ownClasses)
            if (name != row.className)
                library->GetFactory(name)->RegisterFactory();
        {
            std::unique_ptr<CObjectFactory> standIn;
            if (row.standIn != StandInIs::Missing)
                standIn = std::make_unique<ObjectFactoryClass<StandIn>>(row.className, "Component", false, 2, 1,
                                                                        "", "");
            ExpectAFailedStart(FailedStart(std::string(row.step) + " \"" + row.className + "\"" +
                                           (standIn ? " of " + standIn->ModuleFile() : "") + " failed: " +
                                           reasons[static_cast<int>(row.standIn)]));
            EXPECT_EQ(StandIn::s_Alive, 0) << "a part of the wrong kind is released";
        }
        NorvTestAccess::RestoreClassRegistry(library);
        CAppComponent::SetWorkerThreads(-1);
        ExpectAGoodStart();
    }
}

} // namespace
} // namespace lorvat::test
