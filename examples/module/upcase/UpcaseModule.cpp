// A plug-in module: a message class and a component of its own, made
// creatable by name by static factories. Loading the module constructs the
// factories, which register with the class registry; unloading destroys them,
// which takes the classes out again.
#include "norv/Norv.h"

#include <cctype>
#include <cstdio>

namespace {

using namespace lorvat;

// [module-message]
// The module's own message. A host reaches it by class name and through the
// core's StringMsg, whose code lives in the library they share.
class UpcaseMsg : public StringMsg {
};
// [module-message]

// [module-component]
// Answers an UpcaseMsg with the same text in capitals.
class Upcaser : public CComponent {
public:
    CMessage* MessageReceiver(CMessage* message) override
    {
        if (auto* request = dynamic_cast<UpcaseMsg*>(message))
            return UpcaseHandler(request);
        return CComponent::MessageReceiver(message);
    }

private:
    CMessage* UpcaseHandler(UpcaseMsg* request)
    {
        auto reply = MakeMessage<StringMsg>();
        for (char c : request->GetString())
            reply->GetString() += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return reply.Detach(); // the reply's one hold goes with it
    }
};
// [module-component]

// Says when the module is mapped and unmapped; static objects of a module
// live exactly that long.
struct ModuleLifetime {
    ModuleLifetime() { std::puts("upcase module: loaded"); }
    ~ModuleLifetime() { std::puts("upcase module: unloaded"); }
};
const ModuleLifetime s_Lifetime;

// [module-factories]
ObjectFactoryClass<UpcaseMsg> s_UpcaseMsg({.className = "UpcaseMsg",
                                           .description = "A text to put in capitals",
                                           .usageNotes = "Set its text, send it to an Upcaser"});
ObjectFactoryClass<Upcaser> s_Upcaser({.className = "Upcaser",
                                       .threadAffinity = ThreadAffinity::DefaultScheduler,
                                       .description = "Puts texts in capitals",
                                       .usageNotes = "Answers an UpcaseMsg with a StringMsg"});
// [module-factories]

} // namespace
