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

/// A component bound to one module, which it learns from a SetModuleMessage.
/// Derived schemas fill in the configure, control and execute hooks.
///
/// Threads: as CComponent. The binding is written and read by the schema's
/// handlers, under its component lock; SetModule and GetModule from another
/// thread need the caller's own care. The filter manager pointer is atomic and
/// process-wide.
class NORV_EXPORT CSchema : public CComponent {
public:
    /// The text is not used; the object starts named "Unspecified", unbound.
    explicit CSchema(const std::string& text = "");
    ~CSchema() noexcept override;

    /// The module component the schema is bound to (not owned), or null
    /// while unbound.
    ///@{
    CComponent* GetModule() { return m_Module; }
    void SetModule(CComponent* module) { m_Module = module; }
    ///@}
    /// Sets the filter manager that all schemas share (not owned); the
    /// framework only stores it. Thread-safe.
    static void SetFilterManager(CFilterManager* manager);

    /// Binds on a SetModuleMessage, consumes a TestMessage, and passes the rest
    /// to the component. Each answers with no reply.
    CMessage* MessageReceiver(CMessage* message) override;
    /// The component's answer to the message (CComponent::MessageReceiver).
    CMessage* ParentMessageReceiver(CMessage* message);

protected:
    void Initialize() override;
    /// Hooks for derived schemas: configure from a content message, act on a
    /// control message, run. The framework never calls them; the base ones
    /// do nothing and answer null.
    ///@{
    virtual CMessage* Configure(SetContentMsg* message);
    virtual CMessage* Control(ControlMessage* message);
    virtual void Execute();
    ///@}
    /// Binds the schema to the message's component (null unbinds it); no
    /// reply.
    CMessage* SetModuleHandler(SetModuleMessage* message);
    /// Consumes the message without effect; no reply.
    CMessage* TestHandler(TestMessage* message);

    /// The filter manager shared by all schemas, or null; not owned.
    static std::atomic<CFilterManager*> s_FilterManager;

private:
    CComponent* m_Module = nullptr;
};

} // namespace lorvat
