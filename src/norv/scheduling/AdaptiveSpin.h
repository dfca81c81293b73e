// SPDX-License-Identifier: MIT
#pragma once

#include "norv/platform/CpuRelax.h"

#include <algorithm>

namespace lorvat {

/// How long a servicing thread that has run out of work looks for more
/// before it sleeps. Waking a sleeping thread costs microseconds, sending a
/// message tens of nanoseconds: the spin grows while it pays and shrinks
/// while it does not, so an idle thread soon sleeps at once.
///
/// Threads: one per servicing thread, used by that thread alone.
class AdaptiveSpin {
public:
    /// Spins until found() says there is work (true) or the spin is over
    /// (false).
    template <class Found>
    bool SpinFor(Found&& found)
    {
        for (int i = 0; i < m_Limit; ++i) {
            if (found()) {
                m_Limit = std::min(m_Limit * 2, kMaxSpins);
                return true;
            }
            norv::platform::CpuRelax();
        }
        m_Limit = std::max(m_Limit / 2, kMinSpins);
        return false;
    }

private:
    static constexpr int kMinSpins = 64;
    static constexpr int kMaxSpins = 16384;
    int m_Limit = kMinSpins;
};

} // namespace lorvat
