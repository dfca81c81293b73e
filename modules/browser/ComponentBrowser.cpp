// SPDX-License-Identifier: MIT
#include "browser/ComponentBrowser.h"

#include "browser/GuiThread.h"
#include "norv/errors/Exceptions.h"
#include "norv/messaging/StandardMessages.h"

#include <QWidget>

using norv::browser::GuiThread;

// Keeps a window on the GUI thread for a component whose messages are handled on another.
// Initialize needs the outcome of the window's creation before it returns, whereas a toggle is
// handed over without waiting for the window to change.
CComponentBrowser::CComponentBrowser() : CModule("Component_Browser")
{
}

CComponentBrowser::~CComponentBrowser() noexcept
{
    StopServicing();
}

void CComponentBrowser::Initialize()
{
    CModule::Initialize();
    auto* owner = static_cast<QWidget*>(GetMainFrame());
    bool created = false;
    // Exceptions of the window's creation stay on the GUI thread's side:
    // Create reports them and fails.
    const bool ran = GuiThread::Invoke([&] {
        created = m_Frame.Create(QStringLiteral("Norv System Browser"), owner);
        if (created)
            m_Frame.CenterWindow();
    });
    // Either the call did not run on the GUI thread or Create failed.
    if (!ran || !created)
        throw lorvat::WindowsException("Error creating browser frame");
}

lorvat::CMessage* CComponentBrowser::MessageReceiver(lorvat::CMessage* message)
{
    if (auto* toggle = dynamic_cast<lorvat::ToggleBrowserMsg*>(message))
        return ToggleBrowserHandler(toggle);
    return lorvat::CComponent::MessageReceiver(message);
}

lorvat::CMessage* CComponentBrowser::ToggleBrowserHandler(lorvat::ToggleBrowserMsg*)
{
    m_Frame.PostToggle();
    return nullptr;
}
