// Allocation: Auto-fill over a year of encounters, a reciprocal (and a
// step-down) run with 300 cost centres, and the minutes feed import.
//
//   build/bench/bench_allocation
//   build/bench/bench_allocation --benchmark_filter=Reciprocal
//   ORVANE_BENCH_ENCOUNTERS=200000 ORVANE_BENCH_MINUTES=200000 build/bench/bench_allocation   (smaller run)

#include "allocation/allocationdata.h"
#include "allocation/autofill.h"
#include "allocation/costpools.h"
#include "allocation/methods.h"
#include "allocation/minutesfeed.h"
#include "allocation/runs.h"
#include "allocation/steps.h"
#include "common/platform.h"
#include "store/records/claimrecords.h"
#include "store/store.h"
#include "support/allocationgenerator.h"
#include "support/benchutil.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace orvane;

namespace {

std::int64_t envCount(const char* name, std::int64_t fallback) {
    const auto v = platform::env(name);
    return v.empty() ? fallback : std::stoll(v);
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Auto-fill over a year of encounters (default 1,000,000) on 40 final and 26
// overhead cost centres. The store is built once; each iteration derives the
// period's statistics again (the second and later replace derived values in place).
void BM_AutoFill(benchmark::State& state) {
    const std::int64_t encounters = envCount("ORVANE_BENCH_ENCOUNTERS", 1'000'000);
    bench::ScratchDir dir("autofill");
    auto store = store::Store::openInDir(dir.path());
    const auto facility = bench::makeFacility(*store, 40, 26);
    bench::addEncounters(*store, facility, encounters);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = allocation::deriveAllocationStatistics(*store, facility.workspaceId, facility.periodId);
        state.SetIterationTime(secondsSince(t0));
        if (!r) state.SkipWithError(r.error().c_str());
        else state.counters["updated"] = static_cast<double>(r->updated);
    }
    state.counters["encounters"] = static_cast<double>(encounters);
    state.counters["encounters_per_s"] =
        benchmark::Counter(static_cast<double>(encounters) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = bench::peakRssBytes() / 1e6;
}
BENCHMARK(BM_AutoFill)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// A whole run as the stage makes it, on 250 final and 50 overhead cost
// centres where every overhead serves every other cost centre: readiness,
// pools, steps, the method, the checks (with the direct solution for
// reciprocal) and storing the run.
void runAllocationBenchmark(benchmark::State& state, const char* method) {
    bench::ScratchDir dir(std::string("run-") + method);
    auto store = store::Store::openInDir(dir.path());
    const auto facility = bench::makeFacility(*store, 250, 50);
    const allocation::AllocationRequest request{facility.workspaceId, facility.periodId, method, {}, {}};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto run = allocation::runAllocation(*store, request);
        state.SetIterationTime(secondsSince(t0));
        if (!run) {
            state.SkipWithError(run.error().c_str());
            break;
        }
        state.counters["iterations"] = static_cast<double>(run->iterations.value_or(0));
        state.counters["max_exact_diff_AED"] = run->checks->maxExactDifference.value_or(0);
    }
    state.counters["cost_centers"] = 300;
}
void BM_ReciprocalRun300(benchmark::State& state) { runAllocationBenchmark(state, "reciprocal"); }
void BM_StepDownRun300(benchmark::State& state) { runAllocationBenchmark(state, "step_down"); }
BENCHMARK(BM_ReciprocalRun300)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_StepDownRun300)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// The reciprocal method alone (the iteration in cents) on the same 300 cost centres.
void BM_ReciprocalMethod300(benchmark::State& state) {
    bench::ScratchDir dir("method");
    auto store = store::Store::openInDir(dir.path());
    const auto facility = bench::makeFacility(*store, 250, 50);
    const auto data = allocation::loadAllocationData(*store, facility.workspaceId, facility.periodId);
    const auto pools = allocation::buildCostPools(data);
    const auto steps = allocation::buildAllocationSteps(data, {}, {});
    for (auto _ : state) {
        auto r = allocation::runReciprocalAllocation(pools.pools, *steps);
        benchmark::DoNotOptimize(r);
        state.counters["iterations"] = static_cast<double>(r.summary.iterationsRequired.value_or(0));
    }
}
BENCHMARK(BM_ReciprocalMethod300)->Unit(benchmark::kMillisecond)->Iterations(5);

// The minutes feed: a CSV of ClaimID-keyed minutes (default 1,000,000 rows)
// into a fresh store, checked and written in one transaction.
void BM_MinutesImport(benchmark::State& state) {
    const std::int64_t rows = envCount("ORVANE_BENCH_MINUTES", 1'000'000);
    bench::ScratchDir files("minutes-file");
    const auto csv = files.path() / "minutes.csv";
    const auto bytes = bench::writeMinutesCsv(csv, rows);
    for (auto _ : state) {
        bench::ScratchDir dir("minutes");
        auto store = store::Store::openInDir(dir.path());
        const auto facility = bench::makeFacility(*store, 4, 2);
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = allocation::importMinutesFeed(*store, facility.workspaceId, facility.periodId, csv);
        state.SetIterationTime(secondsSince(t0));
        if (!r) {
            state.SkipWithError(r.error().c_str());
            break;
        }
        state.counters["records"] = static_cast<double>(r->recordCount);
        state.counters["db_MB"] = bench::storeBytes(dir.path()) / 1e6;
    }
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(rows) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = bench::peakRssBytes() / 1e6;
}
BENCHMARK(BM_MinutesImport)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
