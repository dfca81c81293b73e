// SPDX-License-Identifier: MIT
#include "norv/browser/GuiPlatform.h"

#include "norv/browser/ComponentBrowserFrame.h"
#include "norv/browser/GuiMessageBox.h"
#include "norv/browser/GuiThread.h"
#include "norv/browser/GuiWaitCursor.h"

#include <QCoreApplication>

#include <atomic>

namespace norv::browser {
namespace {

std::atomic<bool> s_PostRoutineAdded{false};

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
