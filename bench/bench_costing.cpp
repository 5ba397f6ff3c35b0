// Costing a year: the patient costing engine over a million period claims and
// encounters (pools from the GL and an approved allocation run, driver units,
// cost lines written), then product costing of the same year (every
// encounter's buckets split over ~60 products and the rows stored).
//
// Reports wall time, CPU time of all threads and peak resident memory
// (VmHWM, reset before each step). The year is kept in
// $ORVANE_BENCH_DIR/costing-year-{n} (default the system temp folder) and
// reused by later runs; writing it takes a few minutes and is not timed.
//
//   build/bench/bench_costing
//   ORVANE_BENCH_ENCOUNTERS=100000 build/bench/bench_costing   (smaller run)

#include "costing/costingengine.h"
#include "costing/productcosting.h"
#include "reference/vocabulary.h"
#include "store/records/ledgerrecords.h"
#include "store/records/pipelinerecords.h"
#include "store/store.h"
#include "store/workspaces.h"
#include "support/benchutil.h"
#include "support/costedyear.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
using namespace orvane;

std::int64_t encounterCount() {
    const char* v = std::getenv("ORVANE_BENCH_ENCOUNTERS");
    return v ? std::atoll(v) : 1000000;
}

fs::path yearDir() {
    const char* v = std::getenv("ORVANE_BENCH_DIR");
    const fs::path base = v ? fs::path(v) : fs::temp_directory_path();
    return base / ("costing-year-" + std::to_string(encounterCount()));
}

double since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// What the costed year lacks for the engine and for products: final cost
// centres with GL rows, overheads, an approved allocation run, and products
// of every driver, some linked to one of the encounters' cost centres.
void writeCostingInputs(store::Store& s, const std::string& ws) {
    std::mt19937 rng(7);
    const auto settings = store::getSettings(s);
    const std::string periodId = *settings.activePeriodId;
    std::vector<store::CostCenter> centres;
    std::vector<store::GlAccount> gl;
    store::AllocationRun run;
    run.id = "run-1704067200000-bench01";
    run.workspaceId = ws;
    run.periodId = periodId;
    run.method = "step_down";
    run.status = "approved";
    run.createdAt = "2025-02-01T00:00:00.000Z";
    const auto addCentre = [&](const std::string& id, const std::string& name, const char* type,
                               std::optional<std::string> bucket) {
        store::CostCenter cc;
        cc.id = id;
        cc.workspaceId = ws;
        cc.code = id;
        cc.name = name;
        cc.type = type;
        cc.bucket = std::move(bucket);
        centres.push_back(cc);
        for (const char* costType : {"SWNurs", "SWDoc", "MS"}) {
            store::GlAccount a;
            a.id = "gl-" + id + "-" + costType;
            a.workspaceId = ws;
            a.code = id + "-" + costType;
            a.name = name + " " + costType;
            a.costType = costType;
            a.costCenterId = id;
            a.balance = a.adjustedBalance = 100000 + rng() % 5000000;
            a.isIncluded = true;
            gl.push_back(a);
        }
    };
    addCentre("oh-admin", "Administration", "overhead", std::nullopt);
    addCentre("oh-corp", "Corporate Services", "overhead", std::nullopt);
    for (int i = 0; i < 40; ++i) {
        const std::string bucket(reference::costBuckets()[static_cast<std::size_t>(i) % 15].key);
        addCentre("cc-" + std::to_string(i), "Centre " + std::to_string(i), "final", bucket);
        store::AllocationResult r;
        r.costCenterId = "cc-" + std::to_string(i);
        r.costCenterType = "final";
        r.costBucket = bucket;
        r.receivedAllocations = {{"oh-admin", (rng() % 10000000) / 100.0}, {"oh-corp", (rng() % 1000000) / 100.0}};
        run.results.push_back(r);
    }

    // Per bucket: an unlinked product of the bucket's default kind, and one
    // linked to a centre; theatre, laboratory, imaging and drug codes by pattern.
    std::vector<store::CostingProduct> products;
    const auto add = [&](const std::string& code, const std::string& bucket, const char* driver,
                         std::vector<std::int64_t> types, std::vector<std::string> codes, const std::string& cc = "") {
        store::CostingProduct p;
        p.id = "prod-bench-" + code;
        p.workspaceId = ws;
        p.code = code;
        p.name = code + " (" + bucket + ")";
        p.category = "Other";
        p.costBucket = bucket;
        p.primaryCostDriver = driver;
        p.rvuWeight = 1 + static_cast<double>(rng() % 4);
        p.activityTypes = std::move(types);
        p.activityCodes = std::move(codes);
        if (!cc.empty()) {
            p.costCenterId = cc;
            p.bindings = {{cc, true}};
        }
        p.isActive = true;
        products.push_back(std::move(p));
    };
    int n = 0;
    for (const auto& b : reference::costBuckets()) {
        const std::string bucket(b.key);
        const std::string linked = "cc-" + std::to_string(n % 40);
        add("B" + std::to_string(n) + "-COUNT", bucket, "Count", {3}, {});
        add("B" + std::to_string(n) + "-LINKED", bucket, "Quantity", {3}, {"9*"}, linked);
        ++n;
    }
    add("WARD-LOS", "Ward", "LOS", {}, {});
    add("WARD-DAYS", "Ward", "Duration", {}, {});
    add("ICU-DAYS", "ICU", "Duration", {}, {});
    add("ED-VISIT", "ED", "Fixed", {}, {});
    add("OR-MINUTES", "OR", "Duration", {3}, {"27447", "45378"});
    add("ANAES", "Anaesthesia", "Duration", {3}, {"27447", "45378"});
    add("LAB-PANEL", "Laboratory", "Count", {3}, {"80000-89999"});
    add("LAB-DRAW", "Laboratory", "Count", {3}, {"36415"});
    add("IMG-XRAY", "Imaging", "RVU", {3}, {"7*"});
    add("DRUGS", "Pharmacy", "Quantity", {5}, {"*"});
    add("OP-VISIT", "OP", "Count", {3}, {"992*"});
    add("PHYS-EM", "Physician", "Count", {3}, {"99*"});

    s.runTransaction({"costCenters", "glAccounts", "allocationRuns", "costingProducts"}, [&] {
        s.insertRecords(centres);
        s.insertRecords(gl);
        s.insertRecord(run);
        s.insertRecords(products);
    });
}

