// SPDX-License-Identifier: MIT
#include "norv/platform/Time.h"

#include "norv/platform/LocalTime.h"

namespace norv::platform {

// Gets the current time, breaks a time down into local calendar fields, and folds days, hours,
// minutes and seconds into one count of seconds.
CTime CTime::GetCurrentTime()
{
    return CTime(CurrentTime());
}

std::tm* CTime::GetLocalTm(std::tm* out) const
{
    if (!out || !LocalTime(m_time, *out))
        return nullptr;
    return out;
}

CTimeSpan::CTimeSpan(long days, int hours, int minutes, int seconds)
{
    // Unsigned, so that absurd components wrap instead of overflowing.
    using U = unsigned long long;
    // 1 day, 2 h, 3 min, 4 s: 26 h, 1563 min, 93784 s. Negative parts subtract, as wrapping
    // cancels out.
    m_span = static_cast<long long>(((static_cast<U>(days) * 24 + static_cast<U>(static_cast<long long>(hours))) * 60 +
                                     static_cast<U>(static_cast<long long>(minutes))) * 60 +
                                    static_cast<U>(static_cast<long long>(seconds)));
}

} // namespace norv::platform
