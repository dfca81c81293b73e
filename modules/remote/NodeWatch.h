// SPDX-License-Identifier: MIT
#pragma once

#include "remote/RemoteExport.h"

#include <chrono>
#include <string>
#include <vector>

namespace norv::remote {

// Which node this one keeps an eye on, and when a node it has not heard
// from counts as gone. The nodes form a ring in the order of their names:
// each watches the next one that lives, whose small heartbeat only it
// hears, and tells the others when that one falls silent. So liveness costs
// one message per node and period however many nodes there are, where every
// node hearing every other would cost the square of their number.
//
// After a hello of this node (at its start, after its connection came back)
// every other node answers it; a node known here that has not answered
// within the grace is gone as well (the roll call), since its watcher's word
// may have been lost meanwhile.
//
// A plain value: the bridge keeps it under its lock.
class NORV_REMOTE_EXPORT NodeWatch {
public:
    using Clock = std::chrono::steady_clock;

    NodeWatch() = default;
    NodeWatch(std::string self, Clock::duration period, int missedPeriodsForGone);

    // The node this one is to watch among the living ones (their names, this
    // one's own among them or not): the first after its own name, else the
    // first of all; empty when there is no other.
    std::string NextOf(const std::vector<std::string>& living) const;
    // Starts watching node from now; false when it was watched already.
    bool Watch(const std::string& node, Clock::time_point now);
    const std::string& Watched() const { return m_Watched; }
    // This node said hello now: who does not answer in time is gone.
    void RollCall(Clock::time_point now);
    // Whether node, last heard at lastHeard, is to be taken as gone now.
    bool IsSilent(const std::string& node, Clock::time_point lastHeard, Clock::time_point now) const;

private:
    std::string m_Self;
    Clock::duration m_Grace{};
    std::string m_Watched;
    Clock::time_point m_WatchedSince{};
    Clock::time_point m_RollCall{};
    bool m_RollCalled = false;
};

} // namespace norv::remote
