// SPDX-License-Identifier: MIT
// The classic actor benchmarks, run on Norv and on the C++ Actor Framework in
// one process, one framework at a time, on the same cores. Prints one table
// (Norv, CAF, and how many times Norv is ahead) and writes it as CSV and as
// an SVG chart.
//
//   norv_peer_bench                 the full counts, files in the current folder
//   norv_peer_bench --quick         small counts, as a smoke test
//   norv_peer_bench --out FOLDER    where the CSV and the chart go
//   norv_peer_bench --only TEXT     only the rows whose name contains TEXT
//   norv_peer_bench --norv-only     Norv's side alone (for profiling it)
#include "PeerTable.h"
#include "Rows.h"

#include "norv/app/NorvSystem.h"
#include "norv/messaging/Component.h"
#include "norv/platform/LocalTime.h"
#include "norv/platform/MessageBox.h"
#include "norv/scheduling/PoolScheduler.h"

#include <caf/all.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace peerbench;

struct Counts {
    int created = 10000;
    int enqueued = 100000;
    int oneToOne = 1000000;
    int fanIn = 1000000;
    int roundTrips = 200000;
    int increments = 1000000;
    int ringHops = 1000000;
    int pairRoundTrips = 100000;
    int deliveries = 1000000;
    int idle = 100000;
    int repeats = 3;
};

constexpr int kFanInProducers[] = {4, 8};
constexpr int kPairs[] = {1, 4, 8, 14};
constexpr int kListeners[] = {1, 10, 100};
constexpr int kRingMembers = 100;

// One measured quantity of both frameworks: how each is measured, and how to
// turn its nanoseconds into the row's unit.
struct Measure {
    Row row;
    double operations;
    std::function<double()> norv;
    std::function<double(caf::actor_system&)> peer;
};

double Rate(double nsPerOperation)
{
    return nsPerOperation > 0 ? 1e9 / nsPerOperation : 0;
}

std::vector<Measure> Measures(const Counts& c)
{
    std::vector<Measure> m;
    auto add = [&](std::string name, Unit unit, double operations, std::function<double()> norv,
                   std::function<double(caf::actor_system&)> peer) {
        m.push_back({Row{std::move(name), unit, 0, 0}, operations, std::move(norv), std::move(peer)});
    };
    add("enqueue only (receiver not running)", Unit::NsPerOperation, c.enqueued,
        [=] { return norv_side::EnqueueOnly(c.enqueued); }, [=](auto& s) { return caf_side::EnqueueOnly(s, c.enqueued); });
    add("one producer to one component on a worker", Unit::NsPerOperation, c.oneToOne,
        [=] { return norv_side::OneToOne(c.oneToOne); }, [=](auto& s) { return caf_side::OneToOne(s, c.oneToOne); });
    for (int producers : kFanInProducers) {
        const double sent = static_cast<double>(c.fanIn / producers) * producers;
        add("fan-in from " + std::to_string(producers) + " producer threads", Unit::NsPerOperation, sent,
            [=] { return norv_side::FanIn(producers, c.fanIn); },
            [=](auto& s) { return caf_side::FanIn(s, producers, c.fanIn); });
    }
    add("ping-pong on one worker", Unit::NsPerRoundTrip, c.roundTrips,
        [=] { return norv_side::PingPong(false, c.roundTrips); },
        [=](auto& s) { return caf_side::PingPong(s, c.roundTrips); });
    add("counting: increments, then one query", Unit::NsPerOperation, c.increments,
        [=] { return norv_side::Counting(c.increments); }, [=](auto& s) { return caf_side::Counting(s, c.increments); });
    add("thread ring of " + std::to_string(kRingMembers) + " components, per hop", Unit::NsPerOperation, c.ringHops,
        [=] { return norv_side::ThreadRing(kRingMembers, c.ringHops); },
        [=](auto& s) { return caf_side::ThreadRing(s, kRingMembers, c.ringHops); });
    add("create by registered name and release", Unit::NsPerOperation, c.created,
        [=] { return norv_side::CreateByNameAndRelease(c.created); },
        [=](auto& s) { return caf_side::CreateByNameAndRelease(s, c.created); });
    add("create a component and hold it", Unit::NsPerOperation, c.created,
        [=] { return norv_side::CreateAndHold(c.created); }, [=](auto& s) { return caf_side::CreateAndHold(s, c.created); });
    for (int listeners : kListeners) {
        const int shouts = c.deliveries / listeners;
        add("broadcast to " + std::to_string(listeners) + " listeners, per delivery", Unit::NsPerOperation,
            static_cast<double>(shouts) * listeners, [=] { return norv_side::Broadcast(listeners, shouts); },
            [=](auto& s) { return caf_side::Broadcast(s, listeners, shouts); });
    }
    return m;
}

