// SPDX-License-Identifier: MIT
#include "QuitOnSignals.h"

#include <cstdio>
#include <cstdlib>

namespace norv::host {

QuitOnSignals::QuitOnSignals() : m_Signals([this](int signal) { Receive(signal); }) {}

QuitOnSignals::~QuitOnSignals()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_HostEnded = true;
    m_Quit = nullptr;
    m_Ended.notify_all();
}

void QuitOnSignals::SetQuitAction(std::function<void()> quit)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Quit = std::move(quit);
    if (m_Quit && Requested())
        m_Quit();
}

void QuitOnSignals::Receive(int signal)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    // Later signals find the first one's deadline running or the host gone.
    if (m_HostEnded || m_Signal.exchange(signal) != 0)
        return;
    if (m_Quit)
        m_Quit();
    if (m_Ended.wait_for(lock, kCleanEndLimit, [this] { return m_HostEnded; }))
        return;
    const int code = 128 + signal;
    std::fprintf(stderr, "norvhost: no clean end within %lld s of %s; exiting with %d\n",
                 static_cast<long long>(kCleanEndLimit.count()), norv::platform::TerminationSignals::Name(signal).c_str(),
                 code);
    std::fflush(stderr);
    // Nothing else may run now: the threads still busy own what exit would
    // destroy.
    std::_Exit(code);
}

QuitAction::QuitAction(QuitOnSignals& signals, std::function<void()> quit) : m_Signals(signals)
{
    m_Signals.SetQuitAction(std::move(quit));
}

QuitAction::~QuitAction()
{
    m_Signals.SetQuitAction(nullptr);
}

} // namespace norv::host
