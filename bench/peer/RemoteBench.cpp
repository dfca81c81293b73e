// SPDX-License-Identifier: MIT
// Remote round trip and throughput between two processes on this machine,
// 64-byte payloads: Norv through one local nats-server (norvhost --serve
// echoes), the peer through its own remote actors over TCP (publish and
// remote_actor), and the floor: the message client's own request and reply
// through the same server, to a bare replier in another process. Prints one
// table; nothing else depends on it.
//
//   norv_remote_bench [--quick]
#include "remote/RemoteBridge.h"
#include "remote/RemotePingMsg.h"
#include "remote/RemoteSettings.h"

#include "RemoteTestSupport.h"

#include "norv/app/NorvSystem.h"
#include "norv/errors/Exceptions.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/HoldPtr.h"

#include <caf/all.hpp>
#include <caf/io/all.hpp>
#include <nats/nats.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kPayload = 64;

struct Figures {
    double p50Us = 0;
    double perSecond = 0;
    double callP50Us = 0;
};

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// -- Norv -------------------------------------------------------------------------

class EchoCounter : public lorvat::CComponent {
public:
    EchoCounter() : CComponent("CBenchProbe") {}
    void Send(lorvat::CComponent* target, lorvat::CMessage* message) { DispatchMessage(target, message); }
    lorvat::CMessage* Ask(lorvat::CComponent* target, lorvat::CMessage* message) { return CallMessage(target, message); }
    long WaitFor(long count, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_Lock);
        m_Wake.wait_for(lock, timeout, [&] { return m_Echoes >= count; });
        return m_Echoes;
    }
    lorvat::CMessage* MessageReceiver(lorvat::CMessage* message) override
    {
        if (!dynamic_cast<lorvat::TestMessage*>(message))
            return CComponent::MessageReceiver(message);
        {
            std::lock_guard lock(m_Lock);
            ++m_Echoes;
        }
        m_Wake.notify_all();
        return nullptr;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    long m_Echoes = 0;
};