// Pairs measured at once: the figure is messages per second over all pairs
// (two messages per round trip).
std::vector<Measure> PairMeasures(const Counts& c, lorvat::BaseScheduler* const& pool)
{
    std::vector<Measure> m;
    for (int pairs : kPairs) {
        const double messages = 2.0 * pairs * c.pairRoundTrips;
        m.push_back({Row{std::to_string(pairs) + " independent ping-pong pairs at once", Unit::MessagesPerSecond, 0, 0},
                     messages, [=, &pool] { return norv_side::ManyPairs(pairs, c.pairRoundTrips, pool); },
                     [=](auto& s) { return caf_side::ManyPairs(s, pairs, c.pairRoundTrips); }});
    }
    return m;
}

lorvat::BaseScheduler* StartPool(size_t workers)
{
    auto* pool = dynamic_cast<lorvat::PoolScheduler*>(lorvat::CreateObject("PoolScheduler"));
    if (!pool || pool->Start(workers) != workers)
        std::abort();
    return pool;
}

class PeerConfig : public caf::actor_system_config {
public:
    explicit PeerConfig(size_t workers)
    {
        caf_side::AddActorTypes(*this);
        set("scheduler.max-threads", workers);
    }
};

void RunNorv(std::vector<Measure>& measures, int repeats)
{
    for (Measure& measure : measures) {
        const double ns = BestNsPerOperation(repeats, measure.operations, measure.norv);
        measure.row.norv = measure.row.unit == Unit::MessagesPerSecond ? Rate(ns) : ns;
    }
}

void RunPeer(std::vector<Measure>& measures, int repeats, caf::actor_system& system)
{
    for (Measure& measure : measures) {
        const double ns = BestNsPerOperation(repeats, measure.operations, [&] { return measure.peer(system); });
        measure.row.peer = measure.row.unit == Unit::MessagesPerSecond ? Rate(ns) : ns;
    }
}

// How each framework's many-pairs rate grows over one pair.
std::vector<Row> SpeedUps(const std::vector<Measure>& pairs)
{
    std::vector<Row> rows;
    for (size_t i = 1; i < pairs.size(); ++i) {
        const Measure& measure = pairs[i];
        const std::string pairsText = measure.row.operation.substr(0, measure.row.operation.find(' '));
        rows.push_back({"  speed-up of " + pairsText + " pairs over 1 pair", Unit::Ratio,
                        measure.row.norv / pairs.front().row.norv, measure.row.peer / pairs.front().row.peer});
    }
    return rows;
}

// The start of the run, as file names carry it ("20261225-033534") and as
// a reader reads it ("2026-12-25 03:35:34").
struct RunStamp {
    RunStamp()
    {
        norv::platform::GetLocalTime(&now);
        compact = Text("%04u%02u%02u-%02u%02u%02u");
        readable = Text("%04u-%02u-%02u %02u:%02u:%02u");
    }
    std::string Text(const char* format) const
    {
        char text[32];
        std::snprintf(text, sizeof text, format, unsigned(now.wYear), unsigned(now.wMonth), unsigned(now.wDay),
                      unsigned(now.wHour), unsigned(now.wMinute), unsigned(now.wSecond));
        return text;
    }
    norv::platform::SYSTEMTIME now{};
    std::string compact;
    std::string readable;
};

bool WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
    return static_cast<bool>(file);
}

