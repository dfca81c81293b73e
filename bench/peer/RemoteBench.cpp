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
// Used for both frameworks' messages. The printed heading states the size as text and has to be
// changed with it.
constexpr size_t kPayload = 64;

struct Figures {
    double p50Us = 0;
    double perSecond = 0;
    double callP50Us = 0;
    double rawP50Us = 0; // the client's own request and reply, beside Norv's
    double volleyP50Us = 0;
};
// Round trips of each kind taken in turn.
constexpr int kBlock = 50;

// Takes a copy because it sorts. With an even count it returns the upper of the two middle values:
// 1, 2, 3, 4 gives 3. An empty list gives 0.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// -- Norv -------------------------------------------------------------------------

lorvat::CMessage* Ping(int index);

// Counts the echoes; while a volley is on, each echo sends the next ping
// from the handler, on the probe's own thread, and its trip is timed there.
class EchoCounter : public lorvat::CComponent {
public:
    EchoCounter() : CComponent("CBenchProbe") {}
    void Send(lorvat::CComponent* target, lorvat::CMessage* message) { DispatchMessage(target, message); }
    // Sends count pings one after the other, each after the last one's echo.
    void StartVolley(lorvat::CComponent* target, int count)
    {
        {
            std::lock_guard lock(m_Lock);
            m_VolleyTarget = target;
            m_VolleyLeft = count;
            m_VolleySent = Clock::now();
        }
        Send(target, Ping(0));
    }
    // Waits for the volley's end; its trips are added to trips.
    bool WaitForVolley(std::vector<double>& trips, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_Lock);
        const bool ended = m_Wake.wait_for(lock, timeout, [&] { return m_VolleyLeft == 0; });
        trips.insert(trips.end(), m_VolleyTrips.begin(), m_VolleyTrips.end());
        m_VolleyTrips.clear();
        return ended;
    }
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
        lorvat::CComponent* next = nullptr;
        {
            std::lock_guard lock(m_Lock);
            ++m_Echoes;
            if (m_VolleyLeft > 0) {
                const auto now = Clock::now();
                m_VolleyTrips.push_back(std::chrono::duration<double, std::micro>(now - m_VolleySent).count());
                m_VolleySent = now;
                if (--m_VolleyLeft > 0)
                    next = m_VolleyTarget;
            }
        }
        if (next)
            Send(next, Ping(0));
        m_Wake.notify_all();
        return nullptr;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    long m_Echoes = 0;
    lorvat::CComponent* m_VolleyTarget = nullptr;
    int m_VolleyLeft = 0;
    Clock::time_point m_VolleySent;
    std::vector<double> m_VolleyTrips;
};

// The echo process needs time to come up, so the lookup is repeated 1000 times with 10 ms between,
// about 10 seconds. A CExcept from the lookup counts as not there yet. Returns null when the time
// runs out.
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

