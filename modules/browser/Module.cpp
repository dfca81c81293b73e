// SPDX-License-Identifier: MIT
// The module's entry: what runs when the module is loaded and unloaded, and
// the functions its host calls by name.
#include "browser/ModuleEntry.h"

#include "browser/BrowserScreenshots.h"
#include "browser/ComponentBrowser.h"
#include "browser/GuiPlatform.h"
#include "browser/GuiThread.h"
#include "norv/object/ObjectFactory.h"

#include <QDir>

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

int NorvBrowserWriteScreenshots(const char* folder)
{
    if (folder == nullptr || !norv::browser::GuiThread::IsGuiThread())
        return -1;
    const QString path = QString::fromUtf8(folder);
    if (!QDir().mkpath(path))
        return -1;
    const bool anyWindow = !CComponentBrowserFrame::AllWindows().isEmpty();
    const QStringList written = norv::browser::WriteAllScreenshots(path);
    if (anyWindow && written.isEmpty())
        return -1;
    return static_cast<int>(written.size());
}
