// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/platform/WindowQueue.h"

#include <cstdint>
#include <memory>

namespace lorvat {
class CAppComponent;
}

/// The host's handle on the whole framework, and the hidden system window that
/// receives the service message. The thread that constructs it becomes the
/// framework's user-interface thread: its message loop (the built-in one, or
/// another loop told to pump by the window layer's waker) delivers the service
/// message there. A host makes one, runs its message loop, calls
/// StopAllThreads and deletes it.
///
/// Threads: owning thread only.
class NORV_EXPORT NorvSystem {
public:
    /// Creates the window, makes it the service window and starts the
    /// application with the plug-in folder (CAppComponent::StartupNorv).
    /// While the framework already runs in the process the start is refused
    /// with a message box, and GetApp() is null. A start that fails is shut
    /// down again and reported (see StartupNorv); GetApp() is null then too,
    /// and no service window is set. Never throws.
    explicit NorvSystem(const char* pluginFolder = "");
    NorvSystem(const NorvSystem&) = delete;
    NorvSystem& operator=(const NorvSystem&) = delete;
    /// Shuts the framework down, then destroys the window.
    virtual ~NorvSystem() noexcept;

    /// One service pass; both parameters are ignored. Returns 0. The window
    /// calls it when the service message arrives.
    long OnNorvMsg(unsigned int wParam, long lParam);
    /// Stops every scheduler (CAppComponent::StopSchedulers); call it before
    /// deleting the system.
    void StopAllThreads();

    /// How many worker threads the default scheduler of the next start has
    /// (see CAppComponent::SetWorkerThreads): 1, the default, is one worker
    /// thread; more make it a pool; 0 is one per hardware thread.
    /// Thread-safe.
    static void SetWorkerThreads(int count);

    /// The running application, owned by the system; null when the start was
    /// refused or failed.
    lorvat::CAppComponent* GetApp() const { return m_App.get(); }
    /// The hidden system window.
    norv::platform::HWND GetWindow() const { return m_Window; }

private:
    // Deleting the application is what shuts the framework down.
    std::unique_ptr<lorvat::CAppComponent> m_App;
    norv::platform::HWND m_Window = nullptr;
};
