// SPDX-License-Identifier: MIT
#include "AppFixture.h"
#include "norv/app/AppConfigFactory.h"
#include "SchedulerFixture.h"

#include "norv/components/ObjectRegistry.h"
#include "norv/components/PrecisionClock.h"
#include "norv/diagnostics/Debug.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/object/HoldPtr.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <latch>
#include <mutex>
#include <thread>
#include <utility>

namespace lorvat::test {
namespace {

using norv::platform::WAIT_OBJECT_0;

// Follows the link to the running binary, so the result doesn't depend on the working directory.
// The added "/" puts it in the form GetAppFolder is compared with: a binary at /opt/t/run gives
// "/opt/t/".
std::string ExecutableFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
}

bool IsMapped(const std::string& path)
{
    // RTLD_NOLOAD returns a handle if the module is already in memory and never brings it in. That
    // handle counts as one more reference, so it has to be closed again, or the check itself would
    // keep the module mapped and a later check for its unloading would fail.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module)
        ::dlclose(module);
    return module != nullptr;
}

// A configuration component that says, when the application deletes it, what
// of the framework is still there.
class WitnessConfig : public CComponent {
public:
    WitnessConfig() : CComponent("CAppConfig") {}
    ~WitnessConfig() noexcept override
    {
        // A dynamic_cast of a null pointer gives null, so a default scheduler that is already gone
        // just leaves "worker-ended" out of the line. The words are added in a fixed order, which
        // lets a test compare the whole line.
        auto* worker = dynamic_cast<ThreadScheduler*>(GetDefaultScheduler());
        std::string there = "config deleted:";
        if (worker && worker->GetThread()->HasEnded())
            there += " worker-ended";
        if (GetObjectRegistry())
            there += " objects";
        if (GetMessageEngine())
            there += " engine";
        CDebug::OutToDebugWindow(there);
    }
};

// The browser a configuration component hands out, counting its toggles.
class TestBrowser : public Probe {
public:
    TestBrowser() : Probe("CComponentBrowser") {}
};

class KindOne : public Probe {
public:
    KindOne() : Probe("KindOne") {}
};

// The diagnostic lines handed to the snapshot hook, for one test at a time.
std::mutex s_SnapshotLock;
std::vector<std::string> s_Snapshots;
void KeepSnapshot(const std::string& text)
{
    std::lock_guard lock(s_SnapshotLock);
    // The registry is tested for null before it is asked, as a line may be reported before the
    // registry exists. The suffix is decided at the moment of the call, so it records whether the
    // configuration component was already filed when that line came out.
    s_Snapshots.push_back(text + (CBaseObject::GetObjectRegistry() &&
                                          CBaseObject::GetObjectRegistry()->ObjectExists("CAppConfig")
                                      ? " (configured)"
                                      : ""));
}

class AppComponentTest : public AppFixture {
protected:
    Probe m_Asker{"Asker"};
};

TEST_F(AppComponentTest, StartupBuildsTheFrameworkInItsOrder)
{
    m_Plugins.Copy(NORV_LOADER_ALPHA, "alpha.nrv");
    m_Plugins.Copy(NORV_SAMPLES_MODULE, "samples.nrv");
    CComponent::SnapshotObserver previous = CComponent::SetSnapshotObserver(KeepSnapshot);
    Start();
    // Put back before the first ASSERT, which returns from the test on failure and would otherwise
    // leave KeepSnapshot installed for the tests that follow.
    CComponent::SetSnapshotObserver(previous);
    ASSERT_NE(m_App, nullptr);
    EXPECT_EQ(Boxes(), "");
    EXPECT_EQ(s_Snapshots, std::vector<std::string>{"App Config Loaded (configured)"}) << "the last step";

    EXPECT_EQ(CAppComponent::GetDllLoadFolder(), m_Plugins.Path() + "/");
    EXPECT_EQ(m_App->GetAppFolder(), ExecutableFolder());
    EXPECT_EQ(DefaultScheduler::GetMessageWnd(), m_System->GetWindow());

    CObjectRegistry* objects = CBaseObject::GetObjectRegistry();
    ASSERT_NE(objects, nullptr);
    EXPECT_EQ(objects->FindObject("CAppComponent"), m_App);
    CMessageEngine* engine = CComponent::GetMessageEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(objects->FindObject("CMessageEngine"), engine);
    EXPECT_EQ(engine->GetScheduler(), nullptr) << "made before any scheduler existed";

    auto* ui = dynamic_cast<DefaultScheduler*>(CComponent::GetUIScheduler());
    auto* worker = dynamic_cast<ThreadScheduler*>(CComponent::GetDefaultScheduler());
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(worker, nullptr);
    // The two pointers have different types, so both are cast to the common base to let the braced
    // list have a single element type.
    for (BaseScheduler* scheduler : {static_cast<BaseScheduler*>(ui), static_cast<BaseScheduler*>(worker)}) {
        EXPECT_EQ(scheduler->GetType(), "Scheduler");
        EXPECT_EQ(scheduler->GetCreator(), m_App);
        EXPECT_TRUE(scheduler->IsRunning());
    }
    EXPECT_EQ(ui->GetName(), "DefaultScheduler");
    EXPECT_FALSE(worker->GetThread()->HasEnded());
    EXPECT_EQ(m_App->GetScheduler(), worker);
    EXPECT_EQ(objects->GetScheduler(), worker);

    // The module found the engine and both schedulers when it loaded, and the
    // configuration component, made last, comes from a module.
    EXPECT_EQ(ModuleLines(), std::vector<std::string>{"load Alpha: objects engine ui default classes"});
    // The two are the Alpha and samples copies. ModuleLines lists just Alpha, because the samples
    // module writes no line of its own.
    EXPECT_EQ(m_App->GetLoadedModuleCount(), 2u) << "and none from the executable's folder";
    CComponent* config = m_App->GetAppConfig();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->GetName(), "CAppConfig");
    EXPECT_EQ(config->GetCreator(), m_App);
    EXPECT_EQ(config->GetScheduler(), worker);
}

