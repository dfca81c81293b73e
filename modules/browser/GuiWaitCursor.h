// SPDX-License-Identifier: MIT
#pragma once

namespace norv::browser {

// The framework's wait cursor while a GUI runs: each busy stretch puts Qt's
// wait cursor over the whole application until it ends. Busy stretches may
// begin and end on any thread (the benchmark runs on a worker); the cursor is
// changed on the GUI thread, and the thread that asks never waits for it.
class GuiWaitCursor {
public:
    GuiWaitCursor() = delete;

    // Becomes the platform's wait-cursor handler and keeps the one it
    // replaces. Does nothing when already installed. GUI thread, after
    // GuiThread::Attach.
    static void Install();

    // Restores the kept handler and takes away any wait cursor still shown.
    // GUI thread.
    static void Uninstall();

    static bool IsInstalled();

    // The handler: true begins a busy stretch, false ends one. An end without
    // a begin changes nothing. Thread-safe.
    static void SetBusy(bool busy);

    // Busy stretches begun and not yet ended, as the GUI thread has applied
    // them. GUI thread.
    static int ShownCount();
};

} // namespace norv::browser
