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

#include <algorithm>
#include <cstring>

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

namespace {

void CopyReason(const QString& text, char* reason, std::size_t reasonSize)
{
    if (reason == nullptr || reasonSize == 0)
        return;
    const QByteArray bytes = text.toUtf8();
    const std::size_t length = std::min(reasonSize - 1, static_cast<std::size_t>(bytes.size()));
    std::memcpy(reason, bytes.constData(), length);
    reason[length] = '\0';
}

} // namespace

int NorvBrowserWriteScreenshots(const char* folder, char* reason, std::size_t reasonSize)
{
    CopyReason(QString(), reason, reasonSize);
    if (folder == nullptr) {
        CopyReason(QStringLiteral("no folder named"), reason, reasonSize);
        return -1;
    }
    if (!norv::browser::GuiThread::IsGuiThread()) {
        CopyReason(QStringLiteral("called on another thread than the GUI thread"), reason, reasonSize);
        return -1;
    }
    const QString path = QString::fromUtf8(folder);
    QString error;
    if (!norv::browser::MakeFolder(path, &error)) {
        CopyReason(error, reason, reasonSize);
        return -1;
    }
    const bool anyWindow = !CComponentBrowserFrame::AllWindows().isEmpty();
    const QStringList written = norv::browser::WriteAllScreenshots(path, &error);
    if (anyWindow && written.isEmpty()) {
        CopyReason(error, reason, reasonSize);
        return -1;
    }
    return static_cast<int>(written.size());
}
