// SPDX-License-Identifier: MIT
#include "browser/GuiWaitCursor.h"

#include "browser/GuiThread.h"
#include "norv/platform/WaitCursor.h"

#include <QApplication>
#include <QCursor>

#include <mutex>
#include <utility>

namespace norv::browser {
namespace {

struct CursorState {
    std::mutex lock;
    bool installed = false;
    norv::platform::WaitCursorHandler replaced;
    // GUI thread only: wait cursors pushed onto Qt's override stack.
    int shown = 0;
};

CursorState& TheState()
{
    static CursorState state;
    return state;
}

void Apply(bool busy)
{
    CursorState& state = TheState();
    if (busy) {
        // A begin still on its way when the handler was taken away must not
        // leave a cursor that nothing ends.
        if (!GuiWaitCursor::IsInstalled())
            return;
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        ++state.shown;
    } else if (state.shown > 0) {
        QApplication::restoreOverrideCursor();
        --state.shown;
    }
}

} // namespace

void GuiWaitCursor::Install()
{
    CursorState& state = TheState();
    {
        std::lock_guard lock(state.lock);
        if (state.installed)
            return;
        state.installed = true;
    }
    norv::platform::WaitCursorHandler replaced = norv::platform::SetWaitCursorHandler(&GuiWaitCursor::SetBusy);
    std::lock_guard lock(state.lock);
    state.replaced = std::move(replaced);
}

void GuiWaitCursor::Uninstall()
{
    CursorState& state = TheState();
    norv::platform::WaitCursorHandler replaced;
    {
        std::lock_guard lock(state.lock);
        if (!state.installed)
            return;
        state.installed = false;
        replaced = std::exchange(state.replaced, nullptr);
    }
    norv::platform::SetWaitCursorHandler(std::move(replaced));
    if (GuiThread::IsGuiThread()) {
        while (state.shown > 0)
            Apply(false);
    }
}

bool GuiWaitCursor::IsInstalled()
{
    std::lock_guard lock(TheState().lock);
    return TheState().installed;
}

void GuiWaitCursor::SetBusy(bool busy)
{
    // Always queued, also on the GUI thread, so that begins and ends from
    // all threads reach the cursor in the order they were made.
    GuiThread::Post([busy] { Apply(busy); });
}

int GuiWaitCursor::ShownCount()
{
    return TheState().shown;
}

} // namespace norv::browser