// count requests to the bare replier, each trip's time added to trips.
bool RawTrips(natsConnection* connection, int count, std::vector<double>& trips)
{
    const std::string payload(kPayload, 'x');
    for (int i = 0; i < count; ++i) {
        natsMsg* reply = nullptr;
        const auto start = Clock::now();
        if (natsConnection_Request(&reply, connection, kRawSubject, payload.data(), static_cast<int>(payload.size()),
                                   5000) != NATS_OK)
            return false;
        trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        natsMsg_Destroy(reply);
    }
    return true;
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
            natsConnection* raw = Connect(url);
            if (lorvat::CComponent* target = WaitForProxy("CEcho@a"); target && raw) {
                // In blocks taken in turn, so that the floor, the call and
                // the dispatch see the same load of a shared machine.
                std::vector<double> floor, calls, trips, volleys;
                long echoes = 0;
                bool complete = true;
                for (int done = 0; done < roundTrips && complete; done += kBlock) {
                    complete = RawTrips(raw, kBlock, floor);
                    // A call, answered by the echo's receiver, which returns
                    // nothing for a text.
                    for (int i = 0; i < kBlock && complete; ++i) {
                        const auto start = Clock::now();
                        try {
                            if (lorvat::CMessage* answer = probe->Ask(target, Question()))
                                answer->ReleaseObject();
                        } catch (lorvat::CExcept& e) {
                            std::fprintf(stderr, "norv_remote_bench: %s\n", e.ErrorMessage().c_str());
                            complete = false;
                        }
                        calls.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                    }
                    // A dispatch, and the echo it brings back.
                    for (int i = 0; i < kBlock && complete; ++i) {
                        const auto start = Clock::now();
                        probe->Send(target, Ping(i));
                        ++echoes;
                        complete = probe->WaitFor(echoes, std::chrono::seconds(5)) >= echoes;
                        trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                    }
                    if (complete) {
                        probe->StartVolley(target, kBlock);
                        echoes += kBlock;
                        complete = probe->WaitForVolley(volleys, std::chrono::seconds(10));
                    }
                }
                const auto start = Clock::now();
                for (int i = 0; i < burst; ++i)
                    probe->Send(target, Ping(i));
                const long all = echoes + burst;
                measured = complete && probe->WaitFor(all, std::chrono::seconds(60)) >= all;
                figures.rawP50Us = Median(floor);
                figures.callP50Us = Median(calls);
                figures.p50Us = Median(trips);
                figures.volleyP50Us = Median(volleys);
                figures.perSecond = burst / std::chrono::duration<double>(Clock::now() - start).count();
            }
            // Gone before the bridge, whose stop waits for every client.
            if (raw)
                natsConnection_Destroy(raw);
            lorvat::EventMessage::QueueBehindAndWait(probe.Get(), 2000);
            probe.Reset();
            norv::remote::RemoteBridge::StopAndRelease(bridge);
        }
        system.StopAllThreads();
    }
    echo.Stop(SIGTERM);
    return measured;
}

// -- the peer ---------------------------------------------------------------------

int RunPeerEcho(int announceFd)
{
    caf::actor_system_config config;
    // The middleman has to be loaded into the config before the actor_system is built, or the
    // system has no networking.
    config.load<caf::io::middleman>();
    caf::actor_system system{config};
    auto echo = system.spawn([]() -> caf::behavior { return {[](const std::string& text) { return text; }}; });
    // Port 0 lets the operating system pick a free one, so the real number must be sent to the
    // parent.
    auto port = system.middleman().publish(echo, 0, "127.0.0.1");
    if (!port)
        return 1;
    // Sent as raw bytes with no change of byte order, since both ends of the pipe are the same
    // program on the same machine.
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
        // receive blocks until the answer or an error such as the timeout arrives, so round trips
        // do not overlap. The first error ends the loop and makes the result false.
        self->request(*remote, std::chrono::seconds(5), payload)
            .receive([&](const std::string&) {}, [&](caf::error&) { failed = true; });
        trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    const auto start = Clock::now();
    for (int i = 0; i < burst; ++i)
        self->send(*remote, payload);
    int received = 0;
    // Counts received up to burst, one per echo. As on Norv's side, the clock is read only after
    // the last echo is in.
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
    const bool norvOk = rawUp && MeasureNorv(url, roundTrips, burst, norvFigures);
    const bool peerOk = peerUp && MeasurePeer(peerPort, roundTrips, burst, peerFigures);
    for (pid_t child : {peer, raw}) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    const double rawP50 = norvFigures.rawP50Us;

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
    std::printf("%-58s %-12s %12.0f %12.0f %7.2fx\n", "the same, timed by the component (its handler sends on)", "us",
                norvFigures.volleyP50Us, rawP50, rawP50 > 0 ? norvFigures.volleyP50Us / rawP50 : 0);
    std::printf("%-58s %-12s %12.0f %12.0f %7.2fx\n", "call and its answer, p50", "us", norvFigures.callP50Us, rawP50,
                rawP50 > 0 ? norvFigures.callP50Us / rawP50 : 0);
    if (!norvOk || !peerOk) {
        std::fprintf(stderr, "norv_remote_bench: %s did not complete\n", !norvOk ? "Norv's side" : "the peer's side");
        return 1;
    }
    return 0;
}
