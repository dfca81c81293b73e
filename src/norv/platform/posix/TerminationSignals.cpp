// SPDX-License-Identifier: MIT
#include "norv/platform/TerminationSignals.h"

#include <atomic>
#include <thread>

#include <pthread.h>
#include <signal.h>

namespace norv::platform {
namespace {

// Turns SIGINT and SIGTERM into plain calls of a receiver on a dedicated thread. The Taker blocks
// both signals, then starts the thread, which collects them with sigwait. Its destructor raises
// the stop flag, wakes the thread with a signal of its own and joins it.
sigset_t TerminationSet()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

} // namespace

struct TerminationSignals::Taker {
    explicit Taker(Receiver receiver) : m_Receiver(std::move(receiver))
    {
        const sigset_t signals = TerminationSet();
        // Must come before the thread starts: a new thread inherits this mask, and sigwait needs
        // its signals blocked.
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        m_Thread = std::thread([this] { Take(); });
    }

    ~Taker()
    {
        // Set before the signal goes out, or the thread could pass that wake-up to the receiver as
        // a real SIGTERM.
        m_Stopping.store(true);
        // Blocked everywhere, this signal only ends the wait, at once or once
        // the receiver's current call is over.
        pthread_kill(m_Thread.native_handle(), SIGTERM);
        m_Thread.join();
    }

    void Take()
    {
        const sigset_t signals = TerminationSet();
        for (;;) {
            int received = 0;
            if (sigwait(&signals, &received) != 0)
                continue;
            if (m_Stopping.load())
                return;
            // Runs outside any signal handler, so the receiver isn't limited to async-signal-safe
            // calls.
            m_Receiver(received);
        }
    }

    Receiver m_Receiver;
    std::atomic<bool> m_Stopping{false};
    std::thread m_Thread;
};

TerminationSignals::TerminationSignals(Receiver receiver) : m_Taker(std::make_unique<Taker>(std::move(receiver))) {}

TerminationSignals::~TerminationSignals() = default;

std::string TerminationSignals::Name(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "signal " + std::to_string(signal);
    }
}

} // namespace norv::platform
