// SPDX-License-Identifier: MIT
#include "remote/RemoteLeftMsg.h"

namespace norv::remote {

// Gives the departure message its destructor and the fixed words for each reason; a value outside
// the enum reads as "gone".
RemoteLeftMsg::~RemoteLeftMsg() noexcept = default;

const char* RemoteLeftMsg::ReasonText(Reason reason)
{
    switch (reason) {
    case Reason::NodeGone:
        return "node gone";
    case Reason::Withdrawn:
        return "component withdrawn";
    case Reason::NodeRestarted:
        return "node restarted";
    }
    return "gone";
}

} // namespace norv::remote
