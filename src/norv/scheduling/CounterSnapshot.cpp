// SPDX-License-Identifier: MIT
#include "norv/scheduling/CounterSnapshot.h"

#include "norv/components/ObjectRegistry.h"
#include "norv/scheduling/BaseScheduler.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace lorvat {

namespace {

// Each value comes from a call of its own, with nothing here holding the component still in
// between, so the row of a busy component may mix slightly different moments.
ComponentCountersRow RowOf(CComponent& component)
{
    const ComponentCounters& counters = component.GetCounters();
    return {component.GetName(),
            component.GetType(),
            counters.Handled(),
            component.QueuedMessageCount(),
            component.QueueHighWaterMark(),
            counters.TotalHandlingNs(),
            counters.LongestHandlingNs(),
            counters.Exceptions()};
}

// GetCounters is virtual; the base version takes m_ComponentsLock for the component count and
// reads the tally after leaving it.
SchedulerCountersRow RowOf(BaseScheduler& scheduler)
{
    const BaseScheduler::Counters counters = scheduler.GetCounters();
    return {scheduler.GetName(), counters.threads, counters.components, counters.handled, counters.busyNs};
}

// The cast comes before the division so that the fraction survives: 1234 ns gives "1.2", 49 ns
// gives "0.0".
std::string Micros(uint64_t ns)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ns) / 1000.0);
    return text;
}

// Columns padded to their widest cell, numbers to the right.
std::string FormatTable(const std::vector<std::vector<std::string>>& rows)
{
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) {
            // Grows only, so a short row never drops the widths of a longer one; new columns start
            // at 0.
            widths.resize(std::max(widths.size(), row.size()));
            widths[i] = std::max(widths[i], row[i].size());
        }
    std::string text;
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            // The first pass made each width at least as large as its cell, so this unsigned
            // subtraction cannot wrap.
            const std::string pad(widths[i] - row[i].size(), ' ');
            // In a column 7 wide, "42" gets the two separating spaces and 5 of padding.
            text += i == 0 ? row[i] + pad : "  " + pad + row[i];
        }
        text += '\n';
    }
    return text;
}

} // namespace

CounterSnapshot TakeCounterSnapshot()
{
    CounterSnapshot snapshot;
    CObjectRegistry* registry = CBaseObject::GetObjectRegistry();
    if (!registry)
        return snapshot;
    // Only objects the snapshot holds may be read; one filed under several
    // names is listed once.
    std::set<CBaseObject*> seen;
    for (const CObjectRegistry::Entry& entry : registry->Snapshot()) {
        CBaseObject* object = entry.object.Get();
        if (!object || !seen.insert(object).second)
            continue;
        // A scheduler is a CComponent too, so it must be tested for first or it would be listed
        // among the components.
        if (auto* scheduler = dynamic_cast<BaseScheduler*>(object))
            snapshot.schedulers.push_back(RowOf(*scheduler));
        else if (auto* component = dynamic_cast<CComponent*>(object))
            snapshot.components.push_back(RowOf(*component));
    }
    return snapshot;
}

std::string FormatCounterSnapshot(const CounterSnapshot& snapshot)
{
    // The heading row takes part in the widths, and cells below must keep its order.
    std::vector<std::vector<std::string>> components{
        {"Component", "Type", "Handled", "Queued", "High water", "Total us", "Longest us", "Exceptions"}};
    for (const ComponentCountersRow& row : snapshot.components)
        components.push_back({row.name, row.type, std::to_string(row.handled), std::to_string(row.queued),
                              std::to_string(row.highWater), Micros(row.totalHandlingNs),
                              Micros(row.longestHandlingNs), std::to_string(row.exceptions)});
    std::vector<std::vector<std::string>> schedulers{{"Scheduler", "Threads", "Components", "Handled", "Busy us"}};
    for (const SchedulerCountersRow& row : snapshot.schedulers)
        schedulers.push_back({row.name, std::to_string(row.threads), std::to_string(row.components),
                              std::to_string(row.handled), Micros(row.busyNs)});
    return FormatTable(components) + "\n" + FormatTable(schedulers);
}

// While timing is off, HandleNextMessageOf counts messages with 0 ns, so a scheduler's handled
// count can grow without its busy time.
void SetHandlingTimed(bool timed)
{
    HandlingWatch::TurnTimingOn(timed);
}

} // namespace lorvat
