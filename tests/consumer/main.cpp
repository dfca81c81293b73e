// A program outside the tree, built against the installed package: it starts
// the framework with no plug-ins, sends itself a message through the engine
// and shuts down.
#include <norv/Norv.h>

#include <cstdio>

namespace {

class Probe : public lorvat::CComponent {
public:
    Probe() : CComponent("Probe") {}
    void Send(lorvat::CMessage* message) { DispatchMessage(this, message); }
};

} // namespace

int main()
{
    norv::platform::SetMessageBoxHandler([](const char* text, const char*, unsigned) {
        std::fprintf(stderr, "%s\n", text);
        return norv::platform::IDOK;
    });
    int code = 1;
    {
        NorvSystem system("/nonexistent-plugin-folder");
        Probe probe;
        auto* event = new lorvat::EventMessage();
        event->HoldObject();
        event->HoldObject();
        probe.Send(event);
        probe.HandleNextMessage();
        event->Wait();
        event->ReleaseObject();
        code = lorvat::CComponent::GetClassRegistry()->FactoryExists("CMessageEngine") ? 0 : 1;
        system.StopAllThreads();
    }
    std::puts(code == 0 ? "consumer ok" : "consumer failed");
    return code;
}