TEST_F(AppComponentTest, MissingConfigurationIsReportedAndStartupGoesOn)
{
    // No module is copied and no factory is registered, so nothing provides a "CAppConfig" class
    // and its creation during start-up fails.
    Start();
    ASSERT_NE(m_App, nullptr);
    EXPECT_EQ(m_App->GetAppConfig(), nullptr);
    const std::vector<std::string> boxes = m_Output.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // A search with rfind from position 0 can match nowhere but at index 0, so this is a test for
    // a prefix.
    EXPECT_EQ(boxes[0].rfind("Exception -- CreateObject : ", 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find("CAppConfig"), std::string::npos) << boxes[0];
    EXPECT_TRUE(CComponent::GetDefaultScheduler()->IsRunning());
}

TEST_F(AppComponentTest, AHostRegistersAPlainConfigurationInOneLine)
{
    AppConfigFactory<> appConfig;
    Start();
    ASSERT_NE(m_App, nullptr);
    CComponent* config = m_App->GetAppConfig();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->GetName(), "CAppConfig");
    EXPECT_EQ(config->GetScheduler(), CComponent::GetDefaultScheduler());
    EXPECT_TRUE(m_Output.Boxes().empty()) << "no report of a missing configuration";
    // Stopped here, while the local factory still exists; the fixture's teardown would run after
    // the locals of this body have been destroyed.
    Stop();
}

TEST_F(AppComponentTest, PluginFolderEndsWithASeparator)
{
    struct Row {
        std::string given, stored;
    };
    // With a plugin folder /tmp/p, the first row expects "/tmp/p/" because a separator is added,
    // and the second expects the same because none is doubled. The last row expects the
    // executable's folder.
    const Row rows[] = {
        {m_Plugins.Path(), m_Plugins.Path() + "/"},
        {m_Plugins.Path() + "/", m_Plugins.Path() + "/"},
        {"", ExecutableFolder()},
    };
    for (const Row& row : rows) {
        Start(row.given);
        EXPECT_EQ(CAppComponent::GetDllLoadFolder(), row.stored) << "given \"" << row.given << "\"";
        Stop();
        // Stop takes the class registry down with the application, so the classes must be
        // registered again before the next pass can start.
        m_Classes.Restore();
    }
    EXPECT_EQ(Boxes(), "");
}

