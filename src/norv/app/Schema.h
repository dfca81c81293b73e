// SPDX-License-Identifier: MIT
#pragma once

#include "norv/NorvExport.h"
#include "norv/messaging/Component.h"

#include <atomic>
#include <string>

namespace lorvat {

// Defined by plug-in modules or the host; the framework only names them.
class CFilterManager;
class ControlMessage;
class SetContentMsg;
class SetModuleMessage;
class TestMessage;

// A component bound to one module, which it learns from a SetModuleMessage.
// Derived schemas fill in the configure, control and execute hooks.
// The binding is written and read by the schema's handlers, under its
// component lock; SetModule and GetModule from another thread need the
// caller's own care. The filter manager pointer is atomic and process-wide.
class NORV_EXPORT CSchema : public CComponent {
public:
    // The text is not used; the object starts named "Unspecified", unbound.
    explicit CSchema(const std::string& text = "");
    ~CSchema() noexcept override;

    CComponent* GetModule() { return m_Module; }
    void SetModule(CComponent* module) { m_Module = module; }
    static void SetFilterManager(CFilterManager* manager);

    // Binds on a SetModuleMessage, consumes a TestMessage, and passes the rest
    // to the component.
    CMessage* MessageReceiver(CMessage* message) override;
    CMessage* ParentMessageReceiver(CMessage* message);

protected:
    void Initialize() override;
    virtual CMessage* Configure(SetContentMsg* message);
    virtual CMessage* Control(ControlMessage* message);
    virtual void Execute();
    CMessage* SetModuleHandler(SetModuleMessage* message);
    CMessage* TestHandler(TestMessage* message);

    static std::atomic<CFilterManager*> s_FilterManager;

private:
    CComponent* m_Module = nullptr;
};

} // namespace lorvat
