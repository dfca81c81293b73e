// SPDX-License-Identifier: MIT
#pragma once

#include "norv/platform/TerminationSignals.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace norv::host {

// How the host ends on SIGINT and SIGTERM, whatever it is doing when one
// comes: starting the framework, loading a module that never returns from its
// initialiser, running a job or shutting down. The first signal calls the
// running job's quit action, if it set one, and gives the host kCleanEndLimit
// to end; a host still running then exits at once with 128 + the signal's
// number, the code a shell shows for a death by that signal.
//
// Construct it first thing in main, before any thread starts, and keep it
// until main returns. Its members may be called from any thread.
class QuitOnSignals {
public:
    static constexpr std::chrono::seconds kCleanEndLimit{2};

    QuitOnSignals();
    // The host has ended cleanly: a forced exit still waiting is called off.
    ~QuitOnSignals();
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

    // True once a signal came.
    bool Requested() const { return m_Signal.load() != 0; }

private:
    friend class QuitAction;

    // Sets the way to end the running job early, or none. Called at once when
    // a signal came already. Quit actions are called under the lock that
    // setting them takes, so once an action is replaced it is never called
    // again: it may touch what its job destroys next.
    void SetQuitAction(std::function<void()> quit);
    void Receive(int signal);

    std::mutex m_Lock;
    std::condition_variable m_Ended;
    bool m_HostEnded = false;
    std::function<void()> m_Quit;
    std::atomic<int> m_Signal{0};
    // Last: its thread, which calls Receive, stops before the rest goes.
    norv::platform::TerminationSignals m_Signals;
};

// A job's quit action, for the job's lifetime: set on construction, taken
// back on destruction.
class QuitAction {
public:
    QuitAction(QuitOnSignals& signals, std::function<void()> quit);
    ~QuitAction();
    QuitAction(const QuitAction&) = delete;
    QuitAction& operator=(const QuitAction&) = delete;

private:
    QuitOnSignals& m_Signals;
};

} // namespace norv::host
