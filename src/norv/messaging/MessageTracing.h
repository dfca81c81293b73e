// SPDX-License-Identifier: MIT
#pragma once

#include "norv/diagnostics/MessageTrace.h"
#include "norv/messaging/Component.h"
#include "norv/messaging/Message.h"

#include <string_view>

namespace lorvat {

// An event site of the message trace: while the trace is off, one relaxed
// load and a branch. The message and component must be alive.
inline void TraceMessage(TraceKind kind, CComponent* component, CMessage* message, uint32_t value = 0)
{
    if (MessageTrace::IsOn()) [[unlikely]]
        MessageTrace::Record(kind, component, component ? std::string_view(component->GetName()) : std::string_view(),
                             message->GetMsgId(), message->GetName(), value);
}

} // namespace lorvat
