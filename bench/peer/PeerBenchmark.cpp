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
//   norv_peer_bench --runs N        N runs, Norv and CAF taking turns; each row's
//                                   median and the lowest and highest times ahead
//   norv_peer_bench --cores LIST    threads pinned to these cores ("2,3,4" or
//                                   "2-6"), placed alike for both (CorePlacement.h)
#include "CorePlacement.h"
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
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace {

using namespace peerbench;

// Measures the rows of both frameworks, one framework after the other, and turns them into a
// table, a CSV file and an SVG chart. main parses the options, pins itself if cores are given and
// calls RunOnce for each run; RunOnce builds lists of Measure, each a Row with one closure per
// framework, and RunNorv and RunPeer fill in the figures. CombineRuns then merges the runs into
// the rows that are printed and written. Counts holds the workload sizes, which the closures copy;
// --quick fills it by position, so the order of its fields matters.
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
// The single pair comes first because SpeedUps divides by the first measure of the list.
constexpr int kPairs[] = {1, 4, 8, 14};
constexpr int kListeners[] = {1, 10, 100};
constexpr int kRingMembers = 100;

// One measured quantity of both frameworks: how each is measured, and how to
// turn its nanoseconds into the row's unit.
struct Measure {
    Row row;
    // What the closures' total time is divided by, so it must match the work they really do; a
    // wrong number here gives a wrong figure without any error.
    double operations;
    std::function<double()> norv;
    std::function<double(caf::actor_system&)> peer;
};

double Rate(double nsPerOperation)
{
    // 50 ns per message become 20 million messages per second; a time of 0 gives 0 rather than a
    // division by zero.
    return nsPerOperation > 0 ? 1e9 / nsPerOperation : 0;
}

std::vector<Measure> Measures(const Counts& c)
{
    std::vector<Measure> m;
    auto add = [&](std::string name, Unit unit, double operations, std::function<double()> norv,
                   std::function<double(caf::actor_system&)> peer) {
        // Both figures start at 0; RunNorv and RunPeer fill them in, and with --norv-only the
        // peer's stays 0.
        m.push_back({Row{std::move(name), unit, 0, 0}, operations, std::move(norv), std::move(peer)});
    };
    add("enqueue only (receiver not running)", Unit::NsPerOperation, c.enqueued,
        [=] { return norv_side::EnqueueOnly(c.enqueued); }, [=](auto& s) { return caf_side::EnqueueOnly(s, c.enqueued); });
    add("one producer to one component on a worker", Unit::NsPerOperation, c.oneToOne,
        [=] { return norv_side::OneToOne(c.oneToOne); }, [=](auto& s) { return caf_side::OneToOne(s, c.oneToOne); });
    for (int producers : kFanInProducers) {
        // Worked out with the same integer division as in FanIn, so that a remainder that is never
        // sent is not counted.
        const double sent = static_cast<double>(c.fanIn / producers) * producers;
        add("fan-in from " + std::to_string(producers) + " producer threads", Unit::NsPerOperation, sent,
            [=] { return norv_side::FanIn(producers, c.fanIn); },
            [=](auto& s) { return caf_side::FanIn(s, producers, c.fanIn); });
    }
    // RunOnce finds this row by its exact name, to measure the peer again on one worker and to put
    // the two-worker row behind it.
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
        // Keeps the number of deliveries the same for each audience: 1000000 deliveries are 10000
        // shouts to 100 listeners.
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
        // For 14 pairs of 100000 round trips, 2800000 messages. Starting from 2.0 makes the
        // product a double, which does not overflow as an int could.
        const double messages = 2.0 * pairs * c.pairRoundTrips;
        // The pool is taken by reference because it is still null when the list is built; the
        // closure reads the variable only when it runs, so that variable has to outlive the list.
        m.push_back({Row{std::to_string(pairs) + " independent ping-pong pairs at once", Unit::MessagesPerSecond, 0, 0},
                     messages, [=, &pool] { return norv_side::ManyPairs(pairs, c.pairRoundTrips, pool); },
                     [=](auto& s) { return caf_side::ManyPairs(s, pairs, c.pairRoundTrips); }});
    }
    return m;
}

