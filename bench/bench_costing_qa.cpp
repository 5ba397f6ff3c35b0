// The 40 internal QA checks over a year of costed encounters.
//
//   bench_costing_qa --benchmark_filter=Qa
//
// QaChecks: the checks alone over 1,000,000 encounter views (the target is
// under 5 s). QaViews: deriving the views from encounter records with their
// cost lines, per 100,000 encounters (the records are built in batches so that
// memory stays small). QaFromStore: screening the period's encounters of a
// costed year store, reading included (ORVANE_BENCH_ENCOUNTERS, default
// 1,000,000; the store is written once under ORVANE_BENCH_DIR).

#include "costing/costingfindings.h"
#include "costing/internalqa.h"
#include "reference/vocabulary.h"
#include "store/records/claimrecords.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"
#include "store/workspaces.h"
#include "support/benchutil.h"
#include "support/costedyear.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

using namespace orvane;
namespace fs = std::filesystem;

constexpr std::int64_t kYear = 1'000'000;

std::int64_t storeEncounters() {
    const char* v = std::getenv("ORVANE_BENCH_ENCOUNTERS");
    return v ? std::atoll(v) : kYear;
}

fs::path benchDir() {
    const char* v = std::getenv("ORVANE_BENCH_DIR");
    fs::path p = v ? fs::path(v) : fs::temp_directory_path() / "orvane-bench-costing-qa";
    fs::create_directories(p);
    return p;
}

// A hospital's mix: 60% outpatient, 15% emergency, 15% inpatient, 10% day
// cases; 150,000 patients so that some attend the emergency department often.
struct Generator {
    // A fixed seed makes every run generate the same encounters, so results from different runs
    // compare.
    std::mt19937 rng{7};
    // Each encounter picks one of the six entries with equal chance, so listing outpatient three
    // times weights it above the other types.
    const std::array<std::string_view, 6> types{"outpatient", "outpatient", "outpatient", "emergency", "inpatient",
                                                "day_case"};

    store::Encounter encounter(std::int64_t i) {
        store::Encounter e;
        // Numbers start at 1,000,000 + i, so each index gives a distinct encounter number and id.
        e.encounterNumber = "CLM-" + std::to_string(1'000'000 + i);
        e.id = "enc-" + e.encounterNumber;
        e.patientId = "PAT-" + std::to_string(rng() % 150'000);
        e.type = std::string(types[rng() % types.size()]);
        // Nine emergencies in ten get a triage level from 1 to 5; the rest have none.
        if (e.type == "emergency" && rng() % 10) e.edTriageLevel = 1 + static_cast<std::int64_t>(rng() % 5);
        const int day = 1 + static_cast<int>(rng() % 28);
        e.admissionDate = fmt(day, 8);
        // Only inpatients stay, 0 to 19 days; the discharge day is capped at 28, e.g. admission
        // day 20 with a stay of 15 is discharged on day 28, at 20:00.
        const int stay = e.type == "inpatient" ? static_cast<int>(rng() % 20) : 0;
        e.dischargeDate = fmt(std::min(28, day + stay), 20);
        const auto buckets = reference::costBuckets();
        const auto costTypes = reference::costTypes();
        // Each encounter gets 3 to 10 cost lines with amounts from 0 to 3,999.99, drawn as whole
        // cents.
        const int lines = 3 + static_cast<int>(rng() % 8);
        for (int l = 0; l < lines; ++l) {
            store::CostLine c;
            c.encounterId = e.id;
            c.bucket = std::string(buckets[rng() % buckets.size()].key);
            c.costType = std::string(costTypes[rng() % costTypes.size()].key);
            c.amount = static_cast<double>(rng() % 400'000) / 100.0;
            e.costs.push_back(std::move(c));
        }
        return e;
    }
    // Writes day-first, with the month and year fixed, e.g. fmt(5, 8) puts 05 as the day and 08:00
    // as the time.
    static std::string fmt(int day, int hour) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02d/03/2025 %02d:00", day, hour);
        return buf;
    }
};

// Fills the caller's minutes map as it goes: an inpatient at an index divisible by three gets 120
// and 45 minutes.
std::vector<costing::QaEncounterView> yearOfViews(costing::QaMinutesMap& minutes) {
    Generator g;
    std::vector<costing::QaEncounterView> views;
    views.reserve(kYear);
    for (std::int64_t i = 0; i < kYear; ++i) {
        views.push_back(costing::qaEncounterView(g.encounter(i)));
        if (views.back().type == "inpatient" && i % 3 == 0)
            minutes.emplace(views.back().encounterId, costing::QaMinutes{120.0, 45.0, std::nullopt});
    }
    return views;
}

void BM_QaChecks(benchmark::State& state) {
    // Minutes is declared first because the views' initialiser fills it; both are built once per
    // process, outside the timing.
    static costing::QaMinutesMap minutes;
    static const auto views = yearOfViews(minutes);
    std::int64_t flagged = 0;
    for (auto _ : state) {
        const auto r = costing::runInternalQaChecks({views, &minutes});
        flagged = r.summary.flaggedChecks;
        benchmark::DoNotOptimize(flagged);
    }
    state.counters["encounters"] = static_cast<double>(views.size());
    state.counters["flaggedChecks"] = static_cast<double>(flagged);
    state.counters["peakRssMB"] = static_cast<double>(bench::peakRssBytes()) / 1e6;
}
BENCHMARK(BM_QaChecks)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QaViews(benchmark::State& state) {
    Generator g;
    std::vector<store::Encounter> batch;
    // The 100,000 encounters are generated before the loop, so only deriving the views is timed.
    for (std::int64_t i = 0; i < 100'000; ++i) batch.push_back(g.encounter(i));
    for (auto _ : state) {
        double total = 0;
        for (const auto& e : batch) total += costing::qaEncounterView(e).totalCost;
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batch.size()));
}
BENCHMARK(BM_QaViews)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QaFromStore(benchmark::State& state) {
    const auto n = storeEncounters();
    const auto dir = benchDir() / ("costed-year-" + std::to_string(n));
    const auto year = bench::openCostedYear(dir, {n});
    auto st = store::Store::openInDir(dir);
    const auto period = store::getSettings(*st).activePeriodId.value_or("");
    // Peak memory is reset after the year is opened, so the reported peak covers the screening and
    // not writing the store.
    bench::resetPeakMemory();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = costing::screenPeriodEncounters(*st, year.workspaceId, period);
        // The measured time is handed to the benchmark because it runs with manual timing.
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        state.counters["screened"] = static_cast<double>(r->semantic.checkedEncounters);
        state.counters["flaggedChecks"] = static_cast<double>(r->qa.summary.flaggedChecks);
    }
    state.counters["peakRssMB"] = static_cast<double>(bench::peakRssBytes()) / 1e6;
}
BENCHMARK(BM_QaFromStore)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
