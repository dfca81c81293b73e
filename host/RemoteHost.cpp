// SPDX-License-Identifier: MIT
#include "RemoteHost.h"

#include "remote/RemoteBridge.h"
#include "remote/RemotePingMsg.h"
#include "remote/RemoteSettings.h"

#include "norv/errors/Exceptions.h"
#include "norv/messaging/Component.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/HoldPtr.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace norv::host {
namespace {

using Clock = std::chrono::steady_clock;

// Connects this process to other nodes through one bridge held at file scope, and times round
// trips with a component of its own. StartRemote has to succeed before RunPing, because the ping
// target is a proxy that turns up only after the other node has announced itself. Each ping goes
// from the Pinger to that proxy; the echo arrives in MessageReceiver, which raises a count and
// wakes the loop in RunPing. StopRemote comes last and lets go of both held objects.
lorvat::HoldPtr<norv::remote::RemoteBridge> s_Bridge;
lorvat::HoldPtr<lorvat::CComponent> s_Echo;

// Sends the pings as itself, so that the echoes come back here.
class Pinger : public lorvat::CComponent {
public:
    Pinger() : CComponent("CRemotePinger") {}

    void Send(lorvat::CComponent* target, lorvat::CMessage* message) { DispatchMessage(target, message); }

    // How many echoes have come so far; waits until there are more than seen.
    int WaitForEcho(int seen, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_Lock);
        // The condition is tested before sleeping, so an echo that arrives between Send and this
        // wait is not missed. After a timeout the count returned is still equal to seen, which is
        // how the caller notices.
        m_Wake.wait_for(lock, timeout, [&] { return m_Echoes > seen; });
        return m_Echoes;
    }

    lorvat::CMessage* MessageReceiver(lorvat::CMessage* message) override
    {
        // An echo is recognised by being a TestMessage; everything else keeps the base class's
        // handling.
        if (!dynamic_cast<lorvat::TestMessage*>(message))
            return CComponent::MessageReceiver(message);
        {
            std::lock_guard lock(m_Lock);
            ++m_Echoes;
        }
        // Notified after the lock is released, so the woken waiter does not block on it straight
        // away.
        m_Wake.notify_all();
        return nullptr;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    int m_Echoes = 0;
};

lorvat::CComponent* WaitForComponent(const std::string& name, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // The lookup runs at least once, even with a timeout of zero. A CExcept from it counts as "not
    // there yet" and leads to another try.
    do {
        try {
            if (lorvat::CComponent* found = lorvat::CComponent::FindComponent(name))
                return found;
        } catch (const lorvat::CExcept&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < deadline);
    return nullptr;
}

// Takes the list by value, so sorting leaves the caller's order alone. The index is the fraction
// of the size, rounded down: of 10 values, 0.50 picks index 5 and 0.99 picks index 9. The clamp
// matters for a fraction of 1, which would give index 10.
double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
    return values[index];
}

} // namespace

bool StartRemote(const HostOptions& options, std::string& error)
{
    using norv::remote::RemoteSettings;
    // The settings are written before the bridge starts below. An option that was not given leaves
    // its setting as it was.
    if (options.node)
        RemoteSettings::SetNode(*options.node);
    if (options.natsUrl)
        RemoteSettings::SetServers(*options.natsUrl);
    if (options.job == HostJob::Serve) {
        s_Echo = lorvat::HoldPtr<lorvat::CComponent>::Adopt(lorvat::CComponent::CreateComponentExternal("CEcho"));
        if (!s_Echo) {
            error = "the sample module's CEcho is not there to serve";
            return false;
        }
        std::vector<std::string> exports = RemoteSettings::Exports();
        // CEcho is added only when the configured exports lack it, so it is not listed twice.
        if (std::find(exports.begin(), exports.end(), "CEcho") == exports.end())
            exports.push_back("CEcho");
        RemoteSettings::SetExports(exports);
    }
    try {
        s_Bridge = lorvat::HoldPtr<norv::remote::RemoteBridge>::Adopt(norv::remote::RemoteBridge::Start());
    } catch (lorvat::CExcept& e) {
        error = e.ErrorMessage();
        return false;
    }
    return true;
}

int RunPing(const HostOptions& options)
{
    const std::string& target = *options.pingTarget;
    const auto slash = target.find('/');
    // Turns node/component into the proxy's name: alpha/CEcho becomes CEcho@alpha.
    const std::string proxyName = target.substr(slash + 1) + "@" + target.substr(0, slash);
    const std::chrono::milliseconds timeout(options.timeoutMs);
    // The other node announces itself about once a second.
    lorvat::CComponent* proxy = WaitForComponent(proxyName, std::max(timeout, std::chrono::milliseconds(5000)));
    if (!proxy) {
        std::fprintf(stderr, "norvhost: no %s has been announced\n", proxyName.c_str());
        return 1;
    }
    auto* made = new Pinger;
    made->HoldObject();
    auto pinger = lorvat::HoldPtr<Pinger>::Adopt(made);
    pinger->BaseInitialize(nullptr);
    const std::string payload(static_cast<size_t>(options.size), 'x');

    std::vector<double> roundTrips;
    int sent = 0, answered = 0;
    const auto start = Clock::now();
    for (int i = 0; i < options.count; ++i) {
        auto* ping = dynamic_cast<norv::remote::RemotePingMsg*>(lorvat::CComponent::CreateMessage("RemotePingMsg"));
        if (!ping)
            break;
        ping->SetIndex(i);
        ping->SetPayload(payload);
        const auto sentAt = Clock::now();
        pinger->Send(proxy, ping);
        ++sent;
        // With 3 answered so far, a result of 4 means an echo came and its time is recorded. A
        // result of 3 means the wait ran out: the ping adds no time, and the loop goes on to the
        // next one.
        const int echoes = pinger->WaitForEcho(answered, timeout);
        if (echoes > answered) {
            answered = echoes;
            roundTrips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sentAt).count());
        }
    }
    // Taken before the wait below, which would otherwise lower the messages per second.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // What is still on its way when the loop ends is not counted.
    lorvat::EventMessage::QueueBehindAndWait(pinger.Get(), 2000);
    std::printf("%d sent, %d answered, round trip p50 %.0f µs, p99 %.0f µs, %.0f messages/s", sent, answered,
                Percentile(roundTrips, 0.50), Percentile(roundTrips, 0.99), seconds > 0 ? answered / seconds : 0.0);
    if (answered < sent)
        std::printf(", %d missing", sent - answered);
    std::printf("\n");
    std::fflush(stdout);
    return answered == sent ? 0 : 1;
}

void StopRemote()
{
    // Detach empties s_Bridge and passes its pointer on. The echo component is let go only
    // afterwards, so it is still held while the bridge stops.
    norv::remote::RemoteBridge::StopAndRelease(s_Bridge.Detach());
    s_Echo.Reset();
}

} // namespace norv::host
