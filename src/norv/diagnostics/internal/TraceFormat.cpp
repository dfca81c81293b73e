// SPDX-License-Identifier: MIT
#include "norv/diagnostics/internal/TraceFormat.h"

#include "norv/internal/Utf8Text.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <limits>
#include <map>
#include <ostream>
#include <utility>

namespace lorvat {

namespace {

// Looks only at the first event of each thread, which relies on events being stored oldest first.
// A trace without events gives 0 instead of the sentinel, so that callers can add to the result
// without overflow.
int64_t EarliestTime(const TraceCollection& trace)
{
    int64_t earliest = std::numeric_limits<int64_t>::max();
    for (const TraceThread& thread : trace.threads)
        if (!thread.events.empty())
            earliest = std::min(earliest, thread.events.front().timeNs);
    return earliest == std::numeric_limits<int64_t>::max() ? 0 : earliest;
}

// JSON must be UTF-8: a byte of a name that is not becomes U+FFFD.
void AppendEscaped(std::string& out, std::string_view text)
{
    internal::DecodeUtf8(
        text,
        [&](char32_t code) {
            if (code == '"' || code == '\\') {
                out += '\\';
                out += static_cast<char>(code);
            } else if (code < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
                out += escape;
            } else {
                internal::AppendUtf8(out, code);
            }
        },
        [&] { internal::AppendUtf8(out, internal::kReplacementCharacter); });
}

std::string Quoted(std::string_view text)
{
    std::string out = "\"";
    AppendEscaped(out, text);
    out += '"';
    return out;
}

// Microseconds, the unit of the format, from the trace's first event.
std::string Micros(int64_t ns, int64_t origin)
{
    char text[32];
    // Three decimals keep single nanoseconds: 1234567 ns after the origin becomes 1234.567. With a
    // start time as the origin the same function gives a duration.
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ns - origin) / 1000.0);
    return text;
}

// There is no default case, so a compiler that checks enum switches can point out a kind left out
// here; the last return serves values outside the list.
const char* KindName(TraceKind kind)
{
    switch (kind) {
    case TraceKind::Dispatch: return "dispatch";
    case TraceKind::Call: return "call";
    case TraceKind::Shout: return "shout";
    case TraceKind::Enqueue: return "enqueue";
    case TraceKind::HandleStart: return "handle start";
    case TraceKind::HandleEnd: return "handle end";
    case TraceKind::Reply: return "reply";
    case TraceKind::Release: return "release";
    }
    return "event";
}

// The document goes out event by event, so that a whole run's hundred
// megabytes of text are never held at once on their way to a file.
class JsonEvents {
public:
    JsonEvents(std::ostream& out, const std::string& head) : m_Out(out) { m_Out << head; }
    void Add(const std::string& event)
    {
        m_Out << (m_First ? "\n" : ",\n") << event;
        m_First = false;
    }
    void Close() { m_Out << "\n]}\n"; }

private:
    std::ostream& m_Out;
    bool m_First = true;
};

// Begins an event object and leaves it open: callers append further fields, each with its leading
// comma, and the closing brace.
std::string Common(const char* phase, int64_t ns, int64_t origin, unsigned long threadId)
{
    return std::string("{\"ph\":\"") + phase + "\",\"ts\":" + Micros(ns, origin) +
           ",\"pid\":1,\"tid\":" + std::to_string(threadId);
}

// The brace at the end closes only the args object; the event's own brace is still up to the
// caller.
std::string MessageArgs(const TraceEvent& event)
{
    return ",\"args\":{\"component\":" + Quoted(event.ComponentName()) +
           ",\"message_id\":" + std::to_string(event.messageId) + "}";
}

void AddHandlings(JsonEvents& events, const std::vector<TraceHandling>& handlings, int64_t origin)
{
    for (const TraceHandling& handling : handlings) {
        const TraceEvent& start = *handling.start;
        events.Add(Common("X", start.timeNs, origin, handling.threadId) + ",\"dur\":" +
                   Micros(handling.endNs, start.timeNs) + ",\"cat\":\"handle\",\"name\":" +
                   Quoted(start.MessageClass()) + MessageArgs(start) + "}");
    }
}

void AddInstants(JsonEvents& events, const TraceCollection& trace, int64_t origin)
{
    for (const TraceThread& thread : trace.threads) {
        for (const TraceEvent& event : thread.events) {
            if (event.kind == TraceKind::HandleStart || event.kind == TraceKind::HandleEnd)
                continue;
            // An enqueue is a slice of a nanosecond, so that its flow has a
            // slice to start from even when it was sent outside any handler.
            const std::string shape =
                event.kind == TraceKind::Enqueue
                    ? Common("X", event.timeNs, origin, thread.threadId) + ",\"dur\":0.001"
                    : Common("i", event.timeNs, origin, thread.threadId) + ",\"s\":\"t\"";
            events.Add(shape + ",\"cat\":\"message\",\"name\":" +
                       Quoted(std::string(KindName(event.kind)) + " " + std::string(event.MessageClass())) +
                       MessageArgs(event) + "}");
        }
    }
}

