// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/messaging/Component.h"

#include <atomic>
#include <string>

namespace lorvat {

/// The component that represents a plug-in module's functionality; derive a
/// module's own component from it. All modules share the host's main frame
/// window, under which they open their own windows.
///
/// Threads: as CComponent. The main frame pointer is atomic: the host sets it
/// on its UI thread, and a module may read it on any thread, though only the
/// UI thread may use the window.
class NORV_EXPORT CModule : public CComponent {
public:
    /// The text is not used; the object starts named "Unspecified" (a factory
    /// then names it after its class).
    explicit CModule(const std::string& text = "");
    ~CModule() noexcept override;

    void Initialize() override;

    /// The host's main window (for a Qt host, its QWidget*), or null. Set by the
    /// host; not owned. Thread-safe.
    ///@{
    static void SetMainFrame(void* mainFrame);
    static void* GetMainFrame();
    ///@}

protected:
    /// The host's main window, or null; not owned.
    static std::atomic<void*> s_MainFrame;
};

} // namespace lorvat