TEST_F(AppComponentTest, ApplicationClockRunsFromTheFirstClassToTheApplicationsEnd)
{
    PrecisionClock* clock = CComponent::GetAppClock();
    ASSERT_NE(clock, nullptr) << "started by the class registry's creation at load";
    EXPECT_TRUE(clock->IsTiming());
    Start();
    // The same pointer as before Start: the application takes over the running clock and doesn't
    // make a second one.
    EXPECT_EQ(CComponent::GetAppClock(), clock);
    Stop();
    EXPECT_EQ(CComponent::GetAppClock(), nullptr);
    EXPECT_EQ(CComponent::GetClassRegistry(), nullptr);

    // The first class to register makes the registry, and a clock with it.
    m_Classes.Restore();
    ASSERT_NE(CComponent::GetAppClock(), nullptr);
    EXPECT_TRUE(CComponent::GetAppClock()->IsTiming());
}

TEST_F(AppComponentTest, FolderRequestIsAnsweredToTheSender)
{
    m_Plugins.Copy(NORV_SAMPLES_MODULE, "samples.nrv");
    Start();
    std::string answer;
    std::latch answered(1);
    m_Asker.OnMessage([&](CMessage* message) -> CMessage* {
        if (auto* reply = dynamic_cast<StringReply*>(message)) {
            // The answer is stored before the latch is counted down. The test thread reads it
            // after wait() returns, so the latch orders the write before the read although the
            // handler runs on another thread.
            answer = reply->m_String;
            answered.count_down();
        }
        return nullptr;
    });
    // Puts the asker on the default worker, which then runs its handler when the reply arrives.
    m_Asker.Filed();
    m_Asker.DispatchMessage(m_App, CComponent::CreateMessage("RequestAppFolder"));
    answered.wait();
    EXPECT_EQ(answer, m_App->GetAppFolder());
    // m_Asker is a fixture member and outlives this body, while its handler refers to the locals
    // "answer" and "answered". It leaves its scheduler before they go.
    m_Asker.DetachScheduler();
}

// Without a "StringReply" class the request is reported and answered with
// nothing; the application goes on.
TEST_F(AppComponentTest, FolderRequestWithoutAReplyClassIsReported)
{
    Start();
    CMessage* reply = m_Asker.CallMessage(m_App, CComponent::CreateMessage("RequestAppFolder"));
    EXPECT_EQ(reply, nullptr);
    // Without the samples module the missing configuration is reported at start-up too, yet
    // BoxList is expected to hold one entry here, the one for the request.
    ASSERT_EQ(BoxList().size(), 1u);
    EXPECT_NE(Boxes().find("StringReply"), std::string::npos) << Boxes();

    // Any other message: the component's own handling.
    EXPECT_TRUE(EventMessage::QueueBehindAndWait(m_App, 10000));
}

TEST_F(AppComponentTest, ToggleBrowserAsksTheConfigurationAndTogglesTheBrowser)
{
    ObjectFactoryClass<TestBrowser> browsers("CComponentBrowser", "Component", false, 2, 1, "", "");
    m_Plugins.Copy(NORV_SAMPLES_MODULE, "samples.nrv");
    Start();
    m_App->ToggleBrowser();
    m_App->ToggleBrowser();
    auto* browser = dynamic_cast<TestBrowser*>(CComponent::FindComponent("CComponentBrowser"));
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->GetCreator(), m_App->GetAppConfig()) << "made once, by the configuration";
    // The toggles reach the browser as messages, handled on another thread. The event is queued
    // behind them, so once it has been handled both toggles have been counted. The event itself is
    // not part of the 2.
    ASSERT_TRUE(EventMessage::QueueBehindAndWait(browser, 10000));
    EXPECT_EQ(browser->Handled(), 2);
    EXPECT_EQ(Boxes(), "");
}

