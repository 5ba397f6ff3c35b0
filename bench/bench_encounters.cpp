// The Encounters stage over a year of a million claims: generating the
// encounters as the stage runs it (claims read, period filter, chronology,
// cost centres, prefill, bulk write, then the baseline products and the
// mapping issues), then the review tab's readiness counts and first pages.
//
// Reports wall time, CPU time and peak resident memory (VmHWM, reset before
// each run), and the wall time of each phase as the generation reports it
// (read_s, prepare_s, write_s, products_s). The claims are written once into
// $ORVANE_BENCH_DIR/intake-year-{n} (default the system temp folder) and that
// store is copied afresh before the first generation, so it meets no
// encounters; the second generation regenerates over the first's.
//
// The review and triage benchmarks read their own store: the year with its
// encounters generated once and kept in encounters-year-{n}, copied afresh
// into review-{n} for each run of the program, so that they can be run alone
// and the triage writes always meet encounters without levels.
//
//   build/bench/bench_encounters
//   build/bench/bench_encounters --benchmark_filter='Triage|review|Readiness'
//   ORVANE_BENCH_ENCOUNTERS=100000 build/bench/bench_encounters   (smaller run)

#include "claims/edtriage.h"
#include "claims/encountergeneration.h"
#include "claims/encounterrules.h"
#include "claims/encounterreview.h"
#include "costing/encountergeneration.h"
#include "support/benchutil.h"
#include "support/costedyear.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace orvane;
using bench::cpuSeconds;
using bench::peakRssBytes;
using bench::resetPeakMemory;

std::int64_t claimCount() {
    const char* v = std::getenv("ORVANE_BENCH_ENCOUNTERS");
    return v ? std::atoll(v) : 1000000;
}

fs::path benchDir() {
    const char* v = std::getenv("ORVANE_BENCH_DIR");
    fs::path p = v ? fs::path(v) : fs::temp_directory_path() / "orvane-bench-encounters";
    fs::create_directories(p);
    return p;
}

double since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

fs::path pristineDir() { return benchDir() / ("intake-year-" + std::to_string(claimCount())); }
fs::path workDir() { return benchDir() / ("generated-" + std::to_string(claimCount())); }

const bench::IntakeYear& intake() {
    static const bench::IntakeYear y = bench::openIntakeYear(pristineDir(), {claimCount()});
    return y;
}

// The year for the generation benchmarks, in a fresh copy of the intake store.
const bench::IntakeYear& year() {
    static const bool copied = [] {
        intake();
        fs::remove_all(workDir());
        fs::copy(pristineDir(), workDir(), fs::copy_options::recursive);
        return true;
    }();
    (void)copied;
    return intake();
}

// The year with its encounters generated, as the review tab meets it (see the top).
const fs::path& reviewDir() {
    static const fs::path dir = [] {
        const auto& y = intake();
        const fs::path generated = benchDir() / ("encounters-year-" + std::to_string(claimCount()));
        const fs::path marker = generated / "generated.txt";
        if (!fs::exists(marker)) {
            fs::remove_all(generated);
            fs::copy(pristineDir(), generated, fs::copy_options::recursive);
            {
                auto store = store::Store::openInDir(generated);
                const auto r = costing::generateEncounters(*store, y.workspaceId, {}, nullptr);
                if (!r.completed) throw std::runtime_error("generating the review year failed");
            }
            std::ofstream(marker) << "generated\n";
        }
        const fs::path copy = benchDir() / ("review-" + std::to_string(claimCount()));
        fs::remove_all(copy);
        fs::copy(generated, copy, fs::copy_options::recursive);
        return copy;
    }();
    return dir;
}

// The wall time of each phase: from the end of the one before to the next phase's first report.
class PhaseClock final : public Progress<ProgressSnapshot> {
public:
    explicit PhaseClock(std::chrono::steady_clock::time_point start) : m_last(start) {}
    void report(const ProgressSnapshot& p) override {
        if (p.phase == m_phase) return;
        lap();
        m_phase = p.phase;
    }
    // Closes the last phase.
    const std::map<std::string, double>& finish() {
        lap();
        m_phase.clear();
        return m_seconds;
    }

private:
    // The time before the first report counts to the first phase.
    void lap() {
        if (m_phase.empty()) return;
        const auto now = std::chrono::steady_clock::now();
        m_seconds[m_phase] += std::chrono::duration<double>(now - m_last).count();
        m_last = now;
    }
    std::string m_phase;
    std::chrono::steady_clock::time_point m_last;
    std::map<std::string, double> m_seconds;
};

void generate(benchmark::State& state) {
    const auto& y = year();
    auto store = store::Store::openInDir(workDir());
    for (auto _ : state) {
        resetPeakMemory();
        const double cpu0 = cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        PhaseClock phases(t0);
        const auto r = costing::generateEncounters(*store, y.workspaceId, {}, &phases);
        const double seconds = since(t0);
        if (!r.completed) {
            state.SkipWithError(r.errors.empty() ? "generation failed" : r.errors.front().c_str());
            return;
        }
        if (r.encountersCreated != y.inPeriodClaimIds) state.SkipWithError("unexpected encounter count");
        state.SetIterationTime(seconds);
        state.counters["claims"] = static_cast<double>(y.claims);
        state.counters["kept_claims"] = static_cast<double>(r.claimsProcessed);
        state.counters["encounters"] = static_cast<double>(r.encountersCreated);
        state.counters["fallback"] = static_cast<double>(r.encountersWithFallbackCC);
        state.counters["issues"] = static_cast<double>(r.mappingIssuesFound);
        state.counters["generate_s"] = seconds;
        state.counters["cpu_s"] = cpuSeconds() - cpu0;
        state.counters["peak_rss_MB"] = static_cast<double>(peakRssBytes()) / 1e6;
        for (const auto& [phase, s] : phases.finish()) state.counters[phase + "_s"] = s;
    }
}

