// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/messaging/Component.h"
#include "norv/object/HoldPtr.h"
#include "norv/platform/Module.h"

#include <list>
#include <optional>
#include <stdexcept>
#include <string>

namespace lorvat {

class BaseScheduler;
class CObjectRegistry;
class RequestAppFolder;

/// The root of a running framework. StartupNorv creates it and through it the
/// object registry, the message engine, the two shared schedulers, the plug-in
/// modules and the configuration component; its destruction tears them down in
/// the reverse order. It answers folder requests on the default scheduler's
/// worker thread. Start-up and destruction run on the host's UI thread. Most
/// hosts use NorvSystem, which does all of this.
///
/// Threads: the members are written during start-up and destruction only and
/// read between them, so the folder request on the worker thread reads
/// m_AppFolder without a lock; s_DllLoadFolder is set by StartupNorv before
/// any module loads. ServiceComponents, StopSchedulers and ToggleBrowser are
/// calls of the UI thread.
class NORV_EXPORT CAppComponent : public CComponent {
public:
    /// Creates and starts the application. The plug-in folder gets a final
    /// separator; an empty one means the application's folder. The framework
    /// may be started again after a shutdown; while it runs (its object
    /// registry or engine exists) a second start is refused with a message
    /// box and null is returned. The caller owns the application and deletes
    /// it (with delete) to shut the framework down. Call it on the host's UI
    /// thread, which then runs the user-interface scheduler's service passes
    /// (ServiceComponents). A module that cannot be loaded is reported and
    /// passed over, and so is a class made by name that raises a framework
    /// error (the creation front end reports it).
    ///
    /// A start-up step that throws anything else (a "CAppConfig" or
    /// "DLLLoader" whose Initialize throws a std::exception or any other
    /// value), or that cannot make one of the framework's own parts (the
    /// message engine or a shared scheduler), fails the start: what the
    /// steps before it made is shut down as the destructor does (worker
    /// threads stopped, registries, engine and schedulers gone, modules
    /// unloaded), a message box says "StartupNorv : The framework could not
    /// start: " with the step, the class and its module, and the reason, and
    /// null is returned. Nothing is thrown, and the next start may follow.
    static CAppComponent* StartupNorv(std::string pluginFolder);
    /// Whether StartupNorv would start now; says why not in a message box.
    static bool MayStart();
    /// Starts the application clock "Application Clock" (a clock already
    /// running is replaced); called when the class registry comes into
    /// being, at library load.
    static void AppLoadBeginning();
    /// Shuts the framework down on the UI thread: stops the schedulers,
    /// releases the configuration component, the message engine, the
    /// schedulers and the object registry, unloads the plug-in modules in
    /// load order, and deletes the class registry and the application clock.
    ~CAppComponent() noexcept override;

    /// The worker threads of the default scheduler, for starts from now on: 1
    /// is its one worker thread; more make it a pool of that many workers
    /// that share the components of kind 2, which then no longer exclude each
    /// other; 0 is one per hardware thread. A negative count unsets it, and
    /// unset, the environment variable NORV_WORKER_THREADS decides (default 1;
    /// a value that is not a count from 0 to 1024 is reported on the debug
    /// output and counts as 1). Counts above 1024 are taken as 1024.
    /// Thread-safe.
    ///@{
    static void SetWorkerThreads(int count);
    static int GetWorkerThreads();
    ///@}

    /// The folder of the executable, with a final separator.
    std::string GetAppFolder() { return m_AppFolder; }
    /// One service pass of the user-interface scheduler.
    void ServiceComponents();
    /// Stops every scheduler the registry lists, and the two shared ones; a
    /// scheduler already stopped is not waited for again.
    void StopSchedulers();
    /// Asks the configuration component for the browser and tells it to show
    /// or hide its window. A missing piece is reported and nothing else happens.
    void ToggleBrowser();

    /// Answers a RequestAppFolder; the rest goes to the component.
    CMessage* MessageReceiver(CMessage* message) override;
    /// A new StringReply carrying the application folder, whose hold goes
    /// with the reply to whoever receives it; null (reported) when that class
    /// is not registered.
    CMessage* RequestAppFolderHandler(RequestAppFolder* request);
    /// The component's answer to the message (CComponent::MessageReceiver).
    CMessage* ParentMessageReceiver(CMessage* message);

    /// The plug-in folder searched first, with a final separator.
    static const std::string& GetDllLoadFolder() { return s_DllLoadFolder; }
    /// The configuration component "CAppConfig", or null when no host or
    /// module supplies that class. The application keeps the hold.
    CComponent* GetAppConfig() { return m_AppConfig.Get(); }
    /// How many module loads were recorded, for diagnostics.
    size_t GetLoadedModuleCount() const { return m_LoadedDlls.size(); }

private:
    CAppComponent();
    void Initialize() override;

    // -- start-up and shutdown, one step each ------------------------------------
    void RunStartSteps();
    // Names the step about to run (and the class it makes by name, if any)
    // for the report should it throw.
    void NameStartStep(std::string what, std::string className = {});
    std::string DescribeStartFailure() const;
    // Makes one of the framework's own parts by name, with its one hold.
    // Start-up cannot go on without it: a class that cannot be created (the
    // front end has reported why) or that makes another kind of object
    // fails the start, and the wrong object is released.
    template <class Part>
    HoldPtr<Part> CreatePart(const char* what, const char* className)
    {
        NameStartStep(what, className);
        auto made = HoldPtr<CBaseObject>::Adopt(CreateObject(className));
        auto* part = dynamic_cast<Part*>(made.Get());
        if (!part)
            throw std::runtime_error(made ? "the class makes another kind of object" : "the class cannot be created");
        made.Detach();
        return HoldPtr<Part>::Adopt(part);
    }
    void SeedRandomGenerator();
    void TakeAppFolder();
    void StartupEngines();
    BaseScheduler* CreateDefaultScheduler();
    void CreateAppConfig();
    static void StopIfRunning(BaseScheduler* scheduler);
    void ReleaseUIScheduler();
    void ReleaseObjectRegistry();
    // The class registry and the application clock live from the library's
    // load on and are reached through CComponent's static pointers; the
    // destructor deletes both, last of all.
    static void DeleteClassRegistry();
    static void DeleteAppClock();

    // -- plug-in modules ----------------------------------------------------------
    void LoadDLLs();
    void LoadDLLs(std::string folder);
    void LoadNorvDll(const std::string& path);
    void UnloadDlls();

    std::string m_AppFolder;
    std::list<norv::platform::HMODULE> m_LoadedDlls;
    // What start-up made, one hold each, given back by the destructor in its
    // order; each object goes with its last hold, whoever gives that back.
    // The default scheduler's creation hold belongs to its worker threads,
    // so the application takes one of its own.
    HoldPtr<CObjectRegistry> m_ObjectRegistry;
    HoldPtr<BaseScheduler> m_DefaultScheduler;
    HoldPtr<BaseScheduler> m_UIScheduler;
    HoldPtr<CComponent> m_MessageEngine;
    HoldPtr<CComponent> m_AppConfig;
    // Made here but left to the host or module that supplies its class:
    // never released by the application.
    CComponent* m_DllLoader = nullptr;
    // The start-up step running, and why the start failed (unset while it
    // has not); written and read on the starting thread only.
    std::string m_StartStep;
    std::string m_StartClass;
    std::optional<std::string> m_StartFailure;

    static std::string s_DllLoadFolder;
};

} // namespace lorvat
