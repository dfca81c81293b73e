// Starts the framework, creates two components by name, has one ask the other, shuts down.
#include "norv/Norv.h"
#include <cstdio>

using namespace lorvat;
// [hello-components]
// Answers a text with a greeting, on the default scheduler's worker thread.
class Greeter : public CComponent {
public:
    CMessage* MessageReceiver(CMessage* message) override
    {
        if (auto* request = dynamic_cast<StringMsg*>(message)) {
            auto* reply = new StringReply;
            reply->HoldObject(); // the one hold a message is handed over with
            reply->m_String = "Hello, " + request->GetString() + "!";
            return reply; // queued back to the sender
        }
        return CComponent::MessageReceiver(message);
    }
};
// Sends the question; takes the reply on the user-interface thread.
class Client : public CComponent {
public:
    void Ask(CComponent* greeter, const char* name)
    {
        auto* request = new StringMsg;
        request->HoldObject();
        request->SetString(name);
        DispatchMessage(greeter, request);
    }
    CMessage* MessageReceiver(CMessage* message) override
    {
        if (auto* reply = dynamic_cast<StringReply*>(message)) {
            std::puts(reply->m_String.c_str());
            norv::platform::PostQuitMessage(0); // ends the loop in main
            return nullptr;
        }
        return CComponent::MessageReceiver(message);
    }
};
ObjectFactoryClass<Greeter> s_Greeter("Greeter", "Component", false, ThreadAffinity::DefaultScheduler, 1, "", "");
ObjectFactoryClass<Client> s_Client("Client", "Component", false, ThreadAffinity::UIScheduler, 1, "", "");
ObjectFactoryClass<CComponent> s_AppConfig("CAppConfig", "Component", true, 2, 1, "", ""); // asked for at start-up
// [hello-components]
int main()
{
    // [hello-main]
    NorvSystem system; // this thread becomes the user-interface thread
    CComponent* greeter = CComponent::CreateComponentExternal("Greeter");
    auto* client = dynamic_cast<Client*>(CComponent::CreateComponentExternal("Client"));
    if (!greeter || !client) return 1;
    client->Ask(greeter, "world");
    const int code = norv::platform::RunMessageLoop();
    client->ReleaseObject();
    greeter->ReleaseObject();
    system.StopAllThreads();
    return code;
    // [hello-main]
}
