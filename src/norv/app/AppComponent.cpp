// SPDX-License-Identifier: MIT
#include "norv/app/AppComponent.h"

#include "norv/app/LoadingNotice.h"
#include "norv/app/LogLevel.h"

#include "norv/components/ClassRegistry.h"
#include "norv/components/ObjectRegistry.h"
#include "norv/components/PrecisionClock.h"
#include "norv/diagnostics/Debug.h"
#include "norv/errors/Exceptions.h"
#include "norv/messaging/MessageEngine.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/ObjectFactory.h"
#include "norv/platform/FileSearch.h"
#include "norv/scheduling/BaseScheduler.h"

#include <cstdlib>
#include <ctime>
#include <memory>

namespace lorvat {

namespace {

constexpr char kSeparator = '/';

std::string WithFinalSeparator(std::string folder)
{
    if (!folder.empty() && folder.back() != kSeparator)
        folder += kSeparator;
    return folder;
}

} // namespace

std::string CAppComponent::s_DllLoadFolder;

CAppComponent::CAppComponent() : CComponent("CAppComponent")
{
}

// -- start-up --------------------------------------------------------------------------

bool CAppComponent::MayStart()
{
    if (!GetObjectRegistry() && !GetMessageEngine())
        return true;
    CDebug::Msg("StartupNorv", "The framework is already running in this process; a second start is refused "
                               "until it has been shut down");
    return false;
}

// A failed start is shut down by the destructor, as a finished one would be:
// it copes with every part that the steps before the failure did not make.
// The report comes last, once nothing of the start is left.
CAppComponent* CAppComponent::StartupNorv(std::string pluginFolder)
{
    if (!MayStart())
        return nullptr;
    s_DllLoadFolder = WithFinalSeparator(std::move(pluginFolder));
    std::unique_ptr<CAppComponent> app(new CAppComponent());
    app->BaseInitialize(nullptr);
    if (!app->m_StartFailure)
        return app.release();
    // Told before the shutdown unloads the module the class came from.
    const std::string failure = app->DescribeStartFailure();
    app.reset();
    CDebug::Msg("StartupNorv", "The framework could not start: " + failure +
                                   ". Everything it had started has been shut down.");
    return nullptr;
}

// A class registry made again after the last one was deleted starts a new
// clock; the old one reports and goes rather than leak.
void CAppComponent::AppLoadBeginning()
{
    delete s_AppClock.exchange(new PrecisionClock("Application Clock", true), std::memory_order_acq_rel);
}

// Runs under the component lock taken by BaseInitialize: a message for the
// application waits until start-up is over. Whatever a step throws stays
// here, so that BaseInitialize ends normally and StartupNorv, out of the
// lock, can shut down what the steps before it made.
void CAppComponent::Initialize()
{
    try {
        RunStartSteps();
    } catch (CExcept& e) {
        m_StartFailure = e.ErrorMessage();
    } catch (const std::exception& e) {
        m_StartFailure = e.what();
    } catch (...) {
        m_StartFailure = "an exception that is neither a framework error nor a std::exception";
    }
}

void CAppComponent::RunStartSteps()
{
    NameStartStep("seeding the random generator");
    SeedRandomGenerator();
    NameStartStep("taking the application folder");
    TakeAppFolder();
    if (s_DllLoadFolder.empty())
        s_DllLoadFolder = m_AppFolder;
    StartupEngines();
    NameStartStep("loading the plug-in modules");
    LoadDLLs();
    NameStartStep("measuring the precision clock's tick rates");
    PrecisionClock::Init();
    CreateAppConfig();
    NameStartStep("taking the start-up snapshot");
    SystemClockSnapshot("App Config Loaded");
}

void CAppComponent::NameStartStep(std::string what, std::string className)
{
    m_StartStep = std::move(what);
    m_StartClass = std::move(className);
}

// The class's module is named while it is still loaded: a plug-in's class
// that fails is the one a user has to find. A factory gone meanwhile (its
// module unloaded by another thread) leaves the module unnamed.
std::string CAppComponent::DescribeStartFailure() const
{
    std::string text = m_StartStep;
    if (!m_StartClass.empty()) {
        text += " \"" + m_StartClass + "\"";
        try {
            CClassRegistry* classes = GetClassRegistry();
            if (classes && classes->FactoryExists(m_StartClass))
                text += " of " + classes->GetFactory(m_StartClass)->ModuleFile();
        } catch (CExcept&) {
        }
    }
    return text + " failed: " + m_StartFailure.value_or("");
}

void CAppComponent::SeedRandomGenerator()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

void CAppComponent::TakeAppFolder()
{
    const std::string path = norv::platform::GetModuleFileName();
    const size_t last = path.rfind(kSeparator);
    m_AppFolder = last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

// After a shutdown the class registry is gone; the one made here takes back
// the library's factories and those of the modules still loaded.
void CAppComponent::StartupEngines()
{
    NameStartStep("creating the object registry");
    CObjectFactory::ClassRegistry();
    m_ObjectRegistry = HoldPtr<CObjectRegistry>(CObjectRegistry::Create());
    m_ObjectRegistry->RegisterObject(this);
    m_MessageEngine =
        HoldPtr<CComponent>::Adopt(CreatePart<CMessageEngine>("creating the message engine", "CMessageEngine").Detach());
    m_UIScheduler = CreatePart<BaseScheduler>("creating the user-interface scheduler", "DefaultScheduler");
    SetUIScheduler(m_UIScheduler.Get());
    m_DefaultScheduler = HoldPtr<BaseScheduler>(CreateDefaultScheduler());
    SetDefaultScheduler(m_DefaultScheduler.Get());
    NameStartStep("attaching the object registry and the application to the default scheduler");
    m_ObjectRegistry->AttachDefaultScheduler();
    AttachDefaultScheduler();
}

void CAppComponent::CreateAppConfig()
{
    NameStartStep("creating the configuration component", "CAppConfig");
    m_AppConfig = HoldPtr<CComponent>::Adopt(CreateComponent("CAppConfig"));
}

// -- running ---------------------------------------------------------------------------

void CAppComponent::ServiceComponents()
{
    if (BaseScheduler* scheduler = GetUIScheduler())
        scheduler->ServiceComponents();
}

// A private worker may destroy its scheduler on its own thread at any moment:
// each listed scheduler is held from the registry's lock until it has been
// stopped, and one already being destroyed is not listed. A scheduler filed
// under a name that a dead scheduler shared is no longer listed; the two
// shared ones are stopped through our own holds as well. One that is already
// stopped is left alone, so that a worker stuck in a handler costs one wait
// in the whole shutdown, not one per look at it.
void CAppComponent::StopSchedulers()
{
    std::vector<HoldPtr<CBaseObject>> schedulers;
    if (m_ObjectRegistry)
        schedulers = m_ObjectRegistry->HoldObjectsByType("Scheduler");
    for (const HoldPtr<CBaseObject>& object : schedulers)
        StopIfRunning(dynamic_cast<BaseScheduler*>(object.Get()));
    StopIfRunning(m_UIScheduler.Get());
    StopIfRunning(m_DefaultScheduler.Get());
}

void CAppComponent::StopIfRunning(BaseScheduler* scheduler)
{
    if (scheduler && scheduler->IsRunning())
        scheduler->StopScheduler();
}

void CAppComponent::ToggleBrowser()
{
    if (!m_AppConfig) {
        CDebug::Msg("ToggleBrowser", "No configuration component \"CAppConfig\" exists");
        return;
    }
    CMessage* request = CreateMessage("RequestBrowserMsg");
    if (!request)
        return;
    CMessage* answer = CallMessage(m_AppConfig.Get(), request);
    auto* reply = dynamic_cast<ComponentReply*>(answer);
    CComponent* browser = reply ? reply->m_Component : nullptr;
    if (answer)
        answer->ReleaseObject();
    if (!browser) {
        CDebug::Msg("ToggleBrowser", "The configuration component named no browser");
        return;
    }
    if (CMessage* toggle = CreateMessage("ToggleBrowserMsg"))
        DispatchMessage(browser, toggle);
}

CMessage* CAppComponent::MessageReceiver(CMessage* message)
{
    if (auto* request = dynamic_cast<RequestAppFolder*>(message))
        return RequestAppFolderHandler(request);
    return ParentMessageReceiver(message);
}

CMessage* CAppComponent::RequestAppFolderHandler(RequestAppFolder*)
{
    auto* reply = dynamic_cast<StringReply*>(CreateObject("StringReply"));
    if (!reply)
        return nullptr;
    reply->m_String = m_AppFolder;
    return reply;
}

CMessage* CAppComponent::ParentMessageReceiver(CMessage* message)
{
    return CComponent::MessageReceiver(message);
}

// -- shutdown, in the reverse order of start-up ---------------------------------------------

CAppComponent::~CAppComponent() noexcept
{
    StopSchedulers();
    m_AppConfig.Reset();
    m_MessageEngine.Reset();
    DetachScheduler();
    if (m_ObjectRegistry)
        m_ObjectRegistry->DetachScheduler();
    ReleaseUIScheduler();
    if (m_ObjectRegistry)
        m_ObjectRegistry->UnregisterObject(this);
    if (m_ObjectRegistry)
        m_ObjectRegistry->PrintAllObjects();
    ReleaseObjectRegistry();
    UnloadDlls();
    DeleteClassRegistry();
    DeleteAppClock();
}

void CAppComponent::ReleaseUIScheduler()
{
    if (!m_UIScheduler)
        return;
    SetUIScheduler(nullptr);
    m_UIScheduler.Reset();
}

// The default scheduler goes here if nothing is attached to it any more
// (plug-in components still attached keep it until they leave), while the
// registry it reports its end to is still there.
void CAppComponent::ReleaseObjectRegistry()
{
    if (GetDefaultScheduler() == m_DefaultScheduler.Get())
        SetDefaultScheduler(nullptr);
    m_DefaultScheduler.Reset();
    m_ObjectRegistry.Reset();
}

void CAppComponent::DeleteClassRegistry()
{
    delete GetClassRegistry();
}

void CAppComponent::DeleteAppClock()
{
    delete s_AppClock.exchange(nullptr, std::memory_order_acq_rel);
}

// -- plug-in modules --------------------------------------------------------------------------

void CAppComponent::LoadDLLs()
{
    CClassRegistry* classes = GetClassRegistry();
    if (classes && classes->FactoryExists("DLLLoader")) {
        NameStartStep("creating the module loader", "DLLLoader");
        m_DllLoader = CreateComponent("DLLLoader");
        return;
    }
    m_DllLoader = nullptr;
    LoadDLLs(s_DllLoadFolder);
    if (s_DllLoadFolder != m_AppFolder)
        LoadDLLs(m_AppFolder);
}

// One file that cannot be loaded (a stray empty "A.nrv") is reported and
// passed over; the rest of its folder still loads.
void CAppComponent::LoadDLLs(std::string folder)
{
    std::vector<std::string> names;
    norv::platform::FindFiles(folder, "*.nrv", names);
    for (const std::string& name : names) {
        try {
            LoadNorvDll(folder + name);
        } catch (CExcept& e) {
            CDebug::Msg("Error Loading DLLs : " + e.ErrorMessage());
        }
    }
}

// A module whose static initialisation throws ends the process inside the
// load: the notice names it then, whatever the level; the line before the
// load is for those who follow the start (info).
void CAppComponent::LoadNorvDll(const std::string& path)
{
    if (GetLogLevel() >= LogLevel::Info)
        CDebug::OutToDebugWindow("loading " + path);
    norv::platform::HMODULE module = nullptr;
    {
        const LoadingNotice notice(path);
        module = norv::platform::LoadLibrary(path.c_str());
    }
    if (!module) {
        CDebug::OutToDebugWindow(norv::platform::LastModuleError());
        throw LoadDLLError("Unable to load DLL : " + path);
    }
    m_LoadedDlls.push_back(module);
}

void CAppComponent::UnloadDlls()
{
    for (norv::platform::HMODULE module : m_LoadedDlls)
        norv::platform::FreeLibrary(module);
    m_LoadedDlls.clear();
}

} // namespace lorvat
