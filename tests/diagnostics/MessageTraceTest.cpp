// SPDX-License-Identifier: MIT
#include "FrameworkFixture.h"
#include "XmlDocument.h"

#include "norv/diagnostics/MessageTrace.h"
#include "norv/diagnostics/Watchdog.h"
#include "norv/internal/Utf8Text.h"
#include "norv/messaging/Component.h"
#include "norv/messaging/Message.h"
#include "norv/messaging/MessageEngine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lorvat::test {
namespace {

using nlohmann::json;

// Sends on the test's behalf.
class Peer : public CComponent {
public:
    explicit Peer(const char* name) : CComponent(name) {}
    using CComponent::CallMessage;
    using CComponent::DispatchMessage;
    using CComponent::RegisterComponentListener;
    // The returned message becomes the reply: it is queued at the sender after a dispatch, or
    // handed back directly after a call. Other messages go to the base class.
    CMessage* MessageReceiver(CMessage* message) override
    {
        if (message->GetName() == "Question")
            return new CMessage("Answer");
        return CComponent::MessageReceiver(message);
    }
};

// Gives the message a hold before it is passed on, so the sending tests start from an object that
// is already referenced.
CMessage* Held(const char* name)
{
    auto* message = new CMessage(name);
    message->HoldObject();
    return message;
}

class MessageTraceTest : public FrameworkFixture {
protected:
    void TearDown() override
    {
        // Tracing is shared by the whole process, so it is stopped even when a test fails early;
        // otherwise the next test would begin with it running.
        MessageTrace::Stop();
        FrameworkFixture::TearDown();
    }
};

// A dispatch answered by a reply, a call and a shout to a listener, all
// handled on this thread: the trace holds exactly these events, and a flow
// links each queued delivery to its handling.
TEST_F(MessageTraceTest, KnownExchangeGivesExactlyItsEventsAndFlows)
{
    Peer asker("Asker"), answerer("Answerer"), listener("Listener");
    listener.RegisterComponentListener(&asker);
    MessageTrace::Start();
    asker.DispatchMessage(&answerer, Held("Question"));
    answerer.HandleNextMessage();
    asker.HandleNextMessage(); // the answer
    if (CMessage* reply = asker.CallMessage(&answerer, Held("Question")))
        reply->ReleaseObject();
    asker.DispatchMessage(Held("News"));
    listener.HandleNextMessage();
    const json trace = json::parse(MessageTrace::ToJson());

    EXPECT_EQ(trace["otherData"]["dropped_events"], 0);
    std::multiset<std::string> handlings, instants;
    std::map<int, std::pair<int, int>> flows; // id: starts, finishes
    std::set<double> handlingStarts;
    for (const json& event : trace["traceEvents"]) {
        const std::string phase = event["ph"];
        if (phase == "X" && event["cat"] == "handle") {
            handlings.insert(event["args"]["component"].get<std::string>() + " " + event["name"].get<std::string>());
            handlingStarts.insert(event["ts"].get<double>());
        } else if (phase == "i" || phase == "X") {
            instants.insert(event["name"].get<std::string>() + " -> " + event["args"]["component"].get<std::string>());
        } else if (phase == "s") {
            ++flows[event["id"]].first;
        } else if (phase == "f") {
            ++flows[event["id"]].second;
            EXPECT_EQ(event["bp"], "e");
            EXPECT_TRUE(handlingStarts.contains(event["ts"].get<double>())) << event.dump();
        }
    }
    EXPECT_EQ(handlings, (std::multiset<std::string>{"Answerer Question", "Asker Answer", "Answerer Question",
                                                     "Listener News"}));
    // A queued message is its enqueue and its handling, nothing more.
    EXPECT_EQ(instants, (std::multiset<std::string>{"enqueue Question -> Answerer", "reply Answer -> Asker",
                                                   "enqueue Answer -> Asker", "call Question -> Answerer",
                                                   "shout News -> Asker", "enqueue News -> Listener"}));
    EXPECT_EQ(flows, (std::map<int, std::pair<int, int>>{{1, {1, 1}}, {2, {1, 1}}, {3, {1, 1}}}));
}

// The queue's length is told by the events themselves (no event reads the
// queue): enqueued and not yet handled, at each enqueue and handling start.
TEST_F(MessageTraceTest, QueueLengthFollowsTheEnqueuesAndHandlings)
{
    Peer target("Target");
    MessageTrace::Start();
    for (int i = 0; i < 3; ++i)
        target.EnqueueMessage(Held("Work"));
    target.HandleNextMessage();
    target.HandleNextMessage();
    target.EnqueueMessage(Held("Work"));
    target.FlushMessageQueue("");
    std::vector<int> lengths;
    const json trace = json::parse(MessageTrace::ToJson());
    for (const json& event : trace["traceEvents"])
        if (event["ph"] == "C" && event["name"] == "queue Target")
            lengths.push_back(event["args"]["queued"]);
    EXPECT_EQ(lengths, (std::vector<int>{1, 2, 3, 2, 1, 2}));
}

// Each thread remembers the numbers of the names it recorded; a trace whose
// names were filed in another order would show the last trace's names.
TEST_F(MessageTraceTest, EachTraceShowsItsOwnNamesOnEveryThread)
{
    Peer target("Target");
    const char* const names[] = {"", "Alpha", "Beta"}; // by message id
    for (const std::vector<int>& firstOrder : {std::vector<int>{1, 2}, std::vector<int>{2, 1}}) {
        MessageTrace::Start();
        std::thread([&] {
            for (int id : firstOrder)
                MessageTrace::Record(TraceKind::Call, &target, "Target", id, names[id]);
        }).join();
        for (int id : {1, 2})
            MessageTrace::Record(TraceKind::Call, &target, "Target", id, names[id]);
        int seen = 0;
        const json trace = json::parse(MessageTrace::ToJson());
        for (const json& event : trace["traceEvents"]) {
            if (event["ph"] != "i")
                continue;
            ++seen;
            EXPECT_EQ(event["name"], std::string("call ") + names[event["args"]["message_id"].get<int>()]);
        }
        EXPECT_EQ(seen, 4);
    }
}

// A thread tells most names apart by their length and first and last bytes;
// names alike in those must still come out as themselves.
TEST_F(MessageTraceTest, NamesAlikeAtTheirEndsStayApart)
{
    const std::vector<std::string> names = {"a", "ab", "ba", "abc", "acb", "abcd", "abdc",
                                            "12345678", "12345679", "0123456789abcdef",
                                            "01234567-89abcdef", "01234567+89abcdef", std::string(40, 'x'),
                                            std::string(20, 'x') + "y" + std::string(19, 'x')};
    Peer target("Target");
    MessageTrace::Start();
    for (int round = 0; round < 2; ++round)
        for (size_t id = 0; id < names.size(); ++id)
            MessageTrace::Record(TraceKind::Call, &target, "Target", static_cast<int32_t>(id), names[id]);
    const json trace = json::parse(MessageTrace::ToJson());
    int seen = 0;
    for (const json& event : trace["traceEvents"]) {
        if (event["ph"] != "i")
            continue;
        ++seen;
        const std::string& name = names[event["args"]["message_id"].get<size_t>()];
        // Names longer than an event keeps are cut, with an ellipsis.
        const std::string shown = name.size() <= 28 ? name : name.substr(0, 25) + "\xe2\x80\xa6";
        EXPECT_EQ(event["name"], "call " + shown);
    }
    EXPECT_EQ(seen, 2 * static_cast<int>(names.size()));
}

// A module built when events carried a queue length, and the framework sent
// dispatch and release events, still records through the same calls.
TEST_F(MessageTraceTest, EventsOfProgramsBuiltEarlierAreStillRecorded)
{
    Peer target("Target");
    MessageTrace::Start();
    MessageTrace::Record(TraceKind::Dispatch, &target, "Target", 1, "Old", 3);
    MessageTrace::Record(TraceKind::Release, &target, "Target", 1, "Old", 0);
    std::multiset<std::string> names;
    const json trace = json::parse(MessageTrace::ToJson());
    for (const json& event : trace["traceEvents"])
        if (event["ph"] == "i")
            names.insert(event["name"].get<std::string>());
    EXPECT_EQ(names, (std::multiset<std::string>{"dispatch Old", "release Old"}));
}

// A trace keeps a bounded number of names, whatever the events name.
TEST_F(MessageTraceTest, NamesBeyondWhatATraceKeepsShowAsSo)
{
    Peer target("Target");
    MessageTrace::Start(1 << 17);
    constexpr int kNames = 70000;
    for (int i = 0; i < kNames; ++i)
        MessageTrace::Record(TraceKind::Call, &target, "Target", i, "Name" + std::to_string(i));
    int kept = 0, beyond = 0;
    const json trace = json::parse(MessageTrace::ToJson());
    for (const json& event : trace["traceEvents"])
        if (event["ph"] == "i")
            (event["name"] == "call (more names than a trace keeps)" ? beyond : kept) += 1;
    // The empty name, the one for those beyond and the component's are kept too.
    EXPECT_EQ(kept, 65536 - 3);
    EXPECT_EQ(beyond, kNames - kept);
}

// Stop returns only once no thread is still writing an event: nothing is
// recorded after it, however many threads were recording.
TEST_F(MessageTraceTest, NoEventIsRecordedAfterStopReturns)
{
    Peer target("Target");
    for (int round = 0; round < 20; ++round) {
        MessageTrace::Start(1 << 10);
        std::atomic<bool> running{true};
        std::vector<std::thread> recorders;
        for (int t = 0; t < 4; ++t)
            recorders.emplace_back([&] {
                while (running.load(std::memory_order_relaxed))
                    if (MessageTrace::IsOn())
                        MessageTrace::Record(TraceKind::Call, &target, "Target", 1, "Busy");
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        MessageTrace::Stop();
        const uint64_t atStop = MessageTrace::OfferedEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(MessageTrace::OfferedEvents(), atStop);
        running = false;
        for (std::thread& recorder : recorders)
            recorder.join();
    }
}

TEST_F(MessageTraceTest, FullRingOverwritesItsOldestEventsAndCountsThem)
{
    Peer target("Target");
    // Room for 16 events against the 20 that are enqueued, so the four oldest are lost. All of
    // those are Early, leaving 1 Early and 5 + 10 = 15 Late.
    MessageTrace::Start(16);
    for (int i = 0; i < 10; ++i)
        target.EnqueueMessage(Held(i < 5 ? "Early" : "Late")); // one event each
    target.FlushMessageQueue("");
    for (int i = 0; i < 10; ++i)
        target.EnqueueMessage(Held("Late"));
    target.FlushMessageQueue("");
    EXPECT_EQ(MessageTrace::DroppedEvents(), 4u);
    const json trace = json::parse(MessageTrace::ToJson());
    EXPECT_EQ(trace["otherData"]["dropped_events"], 4);
    int early = 0, late = 0;
    for (const json& event : trace["traceEvents"])
        if (event.value("cat", "") == "message")
            (event["name"] == "enqueue Early" ? early : late) += 1;
    EXPECT_EQ(early, 1);
    EXPECT_EQ(late, 15);
}

// A ring grows block by block up to its size, then wraps: what it keeps is
// exactly the latest events, in order, across the blocks.
TEST_F(MessageTraceTest, RingOfSeveralBlocksKeepsExactlyTheLatestEventsInOrder)
{
    constexpr int kEvents = 20000;
    constexpr size_t kRing = 10000; // three blocks of 4096, so 12288 kept
    Peer target("Target");
    MessageTrace::Start(kRing);
    for (int id = 0; id < kEvents; ++id)
        MessageTrace::Record(TraceKind::Call, &target, "Target", id, "Many");
    EXPECT_EQ(MessageTrace::OfferedEvents(), static_cast<uint64_t>(kEvents));
    const json trace = json::parse(MessageTrace::ToJson());
    std::vector<int> ids;
    for (const json& event : trace["traceEvents"])
        if (event["ph"] == "i")
            ids.push_back(event["args"]["message_id"]);
    ASSERT_EQ(ids.size(), 12288u);
    EXPECT_EQ(trace["otherData"]["dropped_events"], kEvents - 12288);
    for (size_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ(ids[i], kEvents - 12288 + static_cast<int>(i));
}

// The ring size: the setter first, then NORV_TRACE_EVENTS, then the default.
TEST_F(MessageTraceTest, RingSizeComesFromTheSetterThenTheEnvironmentThenTheDefault)
{
    struct Case {
        size_t set;
        const char* environment; // null: unset
        size_t expected;
        const char* debug;
    };
    const Case cases[] = {
        {0, nullptr, MessageTrace::kDefaultEventsPerThread, ""},
        {0, "5000", 5000, ""},
        {300, "5000", 300, ""},
        {0, "", MessageTrace::kDefaultEventsPerThread, ""},
        {0, "many", MessageTrace::kDefaultEventsPerThread,
         "NORV_TRACE_EVENTS is not a positive number of events : many"},
        {0, "0", MessageTrace::kDefaultEventsPerThread, "NORV_TRACE_EVENTS is not a positive number of events : 0"},
        {0, "-3", MessageTrace::kDefaultEventsPerThread, "NORV_TRACE_EVENTS is not a positive number of events : -3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment ? c.environment : "(unset)");
        if (c.environment)
            setenv("NORV_TRACE_EVENTS", c.environment, 1);
        else
            unsetenv("NORV_TRACE_EVENTS");
        MessageTrace::SetEventsPerThread(c.set);
        const size_t before = m_Output.Debug().size();
        EXPECT_EQ(MessageTrace::EventsPerThread(), c.expected);
        const std::string said = m_Output.Debug().substr(before);
        EXPECT_EQ(said.substr(0, said.find('\n')), c.debug);
    }
    // Start takes it: 300 events a thread, so 200 of 500 dropped.
    MessageTrace::SetEventsPerThread(300);
    MessageTrace::Start();
    Peer target("Target");
    for (int id = 0; id < 500; ++id)
        MessageTrace::Record(TraceKind::Call, &target, "Target", id, "Many");
    EXPECT_EQ(MessageTrace::DroppedEvents(), 200u);
    MessageTrace::SetEventsPerThread(0);
    unsetenv("NORV_TRACE_EVENTS");
}

// Threads made and ended by the thousand must not each keep a ring.
TEST_F(MessageTraceTest, ThreadsBeyondTheRingLimitRecordNothingAndCountAsDropped)
{
    constexpr int kThreads = 140;
    Peer target("Target");
    MessageTrace::Start(16);
    for (int i = 0; i < kThreads; ++i)
        std::thread([&] { MessageTrace::Record(TraceKind::Call, &target, "Target", i, "Many"); }).join();
    const json trace = json::parse(MessageTrace::ToJson());
    int recorded = 0;
    for (const json& event : trace["traceEvents"])
        recorded += event["ph"] == "i";
    EXPECT_EQ(recorded, 128);
    EXPECT_EQ(trace["otherData"]["dropped_events"], kThreads - 128);
}

TEST_F(MessageTraceTest, NothingIsRecordedWhileOff)
{
    Peer target("Target");
    // Starting first makes this a test of Stop, and not merely of a trace that was never switched
    // on.
    MessageTrace::Start();
    MessageTrace::Stop();
    target.EnqueueMessage(Held("Unseen"));
    target.HandleNextMessage();
    EXPECT_EQ(MessageTrace::ToJson().find("Unseen"), std::string::npos);
}

// Viewers draw an arrow that has no end as dangling: a delivery flushed
// unhandled, or still queued when the trace stopped, used to start one.
TEST_F(MessageTraceTest, OnlyDeliveriesSeenAtBothEndsGetAnArrow)
{
    Peer target("Target");
    MessageTrace::Start();
    target.EnqueueMessage(Held("Handled"));
    target.EnqueueMessage(Held("Flushed"));
    target.HandleNextMessage();
    target.FlushMessageQueue("");
    target.EnqueueMessage(Held("StillQueued"));
    const json trace = json::parse(MessageTrace::ToJson());
    target.FlushMessageQueue("");
    std::map<std::string, int> phases;
    for (const json& event : trace["traceEvents"])
        if (event.value("cat", "") == "delivery")
            ++phases[event["ph"]];
    EXPECT_EQ(phases, (std::map<std::string, int>{{"f", 1}, {"s", 1}}));
}

TEST_F(MessageTraceTest, ThreadsAreNamedAsTheyNamedThemselves)
{
    Peer target("Target");
    MessageTrace::Start();
    std::thread([&] {
        MessageTrace::NameThisThread("before its first event");
        MessageTrace::Record(TraceKind::Call, &target, "Target", 1, "Named");
    }).join();
    std::thread([&] {
        MessageTrace::Record(TraceKind::Call, &target, "Target", 2, "Named");
        MessageTrace::NameThisThread("after its first event");
    }).join();
    std::thread([&] { MessageTrace::Record(TraceKind::Call, &target, "Target", 3, "Unnamed"); }).join();
    std::multiset<std::string> names;
    const json trace = json::parse(MessageTrace::ToJson());
    for (const json& event : trace["traceEvents"])
        if (event["ph"] == "M" && event["name"] == "thread_name")
            names.insert(event["args"]["name"].get<std::string>().substr(0, 7));
    EXPECT_EQ(names, (std::multiset<std::string>{"before ", "after i", "thread "}));
}

// Holds each handling for a while, so that a short run has a span to draw.
class Slow : public Peer {
public:
    explicit Slow(const char* name) : Peer(name) {}
    CMessage* MessageReceiver(CMessage* message) override
    {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        return Peer::MessageReceiver(message);
    }
};

// Ten handlings on three named threads: a bar each with its figures on
// hover, a lane per thread, and a time axis with round ticks in a unit.
TEST_F(MessageTraceTest, SvgOfAShortRunHasATimeAxisAndABarPerHandling)
{
    Slow alpha("Alpha"), bravo("Bravo"), charlie("Charlie<1>");
    Slow* components[] = {&alpha, &bravo, &charlie};
    MessageTrace::Start();
    for (int worker = 0; worker < 3; ++worker)
        std::thread([&, worker] {
            MessageTrace::NameThisThread("worker " + std::to_string(worker));
            for (int i = 0; i < (worker == 0 ? 4 : 3); ++i) {
                components[worker]->EnqueueMessage(Held("Ping"));
                components[worker]->HandleNextMessage();
            }
        }).join();
    const XmlDocument svg(MessageTrace::ToSvg());
    ASSERT_TRUE(svg.Parsed()) << svg.Error();
    EXPECT_EQ(svg.Count("//s:rect[@class='handling']"), 10u);
    EXPECT_EQ(svg.Count("//s:rect[@class='density']"), 0u);
    const auto titles = svg.Texts("//s:rect[@class='handling']/s:title");
    EXPECT_EQ(std::count_if(titles.begin(), titles.end(),
                            [](const std::string& title) { return title.starts_with("Charlie<1> : Ping, "); }),
              3);
    const auto lanes = svg.Texts("//s:g[@class='lane']/s:text[@class='lane-label']/text()");
    EXPECT_EQ(lanes, (std::vector<std::string>{"worker 0", "worker 1", "worker 2"}));
    const auto ticks = svg.Texts("//s:g[@class='time-axis']/s:text[not(@class)]");
    ASSERT_GE(ticks.size(), 4u);
    EXPECT_EQ(ticks.front().substr(0, 2), "0 ");
    for (const std::string& tick : ticks)
        EXPECT_TRUE(tick.ends_with(" \xc2\xb5s") || tick.ends_with(" ms")) << tick;
    EXPECT_EQ(svg.Texts("//s:g[@class='time-axis']/s:text[@class='axis-title']").size(), 1u);
}

// A lane with more handlings than pixels becomes a density lane whose columns
// carry the figures of their span.
TEST_F(MessageTraceTest, SvgDrawsALaneOfManyHandlingsAsDensityPerPixelColumn)
{
    Peer target("Target");
    MessageTrace::Start();
    for (int i = 0; i < 3000; ++i) {
        target.EnqueueMessage(Held("Ping"));
        target.HandleNextMessage();
    }
    const XmlDocument svg(MessageTrace::ToSvg());
    ASSERT_TRUE(svg.Parsed()) << svg.Error();
    EXPECT_EQ(svg.Count("//s:rect[@class='handling']"), 0u);
    const auto columns = svg.Texts("//s:rect[@class='density']/s:title");
    ASSERT_GT(columns.size(), 100u);
    EXPECT_LE(columns.size(), 1000u);
    size_t began = 0;
    for (const std::string& column : columns) {
        EXPECT_NE(column.find("mostly Target"), std::string::npos) << column;
        began += std::stoul(column.substr(column.find(": ") + 2));
    }
    EXPECT_EQ(began, 3000u);
}

// Names are 8-bit strings; the files must parse whatever they hold. Names
// used to be cut at 28 bytes inside a UTF-8 sequence, and control characters
// went into the SVG as they were.
TEST_F(MessageTraceTest, JsonAndSvgParseForAnyName)
{
    const std::string names[] = {
        std::string(27, 'a') + "\xc3\xa4 two-byte letter across the cut",
        std::string(26, 'b') + "\xe6\x97\xa5\xe6\x9c\xac three-byte letters across the cut",
        std::string(25, 'c') + "\xf0\x9f\x98\x80 four-byte letter across the cut",
        "tab\there, bell\x07, escape\x1b, delete\x7f",
        std::string("nul\0inside", 10),
        "Latin-1 caf\xe9, a stray \x80, cut short \xe6\x97",
        "markup <&\"'> and a backslash \\",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(testing::PrintToString(name));
        MessageTrace::Start();
        Peer target(name.c_str());
        target.SetName(name);
        target.EnqueueMessage(Held(name.c_str()));
        target.HandleNextMessage();
        const std::string jsonText = MessageTrace::ToJson();
        const std::string svgText = MessageTrace::ToSvg();
        json trace;
        EXPECT_NO_THROW(trace = json::parse(jsonText));
        size_t handlings = 0;
        for (const json& event : trace["traceEvents"])
            handlings += event["ph"] == "X" && event["cat"] == "handle";
        EXPECT_EQ(handlings, 1u);
        const XmlDocument svg(svgText);
        EXPECT_TRUE(svg.Parsed()) << svg.Error();
        EXPECT_EQ(svg.Count("//s:rect[s:title]"), 1u);
    }
}

// Holds its handler until the test lets it go.
class Stuck : public CComponent {
public:
    Stuck() : CComponent("Stuck") {}
    // Signals that the handler has begun, then blocks. Latches cannot be reset, so an instance can
    // hold back one message only.
    CMessage* MessageReceiver(CMessage* message) override
    {
        m_Entered.count_down();
        m_Release.wait();
        return CComponent::MessageReceiver(message);
    }
    std::latch m_Entered{1};
    std::latch m_Release{1};
};

// Each search resumes one character after the last match, so overlapping matches count too: "aa"
// occurs twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(MessageTraceTest, WatchdogReportsAHandlerHeldOnALatchOnceWhileItRunsAndOnceWhenItEnds)
{
    using namespace std::chrono_literals;
    SlowHandlerWatchdog::SetThresholdMs(20);
    Stuck stuck;
    std::thread handler([&] {
        stuck.EnqueueMessage(Held("Hold"));
        stuck.HandleNextMessage();
    });
    // Waiting here ensures the handler is really running before the search for its report begins.
    stuck.m_Entered.wait();
    // The text stops before the thread number, which differs between runs.
    const std::string running = "Message handler still running : Stuck handling Hold on thread ";
    // If no report arrives, the loop gives up after 20 seconds and the test fails at its count
    // instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (Occurrences(m_Output.Debug(), running) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    // Several more of the watchdog's periods: a repeated report would show.
    std::this_thread::sleep_for(100ms);
    // The handler must be let go before the join, or both threads would wait forever. Nothing
    // above uses ASSERT, because leaving early would destroy a thread that is still joinable and
    // end the process.
    stuck.m_Release.count_down();
    handler.join();
    SlowHandlerWatchdog::SetThresholdMs(0);
    const std::string output = m_Output.Debug();
    EXPECT_EQ(Occurrences(output, running), 1u) << output;
    EXPECT_EQ(Occurrences(output, "Slow message handler : Stuck handled Hold on thread "), 1u) << output;
}

// Its names used to be cut at 47 bytes wherever that fell, inside a letter.
TEST_F(MessageTraceTest, WatchdogReportsALongNameCutBetweenLetters)
{
    SlowHandlerWatchdog::SetThresholdMs(1);
    const std::string name = std::string(46, 'w') + "\xc3\xa4\xc3\xa4 past the cut";
    Stuck stuck;
    stuck.SetName(name);
    std::thread handler([&] {
        stuck.EnqueueMessage(Held("Hold"));
        stuck.HandleNextMessage();
    });
    stuck.m_Entered.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stuck.m_Release.count_down();
    handler.join();
    SlowHandlerWatchdog::SetThresholdMs(0);
    const std::string output = m_Output.Debug();
    ASSERT_NE(output.find("Slow message handler : " + std::string(46, 'w')), std::string::npos) << output;
    size_t invalid = 0;
    internal::DecodeUtf8(output, [](char32_t) {}, [&] { ++invalid; });
    EXPECT_EQ(invalid, 0u) << output;
}

TEST_F(MessageTraceTest, WatchdogStaysSilentForQuickHandlers)
{
    // Ten seconds lie far above what this handler needs, so any output would be a false report.
    SlowHandlerWatchdog::SetThresholdMs(10000);
    Peer target("Quick");
    target.EnqueueMessage(Held("Fast"));
    target.HandleNextMessage();
    SlowHandlerWatchdog::SetThresholdMs(0);
    EXPECT_EQ(m_Output.Debug(), "");
}

} // namespace
} // namespace lorvat::test
