// Record store throughput: bulk claim inserts with the claims indexes in place,
// and a year of costed encounters (a million, twenty cost lines each).
//
//   build/bench/bench_store                      (all)
//   build/bench/bench_store --benchmark_filter=Claims
//   ORVANE_BENCH_ENCOUNTERS=200000 build/bench/bench_store   (smaller run)

#include "common/platform.h"
#include "store/records/claimrecords.h"
#include "store/store.h"
#include "support/benchutil.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

using namespace orvane;
using namespace orvane::store;

namespace {

// Returns the fallback when the variable yields nothing; otherwise std::stoll parses its leading
// digits, so "200k" gives 200, and a value with no leading number throws std::invalid_argument.
std::int64_t envCount(const char* name, std::int64_t fallback) {
    const auto v = platform::env(name);
    return v.empty() ? fallback : std::stoll(v);
}

// A claim as the importer stores it: about 1.3 KB with its activity list.
Claim makeClaim(std::mt19937& rng, int i) {
    // Eight codes, picked by rng() % 8, so each of them can appear.
    static const char* kCodes[] = {"99213", "85025", "80053", "71046", "J1885", "93000", "36415", "99284"};
    Claim c;
    c.workspaceId = "ws-1734240000000-abc1234";
    c.importId = "cimp-1734240000000-xyz9876";
    // Adding 10000000 to i keeps the numeric part at eight digits up to i = 89,999,999. With the
    // workspace and import fixed, the composite id differs only by claimId.
    c.claimId = "CLM" + std::to_string(10000000 + i);
    c.id = c.workspaceId + "-" + c.importId + "-" + c.claimId;
    c.providerId = "MF1234";
    // Patients are drawn from 400,000 values, so in a run of 200,000 claims some patients repeat.
    c.patientId = "PAT" + std::to_string(rng() % 400000);
    c.facilityId = "MF1234";
    c.encounterType = 1 + static_cast<int>(rng() % 6);
    // Both fields are "0" followed by one digit from 1 to 9, so they are always two characters.
    // For example, draws giving 3 and 5 produce "04/06/2024 10:15".
    c.encounterStart = "0" + std::to_string(1 + rng() % 9) + "/0" + std::to_string(1 + rng() % 9) + "/2024 10:15";
    c.encounterEnd = c.encounterStart;
    // gross is a whole number from 100 to 5099; net and patientShare are its 90% and 10% shares.
    c.gross = 100 + rng() % 5000;
    c.net = c.gross * 0.9;
    c.patientShare = c.gross * 0.1;
    c.primaryDiagnosisCode = "J06.9";
    c.secondaryDiagnosisCodes = std::vector<std::string>{"E11.9", "I10"};
    c.clinicianIds = {"GD" + std::to_string(rng() % 900), "GD" + std::to_string(rng() % 900)};
    std::string acts = "[";
    // All six activities carry type 3 and net 125.5, so activitySummary[3] ends with count 6 and
    // totalNet 753 whatever codes are drawn; only the code string varies between activities.
    for (int a = 0; a < 6; ++a) {
        if (a) acts += ',';
        // Raw string literals keep the JSON quotes unescaped. The code is spliced between two
        // literals.
        acts += R"({"id":"A)" + std::to_string(a) + R"(","start":"01/03/2024 10:15","type":3,"code":")" +
                kCodes[rng() % 8] + R"(","quantity":1,"net":125.5,"clinicianId":"GD123","priorAuthId":"PA99887766"})";
        c.activitySummary[3].count += 1;
        c.activitySummary[3].totalNet += 125.5;
    }
    acts += "]";
    c.activitiesJson = std::move(acts);
    c.createdAt = c.updatedAt = "2024-03-01T09:15:00.000Z";
    return c;
}

