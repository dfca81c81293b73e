// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace peerbench {

// Where the suite's threads run (--cores). Without a list, wherever the
// system puts them. With one, both frameworks' threads are placed by the
// same rule: the measuring thread (the one that sends, or waits) on the
// first core; each thread a framework starts, in the order it appeared, on
// the next of the other cores, round and round (the first again after the
// last; all on the one core of a one-core list), counted afresh when a
// framework starts; the extra producers of a row on the cores from the last
// one backwards, producer 0 on the first core.
//
// Threads: Place* may be called from any thread; Use and Reset from the
// controlling thread while no row runs.
class CorePlacement {
public:
    // The cores of a list such as "2,3,4,5,6" or "2-6" in that order; none
    // when the list does not parse (error says why) or names a core this
    // process may not run on.
    static std::optional<std::vector<int>> Parse(const std::string& list, std::string& error);
    // Turns placement on for these cores and places the calling thread as the
    // measuring thread.
    static void Use(std::vector<int> cores);
    // The next framework thread goes on the second core again.
    static void Reset();
    // Places every thread of this process not placed yet as a framework's.
    static void PlaceNewThreads();
    // Places the calling thread as the row's producer number producer.
    static void PlaceProducer(int producer);
};

} // namespace peerbench