struct Year {
    bench::CostedYear costed;
};

const Year& year() {
    static const Year y = [] {
        Year out;
        out.costed = bench::openCostedYear(yearDir(), {encounterCount()});
        const auto marker = yearDir() / "costing-inputs.done";
        if (!fs::exists(marker)) {
            auto s = store::Store::openInDir(yearDir());
            writeCostingInputs(*s, out.costed.workspaceId);
            std::ofstream(marker) << "1";
        }
        return out;
    }();
    return y;
}

// One timed step on the year's store: `step` runs it and returns its result,
// `record` adds the step's counters, `after` tidies up outside the timing.
template <class Step, class Record, class After>
void timeStep(benchmark::State& state, Step step, Record record, After after) {
    const auto& y = year();
    auto store = store::Store::openInDir(yearDir());
    for (auto _ : state) {
        bench::resetPeakMemory();
        const double cpu0 = bench::cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = step(*store, y.costed.workspaceId);
        const double seconds = since(t0);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        state.SetIterationTime(seconds);
        record(*r);
        state.counters["wall_s"] = seconds;
        state.counters["cpu_s"] = bench::cpuSeconds() - cpu0;
        state.counters["peak_rss_MB"] = static_cast<double>(bench::peakRssBytes()) / 1e6;
        after(*store, *r);
    }
}

void BM_PatientCostingEngine(benchmark::State& state) {
    timeStep(
        state, [](store::Store& s, const std::string& ws) { return costing::runPatientCosting(s, ws); },
        [&](const costing::PatientCostingResult& r) {
            state.counters["period_claims"] = static_cast<double>(r.periodClaims);
            state.counters["encounters"] = static_cast<double>(r.updatedEncounters);
        },
        [](store::Store&, const costing::PatientCostingResult&) {});
}
BENCHMARK(BM_PatientCostingEngine)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

void BM_ProductCosting(benchmark::State& state) {
    timeStep(
        state, [](store::Store& s, const std::string& ws) { return costing::runProductCosting(s, ws); },
        [&](const costing::ProductCostingRunResult& r) {
            state.counters["encounters"] = static_cast<double>(r.periodMetrics.overlapEncounters);
            state.counters["rows"] = static_cast<double>(r.rowCount);
            state.counters["stored_rows"] = static_cast<double>(r.storedRowCount);
            state.counters["drift"] = r.conservation.maxBucketDrift;
        },
        // Older runs would pile up across runs of the benchmark; the store keeps its size.
        [](store::Store& s, const costing::ProductCostingRunResult& r) {
            s.runTransaction({"productCosts", "productCostRuns"}, [&] {
                s.deleteWhere<store::ProductCost>("runId", {store::iv(r.run.id)});
                s.deleteRecord<store::ProductCostRun>(r.run.id);
            });
        });
}
BENCHMARK(BM_ProductCosting)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
