// SPDX-License-Identifier: MIT
#pragma once

namespace norv::browser {

// The GUI side of the platform layer, switched on and off as a whole: the
// carrier of window calls to the GUI thread (GuiThread), the message-box
// presenter (GuiMessageBox), the wait cursor (GuiWaitCursor), and the waker
// that has Qt's event loop deliver the window messages of the framework's
// user-interface thread (the GUI thread). Without a running QApplication none
// of them is installed and the platform's console defaults stay.
class GuiPlatform {
public:
    GuiPlatform() = delete;

    // Installs the three on the QApplication's thread; they are taken away
    // again when the application is destroyed, before its widgets go.
    // Returns false, installing nothing, when there is no QApplication or
    // the calling thread is not its thread. True also when already installed.
    static bool Install();

    // Takes the three away and restores what they replaced. Meant for the
    // GUI thread (see GuiThread::Detach for the other threads).
    static void Uninstall();

    // Thread-safe.
    static bool IsInstalled();
};

} // namespace norv::browser