lorvat::BaseScheduler* StartPool(size_t workers)
{
    auto* pool = dynamic_cast<lorvat::PoolScheduler*>(lorvat::CreateObject("PoolScheduler"));
    // Fewer workers than asked for would put figures under a wrong heading, so the program stops
    // instead.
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
        // Rows can start threads of their own, so newcomers are placed before each one; without
        // --cores this does nothing.
        CorePlacement::PlaceNewThreads();
        const double ns = BestNsPerOperation(repeats, measure.operations, measure.norv);
        measure.row.norv = measure.row.unit == Unit::MessagesPerSecond ? Rate(ns) : ns;
    }
}

void RunPeer(std::vector<Measure>& measures, int repeats, caf::actor_system& system)
{
    for (Measure& measure : measures) {
        CorePlacement::PlaceNewThreads();
        const double ns = BestNsPerOperation(repeats, measure.operations, [&] { return measure.peer(system); });
        measure.row.peer = measure.row.unit == Unit::MessagesPerSecond ? Rate(ns) : ns;
    }
}

// How each framework's many-pairs rate grows over one pair.
std::vector<Row> SpeedUps(const std::vector<Measure>& pairs)
{
    std::vector<Row> rows;
    // Starts after the single pair, which is the base of the ratios. An empty or one-entry list
    // gives no rows.
    for (size_t i = 1; i < pairs.size(); ++i) {
        const Measure& measure = pairs[i];
        // The name begins with the number of pairs, so the text before the first space is it: "14
        // independent ..." gives "14".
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
    // Each format must take six unsigned values, from the year down to the second, in that order.
    // The longer stamp has 19 characters and fits.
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
    // If the file could not be opened this write does nothing and the stream stays failed, so the
    // one test below covers both steps.
    file << text;
    return static_cast<bool>(file);
}

int Usage(const char* program, const std::string& error = "")
{
    if (!error.empty())
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    std::fprintf(stderr, "usage: %s [--quick] [--out FOLDER] [--only TEXT] [--norv-only] [--runs N] [--cores LIST]\n",
                 program);
    return 2;
}

struct Options {
    Counts counts;
    std::string outFolder = ".";
    std::string only;
    bool norvOnly = false;
    int runs = 1;
    std::vector<int> cores;
};

// What one run of every selected row gives.
struct Run {
    std::vector<Row> rows;
    double idleCpu = -1;
};

// Each framework started afresh, its threads placed from the second core again.
template <class Framework, class... Args>
std::unique_ptr<Framework> Started(Args&&... args)
{
    CorePlacement::Reset();
    auto framework = std::make_unique<Framework>(std::forward<Args>(args)...);
    // Threads started by the constructor can be found only once they exist, so placing them has to
    // follow it.
    CorePlacement::PlaceNewThreads();
    return framework;
}

Run RunOnce(const Options& options, size_t workers)
{
    const Counts& counts = options.counts;
    Run run;
    Row memory{"memory per idle component / actor, " + std::to_string(counts.idle) + " held", Unit::BytesPerObject,
               0, 0};
    Row pingPongTwo{"ping-pong on a pool of two workers", Unit::NsPerRoundTrip, 0, 0};
    std::vector<Measure> measures = Measures(counts);
    // Null for now, but the closures made on the next line refer to this very variable and see the
    // pool set later.
    lorvat::BaseScheduler* pool = nullptr;
    std::vector<Measure> pairs = PairMeasures(counts, pool);
    auto selected = [&](const Row& row) { return row.operation.find(options.only) != std::string::npos; };
    std::erase_if(measures, [&](const Measure& measure) { return !selected(measure.row); });
    std::erase_if(pairs, [&](const Measure& measure) { return !selected(measure.row); });
    const bool withMemory = selected(memory);
    const bool withPingPongTwo = selected(pingPongTwo);

    // One framework at a time: the peer's workers poll for a while when idle,
    // and would share the machine with Norv's rows if both ran at once. The
    // memory rows go first, before either heap has grown and been reused.
    {
        auto system = Started<NorvSystem>("");
        if (withMemory)
            memory.norv = norv_side::BytesPerIdleComponent(counts.idle);
        RunNorv(measures, counts.repeats);
        CorePlacement::Reset();
        // RunNorv places the new workers before its first row; the Reset above makes them begin at
        // the second core.
        pool = StartPool(workers);
        RunNorv(pairs, counts.repeats);
        if (withMemory)
            run.idleCpu = norv_side::IdleCpuPercent(10000, pool);
        pool->StopScheduler();
        if (withPingPongTwo) {
            CorePlacement::Reset();
            pool = StartPool(2);
            // Needed here because this row does not go through RunNorv, which would place the
            // threads.
            CorePlacement::PlaceNewThreads();
            pingPongTwo.norv = BestNsPerOperation(counts.repeats, counts.roundTrips,
                                                  [&] { return norv_side::PingPong(false, counts.roundTrips, pool); });
            pool->StopScheduler();
        }
        pool = nullptr;
        system->StopAllThreads();
    }
    if (!options.norvOnly) {
        // Declared before the system so that it is destroyed after it; the actor_system goes on
        // using its configuration.
        PeerConfig config(workers);
        auto peer = Started<caf::actor_system>(config);
        if (withMemory)
            memory.peer = caf_side::BytesPerIdleActor(*peer, counts.idle);
        RunPeer(measures, counts.repeats, *peer);
        RunPeer(pairs, counts.repeats, *peer);
    }
    if (!options.norvOnly) {
        // RunPeer has already given this row a figure with the full number of workers. It is
        // measured again with one, to match Norv's single default worker, and the new figure takes
        // its place.
        PeerConfig config(1);
        auto peer = Started<caf::actor_system>(config);
        // Row "ping-pong on one worker" is the peer on a one-worker scheduler.
        for (Measure& measure : measures)
            if (measure.row.operation == "ping-pong on one worker")
                measure.row.peer = BestNsPerOperation(counts.repeats, measure.operations,
                                                      [&] { return measure.peer(*peer); });
    }
    if (withPingPongTwo && !options.norvOnly) {
        PeerConfig config(2);
        auto peer = Started<caf::actor_system>(config);
        pingPongTwo.peer = BestNsPerOperation(counts.repeats, counts.roundTrips,
                                              [&] { return caf_side::PingPong(*peer, counts.roundTrips); });
    }

    // Only now are both sides filled in, so the rows can be copied out; the two-worker row is put
    // behind its one-worker counterpart.
    for (const Measure& measure : measures) {
        run.rows.push_back(measure.row);
        if (measure.row.operation == "ping-pong on one worker" && withPingPongTwo)
            run.rows.push_back(pingPongTwo);
    }
    if (withPingPongTwo && run.rows.empty())
        run.rows.push_back(pingPongTwo);
    for (const Measure& measure : pairs)
        run.rows.push_back(measure.row);
    // The ratios need the finished rates of both frameworks and stand after the pair rows they
    // come from.
    if (!pairs.empty())
        for (const Row& row : SpeedUps(pairs))
            run.rows.push_back(row);
    if (withMemory)
        run.rows.push_back(memory);
    return run;
}

// The options, or the exit code of a usage error.
std::variant<Options, int> ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        // An option that lacks its value matches none of the cases below and is reported as an
        // unknown argument.
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--quick") == 0)
            options.counts = Counts{200, 2000, 20000, 20000, 2000, 20000, 20000, 2000, 20000, 2000, 1};
        else if (std::strcmp(argv[i], "--out") == 0 && hasValue)
            options.outFolder = argv[++i];
        else if (std::strcmp(argv[i], "--only") == 0 && hasValue)
            options.only = argv[++i];
        else if (std::strcmp(argv[i], "--norv-only") == 0)
            options.norvOnly = true;
        else if (std::strcmp(argv[i], "--runs") == 0 && hasValue) {
            char* end = nullptr;
            const long runs = std::strtol(argv[++i], &end, 10);
            // The whole text has to be a number: "3x" leaves end at the x and is refused. Numbers
            // too large for a long come back as its limit and fail the upper bound.
            if (*end != '\0' || runs < 1 || runs > 1000)
                return Usage(argv[0], std::string("--runs takes a number of runs from 1 to 1000, not \"") +
                                          argv[i] + "\"");
            options.runs = static_cast<int>(runs);
        } else if (std::strcmp(argv[i], "--cores") == 0 && hasValue) {
            std::string error;
            // Parse checks against the cores the calling thread may use, which works because main
            // pins itself only afterwards.
            auto cores = CorePlacement::Parse(argv[++i], error);
            if (!cores)
                return Usage(argv[0], "--cores: " + error);
            options.cores = std::move(*cores);
        } else
            return Usage(argv[0], std::string("unknown argument \"") + argv[i] + "\"");
    }
    return options;
}