TEST_F(AppComponentTest, ToggleBrowserWithAPieceMissingIsReportedAndDoesNothingElse)
{
    struct Row {
        bool samples; // the configuration component and the message classes
        std::string box;
    };
    const Row rows[] = {
        {false, "ToggleBrowser : No configuration component \"CAppConfig\" exists\n"},
        {true, "ToggleBrowser : The configuration component named no browser\n"},
    };
    for (const Row& row : rows) {
        TempFolder plugins;
        if (row.samples)
            plugins.Copy(NORV_SAMPLES_MODULE, "samples.nrv");
        Start(plugins.Path());
        // Counted after Start, so whatever start-up reported is left out and the difference of one
        // belongs to ToggleBrowser.
        const size_t before = BoxList().size();
        m_App->ToggleBrowser();
        const std::vector<std::string> boxes = BoxList();
        ASSERT_EQ(boxes.size(), before + 1) << Boxes();
        EXPECT_EQ(boxes.back() + "\n", row.box);
        Stop();
        m_Classes.Restore();
    }
}

TEST_F(AppComponentTest, AfterStopSchedulersNothingIsServicedAnyMore)
{
    Start();
    Probe ui("UI");
    ui.AttachUIScheduler();
    auto* worker = dynamic_cast<ThreadScheduler*>(CComponent::GetDefaultScheduler());
    // The handle is kept apart from the scheduler, so the thread can still be asked about its end
    // after everything has been stopped.
    norv::platform::ThreadHandle thread = worker->GetThread();

    m_System->StopAllThreads();
    EXPECT_TRUE(thread->HasEnded());
    auto* message = new CMessage("Late");
    message->HoldObject();
    // Enqueuing still posts to the window, which is why one message is pumped below, but the
    // stopped scheduler hands nothing on and the probe's count stays at 0.
    ui.EnqueueMessage(message);
    EXPECT_EQ(norv::platform::PumpMessages(), 1u) << "the service message still comes";
    EXPECT_EQ(m_System->OnNorvMsg(0, 0), 0);
    EXPECT_EQ(ui.Handled(), 0);
    ui.DetachScheduler();
}

// A private scheduler is filed under the same class name as the default
// one, and its death removed the default one's entry as well: stopping
// "every scheduler" by registry lookup then missed the default worker.
TEST_F(AppComponentTest, StoppingFindsTheDefaultWorkerAfterAPrivateOneHasGone)
{
    ObjectFactoryClass<KindOne> factory("KindOne", "Component", false, 0x01, 1, "", "");
    Start();
    auto* worker = dynamic_cast<ThreadScheduler*>(CComponent::GetDefaultScheduler());
    norv::platform::ThreadHandle defaultThread = worker->GetThread();
    {
        auto own = HoldPtr<CComponent>::Adopt(CComponent::CreateComponentExternal("KindOne"));
        ASSERT_TRUE(own);
        auto* scheduler = dynamic_cast<ThreadScheduler*>(own->GetScheduler());
        ASSERT_NE(scheduler, nullptr);
        // Taken before the component is dropped: its scheduler goes with it, and the pointer above
        // must not be used after that.
        norv::platform::ThreadHandle privateThread = scheduler->GetThread();
        own.Reset();
        // The private worker destroys its scheduler on its own thread, so the end of that thread
        // means the scheduler's registry entry has been dealt with before StopAllThreads looks for
        // the default one.
        ASSERT_EQ(privateThread->WaitForEnd(10000), WAIT_OBJECT_0);
    }
    m_System->StopAllThreads();
    EXPECT_TRUE(defaultThread->HasEnded());
}

// Schedulers that say what happens to them in the test's trace; the registry
// lists them in name order, so "AGate" is stopped before "BVictim".
class TracedScheduler : public BaseScheduler {
public:
    void StopScheduler() override
    {
        s_Trace->Add("stop " + GetName() + ",");
        BaseScheduler::StopScheduler();
    }
    // Static because the factories create these objects without arguments. It must point to a live
    // Trace before any of them is stopped, since it is used without a null check.
    static inline Trace* s_Trace = nullptr;
};

