// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace norv::browser {

// Carries calls to the thread that runs the Qt application's event loop, the
// GUI thread, which is the only thread that may touch a widget. Framework
// components run on worker threads (the browser component is served by the
// default scheduler's thread), so every window call of theirs goes through here.
//
// The GUI thread is known from Attach on, which must run on the thread of the
// QApplication. Before Attach and after Detach nothing is carried: Post and
// Invoke drop the call and return false, so a process without a QApplication
// runs the module without windows.
//
// A thread that waits for the GUI thread never waits on a GUI thread that has
// stopped turning its event loop: the GUI thread may be blocked on that very
// thread (stopping the schedulers, calling a component whose lock the waiter
// holds), and waiting on would deadlock both. See StallTimeoutMs.
class GuiThread {
public:
    GuiThread() = delete;

    // Attaches to the running QApplication. Returns true when attached (also
    // when it already was); false when there is no QApplication or the
    // calling thread is not its thread.
    static bool Attach();

    // Forgets the GUI thread. Calls still queued are dropped unrun, and the
    // threads waiting for them return false. Meant for the GUI thread; called
    // on another thread it still stops all carrying, but cannot free what the
    // GUI thread owns and leaves it behind.
    static void Detach();

    // Thread-safe.
    static bool IsAttached();

    // True on the attached GUI thread. Thread-safe.
    static bool IsGuiThread();

    // Queues the call to run on the GUI thread after every call queued before
    // it, and returns at once, also on the GUI thread itself (the call then
    // runs when the event loop next turns). A call that runs a nested event
    // loop (a modal dialog) does not hold up the calls queued after it. An
    // exception leaving the call is written to the debug output. Returns
    // false, dropping the call, when not attached. Thread-safe.
    static bool Post(std::function<void()> call);

    // Runs the call on the GUI thread and returns once it has run: at once on
    // the GUI thread itself; from another thread the call is queued and the
    // caller waits, and an exception leaving the call is thrown again here.
    // Returns false when the call did not run: not attached, dropped by
    // Detach, or withdrawn because the GUI thread stalled before starting it.
    // A call that has started is waited for to its end. Thread-safe.
    static bool Invoke(std::function<void()> call);

    // Waits on cv, with lock held, until done() holds, for as long as the GUI
    // thread keeps turning its event loop. Returns true when done() holds;
    // false when the GUI thread stalled or is not attached. done() is called
    // with lock held. For threads other than the GUI thread.
    static bool WaitWhileGuiResponds(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                     const std::function<bool()>& done);

    // How long, in milliseconds, the GUI thread may handle nothing before a
    // thread waiting for it gives up (2000 unless set). A GUI thread that is
    // merely busy for longer counts as stalled too. Thread-safe.
    static unsigned StallTimeoutMs();
    static void SetStallTimeoutMs(unsigned timeoutMs);
};

} // namespace norv::browser
