// SPDX-License-Identifier: MIT
#include "norv/app/Schema.h"

#include "norv/messaging/StandardMessages.h"

namespace lorvat {

// Sorts incoming messages by their dynamic type: a module message rebinds the schema, a test
// message is swallowed, and the rest falls through to CComponent. The hooks are empty defaults for
// derived classes, and the filter manager is a single pointer shared by the process.
std::atomic<CFilterManager*> CSchema::s_FilterManager{nullptr};

CSchema::CSchema(const std::string&) : CComponent("Unspecified")
{
}

CSchema::~CSchema() noexcept = default;

void CSchema::SetFilterManager(CFilterManager* manager)
{
    s_FilterManager.store(manager, std::memory_order_release);
}

CMessage* CSchema::MessageReceiver(CMessage* message)
{
    if (auto* setModule = dynamic_cast<SetModuleMessage*>(message))
        return SetModuleHandler(setModule);
    if (auto* test = dynamic_cast<TestMessage*>(message))
        return TestHandler(test);
    // A null message also ends up here, since both casts yield null for it.
    return ParentMessageReceiver(message);
}

CMessage* CSchema::ParentMessageReceiver(CMessage* message)
{
    return CComponent::MessageReceiver(message);
}

void CSchema::Initialize()
{
}

CMessage* CSchema::Configure(SetContentMsg*)
{
    return nullptr;
}

CMessage* CSchema::Control(ControlMessage*)
{
    return nullptr;
}

void CSchema::Execute()
{
}

CMessage* CSchema::SetModuleHandler(SetModuleMessage* message)
{
    // Only the pointer is stored, so the component must outlive the binding or be replaced by a
    // later message.
    m_Module = message->GetComponent();
    return nullptr;
}

CMessage* CSchema::TestHandler(TestMessage*)
{
    return nullptr;
}

} // namespace lorvat
