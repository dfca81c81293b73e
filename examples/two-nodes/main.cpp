// One component reached from another process. "two-nodes serve alpha" offers
// its Greeter to the other nodes as "Greeter@alpha" and serves until Ctrl+C;
// "two-nodes ask alpha world", run as a second process, calls that Greeter
// through the message server and prints its answer; "two-nodes watch alpha"
// waits until that Greeter goes and says why. All find the server through
// NORV_NATS_URL, say nats://127.0.0.1:4222 (nats-server.conf beside this file
// is a server that lets each node speak only for itself).
#include "norv/Norv.h"
#include "norv/platform/TerminationSignals.h"
#include "remote/RemoteBridge.h"
#include "remote/RemoteException.h"
#include "remote/RemoteLeftMsg.h"
#include "remote/RemoteSettings.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>

using namespace lorvat;
using norv::remote::RemoteBridge;
using norv::remote::RemoteSettings;

// [two-nodes-components]
// Answers a text with a greeting that names the node it runs on.
class Greeter : public CComponent {
public:
    CMessage* MessageReceiver(CMessage* message) override
    {
        if (auto* request = dynamic_cast<StringMsg*>(message)) {
            // Made by class name: a message crosses to another node as its
            // class name and fields, and is made again there by that name.
            HoldPtr<StringReply> reply = Create<StringReply>("StringReply");
            reply->m_String = "Hello, " + request->GetString() + ", from node " + RemoteSettings::Node() + "!";
            return reply.Detach(); // for a call made on another node, the answer travels back to it
        }
        return CComponent::MessageReceiver(message);
    }
};
// Calls a component, wherever it lives, and returns the text of its answer.
class Asker : public CComponent {
public:
    std::string Ask(CComponent* greeter, const std::string& name)
    {
        HoldPtr<StringMsg> request = Create<StringMsg>("StringMsg");
        request->SetString(name);
        // A remote call waits for the answer (2 s by default) and raises
        // RemoteException when none comes; the answer comes held.
        HoldPtr<CMessage> reply = CallMessage(greeter, std::move(request));
        auto* text = dynamic_cast<StringReply*>(reply.Get());
        return text ? text->m_String : "(no answer)";
    }
};
// [two-nodes-watch-component]
// Hears, once per departure, that a component of another node went, and why.
class Watcher : public CComponent {
public:
    void Watch(CComponent* proxy) { RegisterComponentListener(proxy); } // the proxy shouts its departure
    CMessage* MessageReceiver(CMessage* message) override
    {
        if (auto* left = dynamic_cast<norv::remote::RemoteLeftMsg*>(message)) {
            std::printf("%s: %s\n", left->GetComponent().c_str(),
                        norv::remote::RemoteLeftMsg::ReasonText(left->GetReason())); // "node gone", ...
            std::call_once(m_Once, [this] { m_Left.set_value(); });
            return nullptr;
        }
        return CComponent::MessageReceiver(message);
    }
    void WaitForDeparture() { m_Left.get_future().wait(); }

private:
    std::once_flag m_Once;
    std::promise<void> m_Left;
};
// [two-nodes-watch-component]
ObjectFactoryClass<Greeter> s_Greeter({.className = "Greeter", .threadAffinity = ThreadAffinity::DefaultScheduler});
ObjectFactoryClass<Watcher> s_Watcher({.className = "Watcher", .threadAffinity = ThreadAffinity::DefaultScheduler});
ObjectFactoryClass<Asker> s_Asker({.className = "Asker", .threadAffinity = ThreadAffinity::UIScheduler});
// The remote module makes StringMsg; the answer's class is this program's to
// register, in both processes (the samples module has one too, not loaded here).
ObjectFactoryClass<StringReply> s_StringReply({.className = "StringReply"});
AppConfigFactory<> s_AppConfig; // the configuration component start-up asks for
// [two-nodes-components]

namespace {

int Serve(const std::string& node)
{
    // [two-nodes-serve]
    // Taken before the framework starts a thread, so that they all leave
    // Ctrl+C and SIGTERM to this one.
    std::promise<int> stop;
    norv::platform::TerminationSignals signals([&stop](int signal) {
        static std::once_flag once;
        std::call_once(once, [&] { stop.set_value(signal); });
    });
    NorvSystem system;
    RemoteSettings::SetNode(node);
    RemoteSettings::SetExports({"Greeter"}); // who other nodes may reach
    HoldPtr<CComponent> greeter = Create<CComponent>("Greeter");
    RemoteBridge* bridge = RemoteBridge::Start(); // raises RemoteException without a server
    std::printf("serving Greeter@%s\n", node.c_str());
    std::fflush(stdout);
    const int signal = stop.get_future().get();
    RemoteBridge::StopAndRelease(bridge); // before the framework's schedulers stop
    std::printf("%s: stopped\n", norv::platform::TerminationSignals::Name(signal).c_str());
    // [two-nodes-serve]
    return 0;
}

// Another node's components appear once it has announced itself (about
// once a second).
CComponent* WaitForComponent(const std::string& name, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            return CComponent::FindComponent(name);
        } catch (const ObjectNotFound&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return nullptr;
}

int Ask(const std::string& node, const std::string& name)
{
    // [two-nodes-ask]
    NorvSystem system;
    RemoteBridge* bridge = RemoteBridge::Start();
    int code = 1;
    if (CComponent* greeter = WaitForComponent("Greeter@" + node, std::chrono::seconds(10))) {
        HoldPtr<Asker> asker = Create<Asker>("Asker");
        try {
            std::printf("%s\n", asker->Ask(greeter, name).c_str());
            code = 0;
        } catch (norv::remote::RemoteException& e) {
            std::fprintf(stderr, "two-nodes: %s\n", e.ErrorMessage().c_str());
        }
    } else {
        std::fprintf(stderr, "two-nodes: no Greeter@%s has been announced\n", node.c_str());
    }
    RemoteBridge::StopAndRelease(bridge);
    // [two-nodes-ask]
    return code;
}

int Watch(const std::string& node)
{
    NorvSystem system;
    RemoteBridge* bridge = RemoteBridge::Start();
    int code = 1;
    // [two-nodes-watch]
    if (CComponent* greeter = WaitForComponent("Greeter@" + node, std::chrono::seconds(10))) {
        auto watcher = HoldPtr<Watcher>::Adopt(dynamic_cast<Watcher*>(CComponent::CreateComponentExternal("Watcher")));
        watcher->Watch(greeter);
        std::printf("watching Greeter@%s\n", node.c_str());
        std::fflush(stdout);
        watcher->WaitForDeparture(); // "Greeter@alpha: node gone" when alpha stops
        code = 0;
    }
    // [two-nodes-watch]
    RemoteBridge::StopAndRelease(bridge);
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string job = argc > 1 ? argv[1] : "";
    try {
        if (job == "serve" && argc == 3)
            return Serve(argv[2]);
        if (job == "ask" && argc == 4)
            return Ask(argv[2], argv[3]);
        if (job == "watch" && argc == 3)
            return Watch(argv[2]);
    } catch (CExcept& e) {
        std::fprintf(stderr, "two-nodes: %s\n", e.ErrorMessage().c_str());
        return 1;
    }
    std::fprintf(stderr, "usage: two-nodes serve NODE | two-nodes ask NODE NAME | two-nodes watch NODE\n");
    return 2;
}
