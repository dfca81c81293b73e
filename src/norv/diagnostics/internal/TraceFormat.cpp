// SPDX-License-Identifier: MIT
#include "norv/diagnostics/internal/TraceFormat.h"

#include "norv/internal/Utf8Text.h"
#include "norv/internal/XmlText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <map>
#include <utility>

namespace lorvat {

namespace {

using internal::EscapedXml;

struct Handling {
    unsigned long threadId;
    const TraceEvent* start;
    int64_t endNs;
    size_t depth;
};

// Pairs each thread's starts and ends; a call made from a handler nests
// inside it. A handling whose start was overwritten or that had not ended
// when the trace stopped is left out.
std::vector<Handling> PairHandlings(const TraceCollection& trace)
{
    std::vector<Handling> handlings;
    for (const TraceThread& thread : trace.threads) {
        std::vector<const TraceEvent*> open;
        for (const TraceEvent& event : thread.events) {
            if (event.kind == TraceKind::HandleStart) {
                open.push_back(&event);
            } else if (event.kind == TraceKind::HandleEnd && !open.empty()) {
                handlings.push_back({thread.threadId, open.back(), event.timeNs, open.size() - 1});
                open.pop_back();
            }
        }
    }
    return handlings;
}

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
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ns - origin) / 1000.0);
    return text;
}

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

class JsonEvents {
public:
    void Add(std::string event)
    {
        m_Text += m_Text.empty() ? "\n" : ",\n";
        m_Text += event;
    }
    const std::string& Text() const { return m_Text; }

private:
    std::string m_Text;
};

std::string Common(const char* phase, int64_t ns, int64_t origin, unsigned long threadId)
{
    return std::string("{\"ph\":\"") + phase + "\",\"ts\":" + Micros(ns, origin) +
           ",\"pid\":1,\"tid\":" + std::to_string(threadId);
}

std::string MessageArgs(const TraceEvent& event)
{
    return ",\"args\":{\"component\":" + Quoted(event.ComponentName()) +
           ",\"message_id\":" + std::to_string(event.messageId) + "}";
}

void AddHandlings(JsonEvents& events, const std::vector<Handling>& handlings, int64_t origin)
{
    for (const Handling& handling : handlings) {
        const TraceEvent& start = *handling.start;
        events.Add(Common("X", start.timeNs, origin, handling.threadId) + ",\"dur\":" +
                   Micros(handling.endNs, start.timeNs) + ",\"cat\":\"handle\",\"name\":" +
                   Quoted(start.MessageClass()) + MessageArgs(start) + "}");
    }
}

void AddInstantsAndCounters(JsonEvents& events, const TraceCollection& trace, int64_t origin)
{
    for (const TraceThread& thread : trace.threads) {
        for (const TraceEvent& event : thread.events) {
            if (event.kind == TraceKind::HandleStart || event.kind == TraceKind::Enqueue)
                events.Add(Common("C", event.timeNs, origin, thread.threadId) + ",\"name\":" +
                           Quoted("queue " + std::string(event.ComponentName())) +
                           ",\"args\":{\"queued\":" + std::to_string(event.value) + "}}");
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
void AddFlows(JsonEvents& events, const TraceCollection& trace, int64_t origin)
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
    std::map<std::pair<const void*, int32_t>, std::deque<uint64_t>> pending;
    uint64_t lastId = 0;
    for (const Point& point : points) {
        const auto key = std::make_pair(point.event->component, point.event->messageId);
        if (point.event->kind == TraceKind::Enqueue) {
            pending[key].push_back(++lastId);
            events.Add(Common("s", point.event->timeNs, origin, point.threadId) + ",\"id\":" +
                       std::to_string(lastId) + ",\"cat\":\"delivery\",\"name\":\"delivery\"}");
            continue;
        }
        auto waiting = pending.find(key);
        if (waiting == pending.end() || waiting->second.empty())
            continue;
        events.Add(Common("f", point.event->timeNs, origin, point.threadId) + ",\"bp\":\"e\",\"id\":" +
                   std::to_string(waiting->second.front()) + ",\"cat\":\"delivery\",\"name\":\"delivery\"}");
        waiting->second.pop_front();
    }
}

void AddThreadNames(JsonEvents& events, const TraceCollection& trace)
{
    events.Add("{\"ph\":\"M\",\"pid\":1,\"name\":\"process_name\",\"args\":{\"name\":\"norv\"}}");
    for (const TraceThread& thread : trace.threads)
        events.Add("{\"ph\":\"M\",\"pid\":1,\"tid\":" + std::to_string(thread.threadId) +
                   ",\"name\":\"thread_name\",\"args\":{\"name\":\"thread " + std::to_string(thread.threadId) + "\"}}");
}

// The n-th component (in name order) a hue of its own, the golden angle
// from the last, at one saturation and lightness, so that neighbours differ
// and every bar stands out from the lane behind it.
std::string ColourOf(size_t index)
{
    const double hue = std::fmod(static_cast<double>(index) * 137.508, 360.0) / 60.0;
    constexpr double kChroma = 0.65, kLow = 0.175; // saturation 65 %, lightness 50 %
    const double second = kChroma * (1.0 - std::abs(std::fmod(hue, 2.0) - 1.0));
    const double sector[6][3] = {{kChroma, second, 0}, {second, kChroma, 0}, {0, kChroma, second},
                                 {0, second, kChroma}, {second, 0, kChroma}, {kChroma, 0, second}};
    const double* rgb = sector[static_cast<int>(hue) % 6];
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", static_cast<int>((rgb[0] + kLow) * 255),
                  static_cast<int>((rgb[1] + kLow) * 255), static_cast<int>((rgb[2] + kLow) * 255));
    return colour;
}

std::string Fixed(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}


} // namespace

