// SPDX-License-Identifier: MIT
// A plug-in built for the messaging tests. Its message classes derive from
// the framework's and keep their type information here only, so a type test
// made in the core library or in the test binary has to see across the
// module boundary. It also raises a framework error for the test binary to
// catch.
#include "norv/errors/Exceptions.h"
#include "norv/messaging/Component.h"
#include "norv/messaging/StandardMessages.h"
#include "norv/object/ObjectFactory.h"

#include <string>

namespace {

// Signalled by the core component's receiver, which knows only the base.
class ModuleEventMessage : public lorvat::EventMessage {};

// Matches any receiver that tests for text messages.
class ModuleTextMessage : public lorvat::StringMsg {
public:
    ModuleTextMessage() { SetString("written in the module"); }
};

constexpr const char* kDescription = "Unspecified description";
constexpr const char* kUsageNotes = "No usage notes provided";

lorvat::ObjectFactoryClass<ModuleEventMessage> s_EventFactory("ModuleEventMessage", "ModuleMessage", false, 2, 1,
                                                              kDescription, kUsageNotes);
lorvat::ObjectFactoryClass<ModuleTextMessage> s_TextFactory("ModuleTextMessage", "ModuleMessage", false, 2, 1,
                                                            kDescription, kUsageNotes);

} // namespace

// Raises NotAComponent on behalf of the given component.
extern "C" __attribute__((visibility("default"))) void MessagingModuleRaise(const lorvat::CComponent* where)
{
    throw lorvat::NotAComponent(std::string(where->Name()) + "is not a component", where);
}