lorvat::CComponent* WaitForProxy(const char* name)
{
    for (int i = 0; i < 1000; ++i) {
        try {
            if (lorvat::CComponent* found = lorvat::CComponent::FindComponent(name))
                return found;
        } catch (const lorvat::CExcept&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

lorvat::CMessage* Ping(int index)
{
    auto* ping = dynamic_cast<norv::remote::RemotePingMsg*>(lorvat::CComponent::CreateMessage("RemotePingMsg"));
    ping->SetIndex(index);
    ping->SetPayload(std::string(kPayload, 'x'));
    return ping;
}

lorvat::CMessage* Question()
{
    auto* text = dynamic_cast<lorvat::StringMsg*>(lorvat::CComponent::CreateMessage("StringMsg"));
    text->SetString(std::string(kPayload, 'x'));
    return text;
}

bool MeasureNorv(const std::string& url, int roundTrips, int burst, Figures& figures)
{
    norv::remote::test::ChildProcess echo;
    echo.Start(NORV_HOST, {"--plugins", NORV_HOST_FOLDER, "--node", "a", "--nats", url, "--serve"});
    bool measured = false;
    {
        // The sample module brings the echo's answer class, TestMessage.
        NorvSystem system(NORV_HOST_FOLDER);
        norv::remote::RemoteSettings::SetNode("bench");
        norv::remote::RemoteSettings::SetServers(url);
        norv::remote::RemoteBridge* bridge = nullptr;
        try {
            bridge = norv::remote::RemoteBridge::Start();
        } catch (lorvat::CExcept& e) {
            std::fprintf(stderr, "%s\n", e.ErrorMessage().c_str());
        }
        if (bridge) {
            auto* made = new EchoCounter;
            made->HoldObject();
            auto probe = lorvat::HoldPtr<EchoCounter>::Adopt(made);
            probe->BaseInitialize(nullptr);
            if (lorvat::CComponent* target = WaitForProxy("CEcho@a")) {
                // A call: answered by the echo's receiver, which returns
                // nothing for a text.
                std::vector<double> calls;
                for (int i = 0; i < roundTrips; ++i) {
                    const auto start = Clock::now();
                    try {
                        if (lorvat::CMessage* answer = probe->Ask(target, Question()))
                            answer->ReleaseObject();
                    } catch (lorvat::CExcept& e) {
                        std::fprintf(stderr, "norv_remote_bench: %s\n", e.ErrorMessage().c_str());
                        break;
                    }
                    calls.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                }
                figures.callP50Us = Median(calls);
                std::vector<double> trips;
                for (int i = 0; i < roundTrips; ++i) {
                    const auto start = Clock::now();
                    probe->Send(target, Ping(i));
                    if (probe->WaitFor(i + 1, std::chrono::seconds(5)) < i + 1)
                        break;
                    trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                }
                const auto start = Clock::now();
                for (int i = 0; i < burst; ++i)
                    probe->Send(target, Ping(i));
                const long all = roundTrips + burst;
                measured = probe->WaitFor(all, std::chrono::seconds(60)) >= all &&
                           trips.size() == static_cast<size_t>(roundTrips);
                figures.p50Us = Median(trips);
                figures.perSecond = burst / std::chrono::duration<double>(Clock::now() - start).count();
            }
            lorvat::EventMessage::QueueBehindAndWait(probe.Get(), 2000);
            probe.Reset();
            norv::remote::RemoteBridge::StopAndRelease(bridge);
        }
        system.StopAllThreads();
    }
    echo.Stop(SIGTERM);
    return measured;
}

// -- the floor: the client's own request and reply ----------------------------

constexpr const char* kRawSubject = "bench.raw";

// A client whose messages go out as the bridge's do: at once, without
// batching.
natsConnection* Connect(const std::string& url)
{
    natsOptions* options = nullptr;
    natsConnection* connection = nullptr;
    natsOptions_Create(&options);
    natsOptions_SetURL(options, url.c_str());
    natsOptions_SetSendAsap(options, true);
    if (natsConnection_Connect(&connection, options) != NATS_OK)
        connection = nullptr;
    natsOptions_Destroy(options);
    return connection;
}

// In a child forked before any thread: answers every request with its own
// bytes, from the client's delivery thread. Says on the pipe when it listens.
int RunRawReplier(const std::string& url, int readyFd)
{
    natsConnection* connection = Connect(url);
    natsSubscription* subscription = nullptr;
    if (!connection)
        return 1;
    auto answer = [](natsConnection* nc, natsSubscription*, natsMsg* message, void*) {
        natsConnection_Publish(nc, natsMsg_GetReply(message), natsMsg_GetData(message), natsMsg_GetDataLength(message));
        natsMsg_Destroy(message);
    };
    if (natsConnection_Subscribe(&subscription, connection, kRawSubject, answer, nullptr) != NATS_OK ||
        natsConnection_Flush(connection) != NATS_OK)
        return 1;
    const char ready = 1;
    if (::write(readyFd, &ready, 1) != 1)
        return 1;
    ::close(readyFd);
    for (;;)
        ::pause();
}

bool MeasureRaw(const std::string& url, int roundTrips, double& p50Us)
{
    natsConnection* connection = Connect(url);
    if (!connection)
        return false;
    const std::string payload(kPayload, 'x');
    std::vector<double> trips;
    for (int i = 0; i < roundTrips; ++i) {
        natsMsg* reply = nullptr;
        const auto start = Clock::now();
        if (natsConnection_Request(&reply, connection, kRawSubject, payload.data(), static_cast<int>(payload.size()),
                                   5000) != NATS_OK)
            break;
        trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        natsMsg_Destroy(reply);
    }
    natsConnection_Destroy(connection);
    p50Us = Median(trips);
    return trips.size() == static_cast<size_t>(roundTrips);
}

// -- the peer ---------------------------------------------------------------------

int RunPeerEcho(int announceFd)
{
    caf::actor_system_config config;
    config.load<caf::io::middleman>();
    caf::actor_system system{config};
    auto echo = system.spawn([]() -> caf::behavior { return {[](const std::string& text) { return text; }}; });
    auto port = system.middleman().publish(echo, 0, "127.0.0.1");
    if (!port)
        return 1;
    const uint16_t value = *port;
    if (::write(announceFd, &value, sizeof value) != sizeof value)
        return 1;
    ::close(announceFd);
    // Until the parent ends us.
    for (;;)
        ::pause();
}

bool MeasurePeer(uint16_t port, int roundTrips, int burst, Figures& figures)
{
    caf::actor_system_config config;
    config.load<caf::io::middleman>();
    caf::actor_system system{config};
    auto remote = system.middleman().remote_actor("127.0.0.1", port);
    if (!remote)
        return false;
    caf::scoped_actor self{system};
    const std::string payload(kPayload, 'x');
    std::vector<double> trips;
    bool failed = false;
    for (int i = 0; i < roundTrips && !failed; ++i) {
        const auto start = Clock::now();
        self->request(*remote, std::chrono::seconds(5), payload)
            .receive([&](const std::string&) {}, [&](caf::error&) { failed = true; });
        trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    const auto start = Clock::now();
    for (int i = 0; i < burst; ++i)
        self->send(*remote, payload);
    int received = 0;
    self->receive_for(received, burst)([](const std::string&) {});
    figures.p50Us = Median(trips);
    figures.perSecond = burst / std::chrono::duration<double>(Clock::now() - start).count();
    return !failed;
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int roundTrips = quick ? 50 : 5000;
    const int burst = quick ? 200 : 50000;

    // One server for Norv and the floor; a program of its own, started
    // before any thread exists here.
    norv::remote::test::NatsServer server;
    if (!server.Start()) {
        std::fprintf(stderr, "norv_remote_bench: nats-server did not start\n");
        return 1;
    }
    const std::string url = server.Url();

    // The peer's echo and the bare replier run in children forked before
    // any thread exists here.
    int pipeFds[2], rawFds[2];
    if (::pipe(pipeFds) != 0 || ::pipe(rawFds) != 0)
        return 1;
    const pid_t peer = ::fork();
    if (peer == 0) {
        ::close(pipeFds[0]);
        ::_exit(RunPeerEcho(pipeFds[1]));
    }
    ::close(pipeFds[1]);
    const pid_t raw = ::fork();
    if (raw == 0) {
        ::close(rawFds[0]);
        ::_exit(RunRawReplier(url, rawFds[1]));
    }
    ::close(rawFds[1]);
    uint16_t peerPort = 0;
    const bool peerUp = ::read(pipeFds[0], &peerPort, sizeof peerPort) == sizeof peerPort;
    ::close(pipeFds[0]);
    char ready = 0;
    const bool rawUp = ::read(rawFds[0], &ready, 1) == 1;
    ::close(rawFds[0]);

    Figures norvFigures, peerFigures;
    double rawBefore = 0, rawAfter = 0;
    const bool rawOk = rawUp && MeasureRaw(url, roundTrips, rawBefore);
    const bool norvOk = MeasureNorv(url, roundTrips, burst, norvFigures);
    const bool rawAgain = rawUp && MeasureRaw(url, roundTrips, rawAfter);
    const bool peerOk = peerUp && MeasurePeer(peerPort, roundTrips, burst, peerFigures);
    for (pid_t child : {peer, raw}) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    // The floor measured before and after Norv, the machine's load moving.
    const double rawP50 = (rawBefore + rawAfter) / 2;

    std::printf("%-58s %-12s %12s %12s %8s\n", "two processes, 64-byte payload", "unit", "Norv", "peer", "ratio");
    std::printf("%-58s %-12s %12.0f %12.0f %7.2fx\n", "remote round trip, p50", "us", norvFigures.p50Us,
                peerFigures.p50Us, norvFigures.p50Us > 0 ? peerFigures.p50Us / norvFigures.p50Us : 0);
    std::printf("%-58s %-12s %12.0f %12.0f %7.2fx\n", "one-way sends echoed back, burst throughput", "messages/s",
                norvFigures.perSecond, peerFigures.perSecond,
                peerFigures.perSecond > 0 ? norvFigures.perSecond / peerFigures.perSecond : 0);
    std::printf("%-58s %-12s %12s %12s %8s\n", "the same server, against its client's own request/reply", "unit",
                "Norv", "raw", "of raw");
    std::printf("%-58s %-12s %12.0f %12.0f %7.2fx\n", "round trip (a dispatch and its echo), p50", "us",
                norvFigures.p50Us, rawP50, rawP50 > 0 ? norvFigures.p50Us / rawP50 : 0);
    std::printf("%-58s %-12s %12.0f %12.0f %7.2fx\n", "call and its answer, p50", "us", norvFigures.callP50Us, rawP50,
                rawP50 > 0 ? norvFigures.callP50Us / rawP50 : 0);
    if (!norvOk || !peerOk || !rawOk || !rawAgain) {
        std::fprintf(stderr, "norv_remote_bench: %s did not complete\n",
                     !norvOk ? "Norv's side" : !peerOk ? "the peer's side" : "the raw request/reply");
        return 1;
    }
    return 0;
}
