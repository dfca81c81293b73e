// SPDX-License-Identifier: MIT
#include "browser/GuiPlatform.h"

#include "browser/ComponentBrowserFrame.h"
#include "browser/GuiMessageBox.h"
#include "browser/GuiThread.h"
#include "browser/GuiWaitCursor.h"
#include "norv/platform/WindowQueue.h"

#include <QCoreApplication>

#include <atomic>
#include <functional>
#include <utility>

namespace norv::browser {
namespace {

std::atomic<bool> s_PostRoutineAdded{false};
// The GUI thread's waker before ours; GUI thread only.
std::function<void()> s_ReplacedWaker;
bool s_WakerInstalled = false;

// The framework's window messages for this thread (the service message of
// the user-interface scheduler among them) wait in its window queue; with
// Qt's loop running the thread, the waker has Qt's loop pump that queue.
void InstallWaker()
{
    if (s_WakerInstalled)
        return;
    s_WakerInstalled = true;
    s_ReplacedWaker = norv::platform::SetMessageWaker([] {
        GuiThread::Post([] { norv::platform::PumpMessages(); });
    });
}

void UninstallWaker()
{
    if (!s_WakerInstalled || !GuiThread::IsGuiThread())
        return;
    s_WakerInstalled = false;
    norv::platform::SetMessageWaker(std::exchange(s_ReplacedWaker, nullptr));
}

// Qt calls its post routines first thing while the application object is
// destroyed, when dialogs can still be deleted properly.
void OnApplicationGone()
{
    s_PostRoutineAdded.store(false);
    // Browsers whose components outlive the application lose their windows
    // now, while widgets can still be destroyed.
    CComponentBrowserFrame::DestroyAllWindows();
    GuiPlatform::Uninstall();
}

} // namespace

bool GuiPlatform::Install()
{
    if (!GuiThread::Attach())
        return false;
    InstallWaker();
    GuiMessageBox::Install();
    GuiWaitCursor::Install();
    if (!s_PostRoutineAdded.exchange(true))
        qAddPostRoutine(&OnApplicationGone);
    return true;
}

void GuiPlatform::Uninstall()
{
    GuiWaitCursor::Uninstall();
    GuiMessageBox::Uninstall();
    UninstallWaker();
    GuiThread::Detach();
    // The routine's code goes when the module is unloaded; Qt must not call it later.
    if (s_PostRoutineAdded.exchange(false))
        qRemovePostRoutine(&OnApplicationGone);
}

bool GuiPlatform::IsInstalled()
{
    return GuiThread::IsAttached();
}

} // namespace norv::browser
