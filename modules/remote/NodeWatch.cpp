// SPDX-License-Identifier: MIT
#include "remote/NodeWatch.h"

#include <algorithm>
#include <utility>

namespace norv::remote {

NodeWatch::NodeWatch(std::string self, Clock::duration period, int missedPeriodsForGone)
    : m_Self(std::move(self)), m_Grace(period * missedPeriodsForGone)
{
}

std::string NodeWatch::NextOf(const std::vector<std::string>& living) const
{
    std::string first, next;
    for (const std::string& name : living) {
        if (name == m_Self)
            continue;
        if (first.empty() || name < first)
            first = name;
        if (name > m_Self && (next.empty() || name < next))
            next = name;
    }
    return next.empty() ? first : next;
}

bool NodeWatch::Watch(const std::string& node, Clock::time_point now)
{
    if (node == m_Watched)
        return false;
    m_Watched = node;
    // A node just chosen has had no chance to be heard yet.
    m_WatchedSince = now;
    return true;
}

void NodeWatch::RollCall(Clock::time_point now)
{
    m_RollCall = now;
    m_RollCalled = true;
}

bool NodeWatch::IsSilent(const std::string& node, Clock::time_point lastHeard, Clock::time_point now) const
{
    if (!node.empty() && node == m_Watched && now - std::max(lastHeard, m_WatchedSince) > m_Grace)
        return true;
    return m_RollCalled && lastHeard < m_RollCall && now - m_RollCall > m_Grace;
}

} // namespace norv::remote
