// SPDX-License-Identifier: MIT
#pragma once

#include <QMessageBox>

namespace norv::browser {

// The framework's message-box presenter while a GUI runs: each box is a real
// modal dialog on the GUI thread, whatever thread asks.
//
// Every box is modal to the whole application and stays in front of the
// window the user is working in (the active window, else a browser on
// screen, else the host's main window), whose child it is.
//
// On the GUI thread the dialog runs modally in place and its answer is
// returned. Another thread has the dialog opened on the GUI thread and waits
// for the answer, but only as long as the GUI thread keeps turning its event
// loop (GuiThread::WaitWhileGuiResponds): a GUI thread that is itself waiting
// for the asking thread would otherwise never show the dialog, and neither
// thread would move again. When the GUI thread stalls, a box with only an OK
// button stays queued or on screen (its text is not lost) and the caller gets
// IDOK; a question is withdrawn (or closed when the GUI thread comes back) and
// the presenter that was replaced answers it, as it would without a GUI.
class GuiMessageBox {
public:
    GuiMessageBox() = delete;

    // Becomes the platform's message-box presenter and keeps the one it
    // replaces. Does nothing when already installed. GUI thread, after
    // GuiThread::Attach.
    static void Install();

    // Closes the dialogs still open for other threads (their callers get the
    // kept presenter's answer) and restores the kept presenter. GUI thread.
    static void Uninstall();

    static bool IsInstalled();

    // The presenter: shows the text and returns the Win32 answer (IDOK,
    // IDCANCEL, IDYES, ...). The type is a Win32 MB_ combination of buttons,
    // icon and default button. Thread-safe.
    static int Present(const char* text, const char* caption, unsigned type);

    // A dialog for the text as Present shows it; for the tests and for
    // callers that want to show it their own way.
    static QMessageBox* CreateDialog(const char* text, const char* caption, unsigned type, QWidget* parent = nullptr);

    // The Win32 answer for the button that closed the dialog; for a dialog
    // closed without one, IDOK on a box with OK alone, else IDCANCEL.
    static int Answer(const QMessageBox& box, unsigned type);
};

} // namespace norv::browser