std::string FormatTraceJson(const TraceCollection& trace)
{
    const int64_t origin = EarliestTime(trace);
    JsonEvents events;
    AddThreadNames(events, trace);
    AddHandlings(events, PairHandlings(trace), origin);
    AddInstantsAndCounters(events, trace, origin);
    AddFlows(events, trace, origin);
    return "{\"displayTimeUnit\":\"ns\",\"otherData\":{\"dropped_events\":" + std::to_string(trace.dropped) +
           "},\"traceEvents\":[" + events.Text() + "\n]}\n";
}

std::string FormatTraceSvg(const TraceCollection& trace)
{
    constexpr double kWidth = 1200, kLabel = 130, kLane = 26, kTop = 30;
    const std::vector<Handling> handlings = PairHandlings(trace);
    const int64_t origin = EarliestTime(trace);
    int64_t latest = origin + 1;
    for (const Handling& handling : handlings)
        latest = std::max(latest, handling.endNs);
    const double scale = (kWidth - kLabel - 10) / static_cast<double>(latest - origin);
    std::map<unsigned long, size_t> lanes;
    for (const TraceThread& thread : trace.threads)
        lanes.emplace(thread.threadId, 0);
    size_t nextLane = 0;
    for (auto& [threadId, lane] : lanes)
        lane = nextLane++;
    std::map<std::string, std::string> colours;
    for (const Handling& handling : handlings)
        colours.emplace(handling.start->ComponentName(), std::string());
    size_t nextColour = 0;
    for (auto& [component, colour] : colours)
        colour = ColourOf(nextColour++);
    const double legendTop = kTop + kLane * static_cast<double>(lanes.size()) + 8;
    const double height = legendTop + 18 * static_cast<double>((colours.size() + 5) / 6) + 8;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Fixed(kWidth) + "\" height=\"" +
                      Fixed(height) + "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    svg += "<text x=\"4\" y=\"16\">Message handling by thread, " + Fixed(static_cast<double>(latest - origin) / 1000.0) +
           " us; " + std::to_string(handlings.size()) + " handlings, " + std::to_string(trace.dropped) +
           " events dropped</text>\n";
    for (const auto& [threadId, lane] : lanes) {
        const double y = kTop + kLane * static_cast<double>(lane);
        svg += "<text x=\"4\" y=\"" + Fixed(y + 16) + "\">thread " + std::to_string(threadId) + "</text>\n";
        svg += "<rect x=\"" + Fixed(kLabel) + "\" y=\"" + Fixed(y + 2) + "\" width=\"" + Fixed(kWidth - kLabel - 10) +
               "\" height=\"" + Fixed(kLane - 4) + "\" fill=\"#f2f2f2\"/>\n";
    }
    for (const Handling& handling : handlings) {
        const TraceEvent& start = *handling.start;
        const double x = kLabel + static_cast<double>(start.timeNs - origin) * scale;
        const double width = std::max(0.5, static_cast<double>(handling.endNs - start.timeNs) * scale);
        const double inset = 3.0 * static_cast<double>(std::min<size_t>(handling.depth, 3));
        const double y = kTop + kLane * static_cast<double>(lanes[handling.threadId]) + 3 + inset;
        const std::string& colour = colours[std::string(start.ComponentName())];
        svg += "<rect x=\"" + Fixed(x) + "\" y=\"" + Fixed(y) + "\" width=\"" + Fixed(width) + "\" height=\"" +
               Fixed(kLane - 6 - 2 * inset) + "\" fill=\"" + colour + "\"><title>" +
               EscapedXml(start.ComponentName()) + " : " + EscapedXml(start.MessageClass()) + " (" +
               Fixed(static_cast<double>(handling.endNs - start.timeNs) / 1000.0) + " us)</title></rect>\n";
    }
    size_t entry = 0;
    for (const auto& [component, colour] : colours) {
        const double x = kLabel + static_cast<double>(entry % 6) * 175;
        const double y = legendTop + 18 * static_cast<double>(entry / 6);
        svg += "<rect x=\"" + Fixed(x) + "\" y=\"" + Fixed(y) + "\" width=\"12\" height=\"12\" fill=\"" + colour +
               "\"/><text x=\"" + Fixed(x + 16) + "\" y=\"" + Fixed(y + 10) + "\">" + EscapedXml(component) + "</text>\n";
        ++entry;
    }
    svg += "</svg>\n";
    return svg;
}

} // namespace lorvat