// Its destruction stops half-way, between its last release and the moment it
// leaves the registry, until the test lets it go on.
class DyingScheduler : public TracedScheduler {
public:
    // A derived destructor's body runs before those of its bases, so while this one waits the
    // object has no holds left but is still listed in the registry.
    ~DyingScheduler() noexcept override
    {
        s_Dying->count_down();
        s_MayGo->wait();
    }
    static inline std::latch* s_Dying = nullptr;
    static inline std::latch* s_MayGo = nullptr;
};

// The last hold of the victim goes while the walk is at the gate.
class VictimScheduler : public TracedScheduler {
public:
    ~VictimScheduler() noexcept override { s_Trace->Add("BVictim gone,"); }
};
class GateScheduler : public TracedScheduler {
public:
    void StopScheduler() override
    {
        TracedScheduler::StopScheduler();
        // The exchange clears the pointer first, so a second stop of the gate can't release the
        // victim twice.
        if (CBaseObject* victim = std::exchange(s_Victim, nullptr))
            victim->ReleaseObject();
    }
    static inline CBaseObject* s_Victim = nullptr;
};

TEST_F(AppComponentTest, StoppingLeavesASchedulerAloneOnceItsLastHoldIsGone)
{
    ObjectFactoryClass<DyingScheduler> factory("Dying", "Scheduler", false, 0, 1, "", "");
    Trace trace;
    TracedScheduler::s_Trace = &trace;
    Start();
    std::latch dying(1), mayGo(1);
    DyingScheduler::s_Dying = &dying;
    DyingScheduler::s_MayGo = &mayGo;
    auto* scheduler = Create<DyingScheduler>("Dying");
    ASSERT_NE(scheduler, nullptr);
    // ReleaseObject runs the destructor, which blocks until mayGo is counted down. On the test's
    // own thread that would never happen, as the same thread does the counting.
    std::thread releaser([scheduler] { scheduler->ReleaseObject(); });
    dying.wait();
    m_System->StopAllThreads();
    mayGo.count_down();
    releaser.join();
    EXPECT_EQ(trace.Text(), "") << "a dying scheduler is neither stopped nor held again";
}

TEST_F(AppComponentTest, StoppingHoldsEverySchedulerItWalksUntilItIsStopped)
{
    ObjectFactoryClass<GateScheduler> gates("AGate", "Scheduler", false, 0, 1, "", "");
    ObjectFactoryClass<VictimScheduler> victims("BVictim", "Scheduler", false, 0, 1, "", "");
    Trace trace;
    TracedScheduler::s_Trace = &trace;
    Start();
    HoldPtr<GateScheduler> gate = HoldPtr<GateScheduler>::Adopt(Create<GateScheduler>("AGate"));
    GateScheduler::s_Victim = Create<VictimScheduler>("BVictim");
    ASSERT_TRUE(gate && GateScheduler::s_Victim);
    m_System->StopAllThreads();
    // The test's hold on the victim goes during AGate's stop. The walk's own hold keeps the victim
    // alive until it has been stopped in turn; without it, "BVictim gone," would come before any
    // stop of BVictim.
    EXPECT_EQ(trace.Text(), "stop AGate,stop BVictim,BVictim gone,");
    gate.Reset();
}

