// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"

#include <functional>
#include <memory>
#include <string>

namespace norv::platform {

/// \file
/// The requests to end the process, taken as ordinary calls on a thread.

/// The requests to end the process: SIGINT (a terminal's Ctrl+C) and SIGTERM
/// (kill, a service manager). They are taken by a thread of their own rather
/// than by a signal handler, so that whatever is done about them is ordinary
/// code: post a message, end an event loop, wait, exit.
///
/// Threads: meant to be one per process, constructed and destroyed on the main
/// thread; the receiver runs on the object's own thread.
class NORV_EXPORT TerminationSignals {
public:
    /// Called with the number of each signal that arrives, on the taking
    /// thread, one call at a time.
    using Receiver = std::function<void(int signal)>;

    /// Blocks both signals in the calling thread, and so in every thread it
    /// starts from now on, and starts the thread that takes them: each one that
    /// arrives calls receiver on that thread with the signal's number, one call
    /// at a time. Construct it on the main thread before any other thread
    /// starts: a thread started earlier still has the signals unblocked, and
    /// one that lands there ends the process the default way.
    /// \throws std::system_error when the thread cannot be started.
    explicit TerminationSignals(Receiver receiver);
    /// Waits for the receiver's call in progress, if any, and stops the
    /// thread. The signals stay blocked; one that arrives later stays pending.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    /// "SIGINT" or "SIGTERM"; "signal <number>" for any other.
    static std::string Name(int signal);

private:
    struct Taker;
    std::unique_ptr<Taker> m_Taker;
};

} // namespace norv::platform