int Usage(const char* program)
{
    std::fprintf(stderr, "usage: %s [--quick] [--out FOLDER]\n", program);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Counts counts;
    std::string outFolder = ".";
    std::string only;
    bool norvOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            counts = Counts{200, 2000, 20000, 20000, 2000, 20000, 20000, 2000, 20000, 2000, 1};
        else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
            outFolder = argv[++i];
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else if (std::strcmp(argv[i], "--norv-only") == 0)
            norvOnly = true;
        else
            return Usage(argv[0]);
    }
    const size_t workers = std::max(1u, std::thread::hardware_concurrency());

    // The framework's own reports are not the point here; keep the table clean.
    norv::platform::SetMessageBoxHandler([](const char* text, const char*, unsigned) {
        std::fprintf(stderr, "norv: %s\n", text);
        return norv::platform::IDOK;
    });

    Row memory{"memory per idle component / actor, " + std::to_string(counts.idle) + " held", Unit::BytesPerObject,
               0, 0};
    Row pingPongTwo{"ping-pong on a pool of two workers", Unit::NsPerRoundTrip, 0, 0};
    std::vector<Measure> measures = Measures(counts);
    lorvat::BaseScheduler* pool = nullptr;
    double idleCpu = -1;
    std::vector<Measure> pairs = PairMeasures(counts, pool);
    auto selected = [&](const Row& row) { return row.operation.find(only) != std::string::npos; };
    std::erase_if(measures, [&](const Measure& measure) { return !selected(measure.row); });
    std::erase_if(pairs, [&](const Measure& measure) { return !selected(measure.row); });
    const bool withMemory = selected(memory);
    const bool withPingPongTwo = selected(pingPongTwo);

    // One framework at a time: the peer's workers poll for a while when idle,
    // and would share the machine with Norv's rows if both ran at once. The
    // memory rows go first, before either heap has grown and been reused.
    {
        auto* system = new NorvSystem("");
        if (withMemory)
            memory.norv = norv_side::BytesPerIdleComponent(counts.idle);
        RunNorv(measures, counts.repeats);
        pool = StartPool(workers);
        RunNorv(pairs, counts.repeats);
        if (withMemory)
            idleCpu = norv_side::IdleCpuPercent(10000, pool);
        pool->StopScheduler();
        if (withPingPongTwo) {
            pool = StartPool(2);
            pingPongTwo.norv = BestNsPerOperation(counts.repeats, counts.roundTrips,
                                                  [&] { return norv_side::PingPong(false, counts.roundTrips, pool); });
            pool->StopScheduler();
        }
        pool = nullptr;
        system->StopAllThreads();
        delete system;
    }
    if (!norvOnly) {
        PeerConfig config(workers);
        caf::actor_system peer{config};
        if (withMemory)
            memory.peer = caf_side::BytesPerIdleActor(peer, counts.idle);
        RunPeer(measures, counts.repeats, peer);
        RunPeer(pairs, counts.repeats, peer);
    }
    if (!norvOnly) {
        PeerConfig config(1);
        caf::actor_system peer{config};
        // Row "ping-pong on one worker" is the peer on a one-worker scheduler.
        for (Measure& measure : measures)
            if (measure.row.operation == "ping-pong on one worker")
                measure.row.peer = BestNsPerOperation(counts.repeats, measure.operations,
                                                      [&] { return measure.peer(peer); });
    }
    if (withPingPongTwo && !norvOnly) {
        PeerConfig config(2);
        caf::actor_system peer{config};
        pingPongTwo.peer = BestNsPerOperation(counts.repeats, counts.roundTrips,
                                              [&] { return caf_side::PingPong(peer, counts.roundTrips); });
    }

    std::vector<Row> rows;
    for (const Measure& measure : measures) {
        rows.push_back(measure.row);
        if (measure.row.operation == "ping-pong on one worker" && withPingPongTwo)
            rows.push_back(pingPongTwo);
    }
    if (withPingPongTwo && rows.empty())
        rows.push_back(pingPongTwo);
    for (const Measure& measure : pairs)
        rows.push_back(measure.row);
    if (!pairs.empty())
        for (const Row& row : SpeedUps(pairs))
            rows.push_back(row);
    if (withMemory)
        rows.push_back(memory);

    const RunStamp stamp;
    const ChartHeading chart{"Norv against CAF 0.17", stamp.readable,
                             std::to_string(workers) + " hardware threads. Many pairs: Norv's pool and CAF's "
                             "scheduler, " + std::to_string(workers) + " workers each; other rows: Norv's default "
                             "scheduler (1 worker) and CAF's scheduler with " + std::to_string(workers) +
                             " workers, unless the row says otherwise"};
    const std::string heading = chart.title + ", " + chart.stamp + ", " + chart.notes;
    std::fputs(FormatTable(rows, heading).c_str(), stdout);
    if (idleCpu >= 0)
        std::printf("Norv idle: 10000 components, half on a pool of %zu workers, half on the default scheduler: "
                    "%.2f%% of one core over 1 s\n",
                    workers, idleCpu);
    const std::string base = outFolder + "/norv-peer-" + stamp.compact;
    if (!WriteFile(base + ".csv", FormatCsv(rows)) || !WriteFile(base + ".svg", FormatSvg(rows, chart))) {
        std::fprintf(stderr, "cannot write %s.csv / .svg\n", base.c_str());
        return 1;
    }
    std::printf("wrote %s.csv and %s.svg\n", base.c_str(), base.c_str());
    return 0;
}
