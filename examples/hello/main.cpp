// Starts the framework, creates two components by name, has one ask the other, shuts down.
#include "norv/Norv.h"
#include <cstdio>

using namespace lorvat;
// [hello-components]
// Answers a text with a greeting, on the default scheduler's worker thread.
class Greeter : public CComponent {
public:
    Greeter() { On<StringMsg>(&Greeter::GreetHandler); } // the messages it answers, by class

private:
    HoldPtr<StringReply> GreetHandler(StringMsg* request)
    {
        auto reply = MakeMessage<StringReply>(); // a new message, held once
        reply->m_String = "Hello, " + request->GetString() + "!";
        return reply; // its hold goes with it, queued back to the sender
    }
};
// Sends the question; takes the reply on the user-interface thread.
class Client : public CComponent {
public:
    Client() { On<StringReply>(&Client::ReplyHandler); }
    void Ask(CComponent* greeter, const char* name)
    {
        auto request = MakeMessage<StringMsg>();
        request->SetString(name);
        DispatchMessage(greeter, std::move(request)); // hands the hold over
    }

private:
    void ReplyHandler(StringReply* reply)
    {
        std::puts(reply->m_String.c_str());
        norv::platform::PostQuitMessage(0); // ends the loop in main
    }
};
ObjectFactoryClass<Greeter> s_Greeter({.className = "Greeter", .threadAffinity = ThreadAffinity::DefaultScheduler});
ObjectFactoryClass<Client> s_Client({.className = "Client", .threadAffinity = ThreadAffinity::UIScheduler});
AppConfigFactory<> s_AppConfig; // the configuration component start-up asks for
// [hello-components]
int main()
{
    // [hello-main]
    NorvSystem system; // this thread becomes the user-interface thread
    HoldPtr<CComponent> greeter = Create<CComponent>("Greeter"); // released when the HoldPtr goes
    HoldPtr<Client> client = Create<Client>("Client");
    if (!greeter || !client) return 1;
    client->Ask(greeter.Get(), "world");
    const int code = norv::platform::RunMessageLoop();
    client.Reset();
    greeter.Reset();
    system.StopAllThreads();
    return code;
    // [hello-main]
}
