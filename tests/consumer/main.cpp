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
        lorvat::HoldPtr<lorvat::EventMessage> event(new lorvat::EventMessage());
        probe.Send(lorvat::HoldPtr(event).Detach()); // a hold of the queue's own
        probe.HandleNextMessage();
        const bool handled = event->WaitFor(0);
        code = handled && lorvat::CComponent::GetClassRegistry()->FactoryExists("CMessageEngine") ? 0 : 1;
        system.StopAllThreads();
    }
    std::puts(code == 0 ? "consumer ok" : "consumer failed");
    return code;
}
