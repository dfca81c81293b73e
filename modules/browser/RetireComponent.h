// SPDX-License-Identifier: MIT
#pragma once

#include "norv/messaging/Component.h"

namespace norv::browser {

// For the destructor of a component class, before anything of the class goes:
// detaches the component from its scheduler, so that no new message is
// handled, and waits for a handler still running on another thread. The base
// destructor waits for that handler too, but only after the derived parts the
// handler may use are gone.
inline void RetireComponent(lorvat::CComponent& component)
{
    component.DetachScheduler();
    // Taking the component lock once is the wait: a null message is answered
    // by no handler.
    component.HandleMessage(nullptr);
}

} // namespace norv::browser