void BM_ClaimsInsertRecords(benchmark::State& state) {
    // With the defaults, 200,000 claims in batches of 10,000 make 20 insertRecords calls. A total
    // that is not a multiple, such as 25,000, ends with a partial batch of 5,000.
    const std::int64_t total = envCount("ORVANE_BENCH_CLAIMS", 200000);
    // Records per insertRecords call, each call one transaction (the importer
    // commits its batches of 1000 in groups of this size).
    const int batch = static_cast<int>(envCount("ORVANE_BENCH_CLAIM_BATCH", 10000));
    for (auto _ : state) {
        // Each iteration builds its own store in a scratch directory, so inserts never meet rows
        // from an earlier iteration.
        bench::ScratchDir dir("claims");
        auto store = Store::openInDir(dir.path());
        // The fixed seed makes every run insert the same claims.
        std::mt19937 rng(7);
        std::vector<Claim> claims;
        claims.reserve(batch);
        double seconds = 0;
        for (std::int64_t done = 0; done < total; done += batch) {
            claims.clear();
            for (int i = 0; i < batch && done + i < total; ++i) claims.push_back(makeClaim(rng, static_cast<int>(done + i)));
            // Only insertRecords is timed; building the claims with makeClaim stays outside the
            // clock.
            const auto t0 = std::chrono::steady_clock::now();
            store->insertRecords(claims);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        const auto r0 = std::chrono::steady_clock::now();
        std::int64_t read = 0;
        double net = 0;
        // Every claim has this workspace, so the indexed scan reads all inserted rows. Summing net
        // and passing it to DoNotOptimize keeps the loop from being optimised away.
        store->forEachWhere<Claim>("workspaceId", {iv("ws-1734240000000-abc1234")}, [&](const Claim& c) {
            ++read;
            net += c.net;
        });
        const double readSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
        benchmark::DoNotOptimize(net);
        // The iteration time is the insert time alone; the read pass is reported separately
        // through read_s and read_rows_per_s.
        state.SetIterationTime(seconds);
        state.counters["claims"] = static_cast<double>(total);
        state.counters["insert_rows_per_s"] = total / seconds;
        state.counters["read_rows_per_s"] = read / readSeconds;
        state.counters["read_s"] = readSeconds;
        state.counters["db_MB"] = bench::storeBytes(dir.path()) / 1e6;
    }
}
BENCHMARK(BM_ClaimsInsertRecords)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// Each call takes 22 draws from rng (patient, cost centre and twenty amounts), so reseeding and
// repeating the same n sequence reproduces identical encounters. Every fifth n, starting at 0, is
// inpatient with code 3; the rest are outpatient with code 1.
void fillEncounter(Encounter& e, std::int64_t n, std::mt19937& rng) {
    static const char* kBuckets[] = {"Ward", "ICU", "OR", "ED", "Pharmacy", "Lab", "Imaging", "Other"};
    static const char* kTypes[] = {"SWNurs", "SWMed", "SWOth", "MS", "Drug", "OHF", "OHC"};
    e.id = "enc-1734240000000-" + std::to_string(n);
    e.workspaceId = "ws-1734240000000-abc1234";
    e.encounterNumber = "CLM" + std::to_string(10000000 + n);
    e.patientId = "PAT" + std::to_string(rng() % 400000);
    e.type = n % 5 ? "outpatient" : "inpatient";
    e.sourceEncounterTypeCode = n % 5 ? 1 : 3;
    e.admissionDate = "03/04/2024 08:30";
    e.dischargeDate = "05/04/2024 12:00";
    e.costCenterId = "cc-1734240000000-" + std::to_string(rng() % 40);
    e.costs.resize(20);
    double total = 0;
    // Types cycle by i % 7, so OHF or OHC falls on i = 5, 6, 12, 13 and 19, giving five allocated
    // lines per encounter. Amounts run from 0 to 99.999 in steps of 0.001.
    for (int i = 0; i < 20; ++i) {
        auto& l = e.costs[static_cast<std::size_t>(i)];
        l.encounterId = e.id;
        l.bucket = kBuckets[i % 8];
        l.costType = kTypes[i % 7];
        l.amount = static_cast<double>(rng() % 100000) / 1000.0;
        l.isAllocated = l.costType == "OHF" || l.costType == "OHC";
        l.sourceCostCenterId = e.costCenterId;
        total += l.amount;
    }
    e.totalCost = total;
    // Only n divisible by 3 gets a WIP category.
    e.wipCategory = n % 3 == 0 ? std::optional<std::int64_t>(2) : std::nullopt;
}

void BM_CostedEncountersWriteAndRead(benchmark::State& state) {
    const std::int64_t total = envCount("ORVANE_BENCH_ENCOUNTERS", 1000000);
    const int batch = 5000;
    auto seconds = [](auto t0) { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    for (auto _ : state) {
        bench::ScratchDir dir("encounters");
        auto store = Store::openInDir(dir.path());
        std::vector<Encounter> encounters(batch);

        // Encounter generation: new records without costs, every index written.
        std::mt19937 rng(11);
        double generateSeconds = 0;
        for (std::int64_t done = 0; done < total; done += batch) {
            // Clamps the last batch, e.g. a total of 12,000 gives batches of 5000, 5000 and 2000.
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(batch, total - done));
            encounters.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                fillEncounter(encounters[i], done + static_cast<std::int64_t>(i), rng);
                // Costs and total are stripped after filling. fillEncounter still consumed its 22
                // draws, so the stream stays in step with the second pass.
                encounters[i].costs.clear();
                encounters[i].totalCost.reset();
            }
            const auto t0 = std::chrono::steady_clock::now();
            store->insertRecords(encounters);
            generateSeconds += seconds(t0);
        }

        // The costing engine: every encounter of the year rewritten with its
        // twenty cost lines, in one transaction.
        // Timed from the start of the transaction to its commit, less the time
        // the benchmark spends making up the encounters.
        rng.seed(11);
        double fillSeconds = 0;
        const auto w0 = std::chrono::steady_clock::now();
        // Starts at w0 and is moved inside the transaction after the last putRecords. commit_s
        // therefore measures from that point until runTransaction has returned.
        auto lastPut = w0;
        store->runTransaction({"encounters"}, [&] {
            for (std::int64_t done = 0; done < total; done += batch) {
                const auto n = static_cast<std::size_t>(std::min<std::int64_t>(batch, total - done));
                encounters.resize(n);
                const auto f0 = std::chrono::steady_clock::now();
                for (std::size_t i = 0; i < n; ++i) fillEncounter(encounters[i], done + static_cast<std::int64_t>(i), rng);
                fillSeconds += seconds(f0);
                store->putRecords(encounters);
            }
            lastPut = std::chrono::steady_clock::now();
        });
        // Subtracts the time spent in fillEncounter, leaving the putRecords and commit time inside
        // the transaction.
        const double writeSeconds = seconds(w0) - fillSeconds;
        state.counters["commit_s"] = seconds(lastPut);

        const auto r0 = std::chrono::steady_clock::now();
        std::int64_t read = 0, lines = 0;
        double amount = 0;
        // With twenty lines per encounter, the default million encounters should yield 20,000,000
        // cost lines.
        store->forEachWhere<Encounter>("workspaceId", {iv("ws-1734240000000-abc1234")}, [&](const Encounter& e) {
            ++read;
            lines += static_cast<std::int64_t>(e.costs.size());
            for (const auto& l : e.costs) amount += l.amount;
        });
        const double readSeconds = seconds(r0);
        benchmark::DoNotOptimize(amount);
        state.SetIterationTime(writeSeconds);
        state.counters["encounters"] = static_cast<double>(read);
        state.counters["cost_lines"] = static_cast<double>(lines);
        state.counters["generate_s"] = generateSeconds;
        state.counters["costed_write_s"] = writeSeconds;
        state.counters["read_s"] = readSeconds;
        state.counters["db_MB"] = bench::storeBytes(dir.path()) / 1e6;
        state.counters["peak_rss_MB"] = bench::peakRssBytes() / 1e6;
    }
}
BENCHMARK(BM_CostedEncountersWriteAndRead)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