std::string CoreList(const std::vector<int>& cores)
{
    std::string list;
    for (int core : cores) {
        if (!list.empty())
            list += ',';
        list += std::to_string(core);
    }
    return list;
}

std::string HowItRan(const Options& options, size_t workers)
{
    // These notes describe what RunOnce and CorePlacement do, so a change to either has to be
    // followed here. workers must be the number given to RunOnce.
    std::string notes = std::to_string(std::thread::hardware_concurrency()) + " hardware threads";
    if (!options.cores.empty())
        notes += ", threads pinned to cores " + CoreList(options.cores) + " (the measuring thread on " +
                 std::to_string(options.cores.front()) +
                 ", each framework's threads on the others in the order they start, the extra producers "
                 "from the last core back)";
    if (options.runs > 1)
        notes += ", " + std::to_string(options.runs) +
                 " runs, Norv and CAF taking turns: each figure is the median of the runs";
    return notes + ". Many pairs: Norv's pool and CAF's scheduler, " + std::to_string(workers) +
           " workers each; other rows: Norv's default scheduler (1 worker) and CAF's scheduler with " +
           std::to_string(workers) + " workers, unless the row says otherwise";
}

} // namespace

int main(int argc, char** argv)
{
    const auto parsed = ParseOptions(argc, argv);
    if (const int* exitCode = std::get_if<int>(&parsed))
        return *exitCode;
    const Options& options = std::get<Options>(parsed);
    // Pinned, the workers get the cores the measuring thread leaves.
    const size_t workers = options.cores.empty() ? std::max(1u, std::thread::hardware_concurrency())
                                                 : std::max<size_t>(1, options.cores.size() - 1);
    // Pinned before any framework starts, with this thread as the measuring one. Cores 2-6 leave 3
    // to 6 for four workers; a list of one core still gives one worker, on that same core.
    if (!options.cores.empty())
        CorePlacement::Use(options.cores);

    // The framework's own reports are not the point here; keep the table clean.
    norv::platform::SetMessageBoxHandler([](const char* text, const char*, unsigned) {
        // Answered at once as if OK were pressed, so no message can hold up a run. It goes to
        // stderr because stdout carries the table.
        std::fprintf(stderr, "norv: %s\n", text);
        return norv::platform::IDOK;
    });

    std::vector<std::vector<Row>> runs;
    double idleCpu = -1;
    for (int i = 0; i < options.runs; ++i) {
        // Each call starts and ends the frameworks it measures, which is what makes them take
        // turns from run to run.
        Run run = RunOnce(options, workers);
        if (options.runs > 1)
            std::fprintf(stderr, "run %d of %d done\n", i + 1, options.runs);
        runs.push_back(std::move(run.rows));
        // Only the rows were moved out above, so this value is still there. The highest run
        // counts, and -1 is left when none measured it.
        idleCpu = std::max(idleCpu, run.idleCpu);
    }
    const std::vector<Row> rows = CombineRuns(runs);

    // One stamp for the heading and both file names, so a table can be matched to its files.
    const RunStamp stamp;
    const ChartHeading chart{"Norv against CAF 0.17", stamp.readable, HowItRan(options, workers)};
    const std::string heading = chart.title + ", " + chart.stamp + ", " + chart.notes;
    std::fputs(FormatTable(rows, heading).c_str(), stdout);
    if (idleCpu >= 0)
        std::printf("Norv idle: 10000 components, half on a pool of %zu workers, half on the default scheduler: "
                    "%.2f%% of one core over 1 s%s\n",
                    workers, idleCpu, options.runs > 1 ? " (the highest of the runs)" : "");
    const std::string base = options.outFolder + "/norv-peer-" + stamp.compact;
    // The table is already printed by now, so a failed write costs only the files. The chart is
    // not tried once the CSV has failed.
    if (!WriteFile(base + ".csv", FormatCsv(rows)) || !WriteFile(base + ".svg", FormatSvg(rows, chart))) {
        std::fprintf(stderr, "cannot write %s.csv / .svg\n", base.c_str());
        return 1;
    }
    std::printf("wrote %s.csv and %s.svg\n", base.c_str(), base.c_str());
    return 0;
}