TEST_F(AppComponentTest, ShutdownRunsInItsOrderAndStopsTheSchedulersItself)
{
    ObjectFactoryClass<WitnessConfig> config("CAppConfig", "Component", true, 2, 1, "", "");
    const std::string alpha = m_Plugins.Copy(NORV_LOADER_ALPHA, "a.nrv");
    const std::string beta = m_Plugins.Copy(NORV_LOADER_BETA, "b.nrv");
    Start();
    ASSERT_TRUE(IsMapped(alpha));
    // False leaves out the separate StopAllThreads call, so the shutdown has to end the worker by
    // itself.
    Stop(false);

    // Schedulers stopped before the configuration goes; modules unloaded in
    // load order once the objects and the engine are gone but while the
    // class registry is still there, each taking its class with it.
    const std::vector<std::string> expected = {
        "load Alpha: objects engine ui default classes",
        "load Beta: objects engine ui default classes",
        "unload Alpha: classes",
        "unload Beta: classes",
    };
    EXPECT_EQ(ModuleLines(), expected);
    // The match includes the line's end, so all three words must be there: the worker has ended
    // while the object registry and the engine still exist.
    EXPECT_NE(m_Output.Debug().find("config deleted: worker-ended objects engine\n"), std::string::npos)
        << m_Output.Debug();
    EXPECT_FALSE(IsMapped(alpha));
    EXPECT_FALSE(IsMapped(beta));
    EXPECT_EQ(CComponent::GetClassRegistry(), nullptr);
    EXPECT_EQ(CBaseObject::GetObjectRegistry(), nullptr);
    EXPECT_EQ(CComponent::GetMessageEngine(), nullptr);
    EXPECT_EQ(CComponent::GetUIScheduler(), nullptr);
    EXPECT_EQ(CComponent::GetDefaultScheduler(), nullptr);
    EXPECT_EQ(DefaultScheduler::GetMessageWnd(), nullptr);
    EXPECT_EQ(Boxes(), "");
    m_Classes.Restore();
    // Restore brings back the framework's own classes, such as ThreadScheduler, but not Alpha's,
    // whose factory left with its module.
    EXPECT_FALSE(CComponent::GetClassRegistry()->FactoryExists("AlphaComponent"));
    EXPECT_TRUE(CComponent::GetClassRegistry()->FactoryExists("ThreadScheduler"));
}

TEST_F(AppComponentTest, ShutdownReleasesEveryMessageStillQueued)
{
    m_Plugins.Copy(NORV_SAMPLES_MODULE, "samples.nrv");
    Start();
    Lifetimes lifetimes;
    auto queue = [&](CComponent* target, int count) {
        for (int i = 0; i < count; ++i) {
            auto* message = new TrackedMessage(lifetimes, "Stranded");
            // This hold passes to the queue with the message. The test never releases it, so the
            // count can reach 0 only if the framework does.
            message->HoldObject();
            target->EnqueueMessage(message);
        }
    };
    {
        Probe onWorker("OnWorker"), onUI("OnUI"), onOwn("OnOwn");
        onWorker.Filed();
        onUI.AttachUIScheduler();
        onOwn.CreateNewScheduler(0);
        // Stopped before anything is queued, so no worker can handle a message and lower the count
        // early.
        m_System->StopAllThreads();
        for (CComponent* target : {static_cast<CComponent*>(&onWorker), static_cast<CComponent*>(&onUI),
                                   static_cast<CComponent*>(&onOwn)})
            queue(target, 5);
        // And to what the application itself owns.
        queue(m_App, 5);
        queue(m_App->GetAppConfig(), 5);
        queue(CComponent::GetMessageEngine(), 5);
        queue(CBaseObject::GetObjectRegistry(), 5);
        // Three probes and four objects owned by the application, with 5 messages each: 15 + 20 =
        // 35. The probes go at the end of this block, the other four during Stop.
        EXPECT_EQ(lifetimes.Alive(), 35);
    }
    Stop(false);
    EXPECT_EQ(lifetimes.Alive(), 0);
}

// Two whole runs in one process; under the address sanitizer its leak check
// at exit covers everything start-up made.
TEST_F(AppComponentTest, FrameworkStartsAgainAfterAShutdown)
{
    m_Plugins.Copy(NORV_SAMPLES_MODULE, "samples.nrv");
    for (int run = 0; run < 2; ++run) {
        Start();
        ASSERT_NE(m_App->GetAppConfig(), nullptr) << "run " << run;
        // Shows that the worker made in this run really handles messages, which matters most in
        // the second run, after a full shutdown.
        EXPECT_TRUE(EventMessage::QueueBehindAndWait(m_App->GetAppConfig(), 10000));
        Stop();
        m_Classes.Restore();
    }
    EXPECT_EQ(Boxes(), "");
}

} // namespace
} // namespace lorvat::test
