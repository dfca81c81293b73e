// SPDX-License-Identifier: MIT
// A plug-in made for the loader's tests, built once per name. It adds one
// component class, "<name>Component", and writes a line to the debug output
// when it is loaded and when it is unloaded, naming what it finds of the
// framework at that moment, so that a test reads the order of start-up and
// shutdown from one trace.
#include "norv/components/ClassRegistry.h"
#include "norv/diagnostics/Debug.h"
#include "norv/messaging/Component.h"
#include "norv/object/ObjectFactory.h"
#include "norv/scheduling/BaseScheduler.h"

#include <string>

#ifndef NORV_PROBE_NAME
#error "NORV_PROBE_NAME names the module"
#endif

namespace {

constexpr const char* kClassName = NORV_PROBE_NAME "Component";

class ModuleComponent : public lorvat::CComponent {
public:
    ModuleComponent() : CComponent(kClassName) {}
};

std::string WhatIsThere()
{
    using lorvat::CComponent;
    std::string there;
    if (lorvat::CBaseObject::GetObjectRegistry())
        there += " objects";
    if (CComponent::GetMessageEngine())
        there += " engine";
    if (CComponent::GetUIScheduler())
        there += " ui";
    if (CComponent::GetDefaultScheduler())
        there += " default";
    if (lorvat::CClassRegistry* classes = CComponent::GetClassRegistry()) {
        there += " classes";
        if (classes->FactoryExists(kClassName))
            there += " own-class";
    }
    return there;
}

// Declared before the factory: constructed before it at load, destroyed after
// it at unload, so it sees the module's class neither time.
struct Witness {
    Witness() { lorvat::CDebug::OutToDebugWindow("load " NORV_PROBE_NAME ":" + WhatIsThere()); }
    ~Witness() { lorvat::CDebug::OutToDebugWindow("unload " NORV_PROBE_NAME ":" + WhatIsThere()); }
} s_Witness;

lorvat::ObjectFactoryClass<ModuleComponent> s_Factory(kClassName, "Component", false, 2, 1,
                                                       "A component of a loader test's module", "");

} // namespace
