// SPDX-License-Identifier: MIT
// The module's entry: what runs when the module is loaded and unloaded.
#include "norv/browser/ComponentBrowser.h"
#include "norv/browser/GuiPlatform.h"
#include "norv/object/ObjectFactory.h"

namespace {

// Modules are loaded on the user-interface thread during start-up. When that
// thread runs a QApplication, the GUI services take over from the console
// defaults at once; otherwise the defaults stay and the browser has no window.
class ModuleLifetime {
public:
    ModuleLifetime() { norv::browser::GuiPlatform::Install(); }
    ModuleLifetime(const ModuleLifetime&) = delete;
    ModuleLifetime& operator=(const ModuleLifetime&) = delete;
    ~ModuleLifetime() noexcept { norv::browser::GuiPlatform::Uninstall(); }
};

// Constructed in this order when the module loads, destroyed in the reverse
// order: the factory unregisters while the GUI services still stand.
const ModuleLifetime s_ModuleLifetime;
lorvat::ObjectFactoryClass<CComponentBrowser> s_ComponentBrowserFactory(
    "CComponentBrowser", "Unspecified", false, 2, 1, "Unspecified description", "No usage notes provided");

} // namespace
