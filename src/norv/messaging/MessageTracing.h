// SPDX-License-Identifier: MIT
#pragma once

#include "norv/diagnostics/MessageTrace.h"
#include "norv/messaging/Component.h"
#include "norv/messaging/Message.h"

#include <string_view>

namespace lorvat {

/// Records one event of the message trace for the message and the component
/// it concerns (null for none). While the trace is off it costs one relaxed
/// load and a branch. The message and component must be alive. Thread-safe.
inline void TraceMessage(TraceKind kind, CComponent* component, CMessage* message)
{
    if (MessageTrace::IsOn()) [[unlikely]]
        MessageTrace::Record(kind, component, component ? std::string_view(component->GetName()) : std::string_view(),
                             message->GetMsgId(), message->GetName());
}

} // namespace lorvat
