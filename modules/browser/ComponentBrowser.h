// SPDX-License-Identifier: MIT
#pragma once

#include "norv/app/Module.h"
#include "browser/ComponentBrowserFrame.h"

namespace lorvat {
class ToggleBrowserMsg;
}

// The component browser: a module component that owns the browser's tool
// window ("Norv System Browser") and shows or hides it on each
// ToggleBrowserMsg. Created by class name ("CComponentBrowser"); its messages
// are handled on the default scheduler's thread, while the window lives on
// the GUI thread, where every window call is carried.
class CComponentBrowser : public lorvat::CModule {
public:
    CComponentBrowser();
    // Stops handling messages, then destroys the window (on the GUI thread).
    ~CComponentBrowser() noexcept override;

    // Creates the hidden window, owned by the host's main window if one is
    // set, and centres it. Throws WindowsException "Error creating browser
    // frame" when the window cannot be created, and without a GUI.
    void Initialize() override;

    lorvat::CMessage* MessageReceiver(lorvat::CMessage* message) override;

    // GUI thread only, like everything the frame holds.
    CComponentBrowserFrame& GetFrame() { return m_Frame; }

protected:
    // Shows the window if hidden, hides it if shown. Does not wait for the
    // GUI thread, which may itself be waiting for this one.
    lorvat::CMessage* ToggleBrowserHandler(lorvat::ToggleBrowserMsg* message);

private:
    CComponentBrowserFrame m_Frame;
};