void BM_GenerateEncounters(benchmark::State& state) { generate(state); }
BENCHMARK(BM_GenerateEncounters)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

void BM_RegenerateEncounters(benchmark::State& state) { generate(state); }
BENCHMARK(BM_RegenerateEncounters)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

void BM_ReadinessCounts(benchmark::State& state) {
    const auto& y = intake();
    auto store = store::Store::openInDir(reviewDir());
    for (auto _ : state) {
        resetPeakMemory();
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = claims::getReviewReadiness(*store, y.workspaceId);
        const double seconds = since(t0);
        state.SetIterationTime(seconds);
        state.counters["encounters"] = static_cast<double>(r.total);
        state.counters["ready"] = static_cast<double>(r.readyCount);
        state.counters["needs_review"] = static_cast<double>(r.reviewNeededCount);
        state.counters["seconds"] = seconds;
        state.counters["peak_rss_MB"] = static_cast<double>(peakRssBytes()) / 1e6;
    }
}
BENCHMARK(BM_ReadinessCounts)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void reviewPage(benchmark::State& state, const claims::ReviewQuery& query) {
    const auto& y = intake();
    auto store = store::Store::openInDir(reviewDir());
    for (auto _ : state) {
        resetPeakMemory();
        const auto t0 = std::chrono::steady_clock::now();
        const auto page = claims::queryReviewPage(*store, y.workspaceId, query);
        const double seconds = since(t0);
        state.SetIterationTime(seconds);
        state.counters["rows"] = static_cast<double>(page.rows.size());
        state.counters["total"] = static_cast<double>(page.totalCount);
        state.counters["seconds"] = seconds;
        state.counters["peak_rss_MB"] = static_cast<double>(peakRssBytes()) / 1e6;
    }
}

BENCHMARK_CAPTURE(reviewPage, first_page, claims::ReviewQuery{})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(reviewPage, needs_review, claims::ReviewQuery{.needsReviewOnly = true})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(reviewPage, outpatient_by_patient,
                  claims::ReviewQuery{.type = "outpatient", .sortColumn = claims::ReviewSortColumn::PatientId})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(reviewPage, search, claims::ReviewQuery{.search = "pat1234"})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(reviewPage, search_by_claim_desc,
                  claims::ReviewQuery{.search = "pat12",
                                      .sortColumn = claims::ReviewSortColumn::EncounterNumber,
                                      .descending = true})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(reviewPage, outpatient_by_cost_center_far_page,
                  claims::ReviewQuery{.type = "outpatient",
                                      .sortColumn = claims::ReviewSortColumn::CostCenter,
                                      .offset = 500000})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(reviewPage, emergency_needs_review_by_patient,
                  claims::ReviewQuery{.needsReviewOnly = true,
                                      .type = "emergency",
                                      .sortColumn = claims::ReviewSortColumn::PatientId})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The emergency department's export: a level for every emergency encounter.
void BM_ImportTriageLevels(benchmark::State& state) {
    const auto& y = intake();
    auto store = store::Store::openInDir(reviewDir());
    const auto file = reviewDir() / "triage.csv";
    std::int64_t rows = 0;
    {
        std::ofstream out(file);
        out << "ClaimID,TriageLevel\n";
        store->forEachWhere<store::Encounter>("workspaceId", {store::iv(y.workspaceId)}, [&](const store::Encounter& e) {
            if (!claims::isEmergencyEncounter(e)) return;
            out << e.encounterNumber << "," << (1 + rows % 5) << "\n";
            ++rows;
        });
    }
    for (auto _ : state) {
        resetPeakMemory();
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = claims::importEdTriageLevels(*store, y.workspaceId, file);
        const double seconds = since(t0);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["rows"] = static_cast<double>(rows);
        state.counters["imported"] = static_cast<double>(r->imported);
        state.counters["seconds"] = seconds;
        state.counters["peak_rss_MB"] = static_cast<double>(peakRssBytes()) / 1e6;
    }
}
BENCHMARK(BM_ImportTriageLevels)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// "Set Triage for Filtered" over the whole table with overwrite: the count the
// dialog shows, then the write.
void BM_SetTriageForAllEmergencies(benchmark::State& state) {
    const auto& y = intake();
    auto store = store::Store::openInDir(reviewDir());
    for (auto _ : state) {
        resetPeakMemory();
        const auto t0 = std::chrono::steady_clock::now();
        const auto count = claims::countEdTriageTargets(*store, y.workspaceId, {}, true);
        const double countSeconds = since(t0);
        const auto r = claims::setEdTriageForEncounters(*store, y.workspaceId, {}, 3, true);
        const double seconds = since(t0);
        if (!r) {
            state.SkipWithError(r.error().c_str());
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["counted"] = static_cast<double>(count);
        state.counters["updated"] = static_cast<double>(r->updated);
        state.counters["count_s"] = countSeconds;
        state.counters["seconds"] = seconds;
        state.counters["peak_rss_MB"] = static_cast<double>(peakRssBytes()) / 1e6;
    }
}
BENCHMARK(BM_SetTriageForAllEmergencies)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