// The k-th enqueue of a message to a component is delivered by the k-th
// handling of that message by that component, whichever threads they ran on.
// Only deliveries seen at both ends get an arrow: one flushed unhandled, still
// queued when the trace stopped, or whose handling was overwritten has none,
// so that no arrow in a viewer dangles. The same pass counts each queue.
void AddFlowsAndQueueLengths(JsonEvents& events, const TraceCollection& trace, int64_t origin)
{
    struct Point {
        const TraceEvent* event;
        unsigned long threadId;
    };
    std::vector<Point> points;
    for (const TraceThread& thread : trace.threads)
        for (const TraceEvent& event : thread.events)
            if (event.kind == TraceKind::Enqueue || event.kind == TraceKind::HandleStart)
                points.push_back({&event, thread.threadId});
    std::stable_sort(points.begin(), points.end(),
                     [](const Point& a, const Point& b) { return a.event->timeNs < b.event->timeNs; });
    std::map<std::pair<const void*, int32_t>, std::deque<const Point*>> pending;
    std::map<const void*, uint64_t> queued;
    auto addQueueLength = [&](const Point& point) {
        events.Add(Common("C", point.event->timeNs, origin, point.threadId) + ",\"name\":" +
                   Quoted("queue " + std::string(point.event->ComponentName())) + ",\"args\":{\"queued\":" +
                   std::to_string(queued[point.event->component]) + "}}");
    };
    uint64_t lastId = 0;
    for (const Point& point : points) {
        const auto key = std::make_pair(point.event->component, point.event->messageId);
        if (point.event->kind == TraceKind::Enqueue) {
            pending[key].push_back(&point);
            ++queued[point.event->component];
            addQueueLength(point);
            continue;
        }
        auto waiting = pending.find(key);
        if (waiting == pending.end() || waiting->second.empty())
            continue;
        const Point& enqueue = *waiting->second.front();
        waiting->second.pop_front();
        --queued[point.event->component];
        addQueueLength(point);
        const std::string id = std::to_string(++lastId);
        events.Add(Common("s", enqueue.event->timeNs, origin, enqueue.threadId) + ",\"id\":" + id +
                   ",\"cat\":\"delivery\",\"name\":\"delivery\"}");
        events.Add(Common("f", point.event->timeNs, origin, point.threadId) + ",\"bp\":\"e\",\"id\":" + id +
                   ",\"cat\":\"delivery\",\"name\":\"delivery\"}");
    }
}

void AddThreadNames(JsonEvents& events, const TraceCollection& trace)
{
    events.Add("{\"ph\":\"M\",\"pid\":1,\"name\":\"process_name\",\"args\":{\"name\":\"norv\"}}");
    for (const TraceThread& thread : trace.threads)
        events.Add("{\"ph\":\"M\",\"pid\":1,\"tid\":" + std::to_string(thread.threadId) +
                   ",\"name\":\"thread_name\",\"args\":{\"name\":" + Quoted(thread.Label()) + "}}");
}

} // namespace

// A call made from a handler nests inside it, one level deeper.
std::vector<TraceHandling> PairHandlings(const TraceCollection& trace)
{
    std::vector<TraceHandling> handlings;
    for (size_t lane = 0; lane < trace.threads.size(); ++lane) {
        const TraceThread& thread = trace.threads[lane];
        std::vector<const TraceEvent*> open;
        for (const TraceEvent& event : thread.events) {
            if (event.kind == TraceKind::HandleStart) {
                open.push_back(&event);
            } else if (event.kind == TraceKind::HandleEnd && !open.empty()) {
                const TraceEvent* parent = open.size() > 1 ? open[open.size() - 2] : nullptr;
                handlings.push_back({lane, thread.threadId, open.back(), event.timeNs, open.size() - 1, parent});
                open.pop_back();
            }
        }
    }
    return handlings;
}

void FormatTraceJson(const TraceCollection& trace, std::ostream& out)
{
    const int64_t origin = EarliestTime(trace);
    JsonEvents events(out, "{\"displayTimeUnit\":\"ns\",\"otherData\":{\"dropped_events\":" +
                      std::to_string(trace.dropped) + "},\"traceEvents\":[");
    AddThreadNames(events, trace);
    AddHandlings(events, PairHandlings(trace), origin);
    AddInstants(events, trace, origin);
    AddFlowsAndQueueLengths(events, trace, origin);
    events.Close();
}

} // namespace lorvat
