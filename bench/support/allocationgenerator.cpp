/*
 * Builds synthetic data for the allocation benchmarks: a workspace with a costing period, cost
 * centres with GL rows and statistic values, bulk encounters over the final centres, and a minutes
 * CSV whose claim ids line up with those encounters. Each function seeds its own mt19937 from its
 * seed argument and draws in a fixed order, so the same arguments always give the same records and
 * file. makeFacility must run first, because addEncounters takes the workspace id and the count of
 * final centres from the SyntheticFacility it returns. Records are gathered in vectors and written
 * to the store in bulk calls.
 */
#include "support/allocationgenerator.h"

#include "store/records/claimrecords.h"
#include "store/records/ledgerrecords.h"
#include "store/records/pipelinerecords.h"
#include "store/records/workspacerecords.h"
#include "store/workspaces.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>

namespace orvane::bench {

SyntheticFacility makeFacility(store::Store& store, int finals, int overheads, std::uint32_t seed) {
    std::mt19937 rng(seed);
    auto between = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    store::Workspace ws;
    // The workspace id and timestamps are fixed strings, so two runs with the same arguments write
    // identical keys into the store.
    ws.id = "ws-1734240000000-bench01";
    ws.name = "Synthetic Hospital";
    ws.facilityId = "MF9999";
    ws.facilityType = "hospital";
    ws.createdAt = ws.updatedAt = "2024-01-01T00:00:00.000Z";
    store.putRecord(ws);
    const auto period = store::findOrCreatePeriod(store, ws.id, 2024);
    // The returned facility carries the workspace and period ids, which every record below is
    // stamped with, and the centre counts that addEncounters relies on.
    SyntheticFacility f{ws.id, period.id, finals, overheads};

    static const char* kBuckets[] = {"Ward", "ICU", "OR", "ED", "OP", "Pharmacy", "Laboratory", "Imaging"};
    std::vector<store::CostCenter> centres;
    std::vector<store::GlAccount> gl;
    std::vector<store::AllocationStatValue> stats;
    // Each call adds one cost centre, two GL rows (SWNurs and MS) and two statistic values
    // (TotalExp and AllFTE), drawing from the shared rng in that order. Reordering the calls or
    // the inner loops therefore changes every later balance and value.
    auto addCentre = [&](const std::string& id, bool overhead, int i) {
        store::CostCenter cc;
        cc.id = id;
        cc.workspaceId = ws.id;
        cc.code = (overhead ? "OHX-" : "FX-") + std::to_string(i);
        cc.name = (overhead ? "Overhead " : "Final ") + std::to_string(i);
        cc.type = overhead ? "overhead" : "final";
        // Overheads carry the two statistics they allocate by; finals get a bucket that cycles
        // through the eight names, so final 9 gets kBuckets[1], "ICU".
        if (overhead) cc.allocationStats = std::vector<std::string>{"TotalExp", "AllFTE"};
        else cc.bucket = kBuckets[i % 8];
        centres.push_back(cc);
        for (const char* type : {"SWNurs", "MS"}) {
            store::GlAccount row;
            row.id = "gl-" + ws.id + "-" + id + "-" + type;
            row.workspaceId = ws.id;
            row.code = cc.code + "-" + type;
            row.name = cc.name + " - " + type;
            row.costType = type;
            row.costCenterId = id;
            // Rounding the scaled value keeps three decimals, e.g. a draw of 123456.78912 becomes
            // 123456.789.
            row.balance = row.adjustedBalance = std::round(between(50'000, 4'000'000) * 1000) / 1000;
            gl.push_back(row);
        }
        for (const char* statistic : {"TotalExp", "AllFTE"}) {
            store::AllocationStatValue v;
            v.id = "stat-" + id + "-" + statistic;
            v.workspaceId = ws.id;
            v.periodId = period.id;
            v.costCenterId = id;
            v.statistic = statistic;
            // The draw is rounded to a whole number and then divided by 100, so values run from
            // 0.01 to 50,000 with at most two decimals.
            v.value = std::round(between(1, 5'000'000)) / 100;
            v.source = "imported";
            v.updatedAt = "2024-01-01T00:00:00.000Z";
            stats.push_back(v);
        }
    };
    // Finals are built before overheads, so all final GL rows and statistics come before the
    // overhead ones in the rng sequence.
    for (int i = 0; i < finals; ++i) addCentre("cc-final-" + std::to_string(i), false, i);
    for (int i = 0; i < overheads; ++i) addCentre("cc-overhead-" + std::to_string(i), true, i);
    // Nothing reaches the store until every centre is built; centres go first, then GL rows, then
    // statistics.
    store.putRecords(centres);
    store.putRecords(gl);
    store.putRecords(stats);
    return f;
}

// Writes count encounters in batches, spread over the final cost centres "cc-final-0" to
// "cc-final-{finals-1}". Encounter numbers are CLM10000000 upward, matching the claim ids of
// writeMinutesCsv row for row.
void addEncounters(store::Store& store, const SyntheticFacility& facility, std::int64_t count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    constexpr std::size_t kBatch = 20'000;
    std::vector<store::Encounter> batch;
    batch.reserve(kBatch);
    char date[32];
    // The hold is taken before the first insert and released when the function returns, so it
    // spans every batch.
    store::Store::CheckpointHold hold(store);
    for (std::int64_t n = 0; n < count; ++n) {
        store::Encounter e;
        e.id = "enc-1734240000000-" + std::to_string(n);
        e.workspaceId = facility.workspaceId;
        e.encounterNumber = "CLM" + std::to_string(10'000'000 + n);
        e.patientId = "PAT" + std::to_string(rng() % 400'000);
        // The kind comes from the index, not the rng: of every ten encounters, kinds 0–1 are
        // inpatient with source code 3, 2–7 outpatient with code 1, and 8–9 day cases with code 5.
        const int kind = static_cast<int>(n % 10);
        e.type = kind < 2 ? "inpatient" : kind < 8 ? "outpatient" : "day_case";
        e.sourceEncounterTypeCode = kind < 2 ? 3 : kind < 8 ? 1 : 5;
        // Days stop at 28, so any month and year accept the date.
        const int day = 1 + static_cast<int>(rng() % 28), month = 1 + static_cast<int>(rng() % 12);
        std::snprintf(date, sizeof date, "%02d/%02d/2024 %02d:%02d", day, month, static_cast<int>(rng() % 24),
                      static_cast<int>(rng() % 60));
        e.admissionDate = date;
        // Only kind 0 gets a later discharge, and only when n is not a multiple of 7; kind 1 and
        // kind 0 with n a multiple of 7 keep no discharge date. For example, n = 10 is discharged,
        // while n = 0 and n = 11 are not.
        if (kind == 0 && n % 7 != 0) {
            // The discharge day is 1 to 9 days after admission, capped at 28 so it stays in the
            // admission month; e.g. day 25 plus 6 gives 28.
            std::snprintf(date, sizeof date, "%02d/%02d/2024 11:00", std::min(28, day + 1 + static_cast<int>(rng() % 9)), month);
            e.dischargeDate = date;
        } else if (kind >= 8) {
            e.dischargeDate = e.admissionDate;
        }
        // The modulo needs facility.finals above zero whenever count is positive.
        e.costCenterId = "cc-final-" + std::to_string(rng() % static_cast<std::uint32_t>(facility.finals));
        batch.push_back(std::move(e));
        // Batches are flushed at 20,000 rows and after the last row, so 45,000 encounters go in as
        // 20,000, 20,000 and 5,000. A count of zero inserts nothing.
        if (batch.size() == kBatch || n + 1 == count) {
            store.insertRecords(batch);
            batch.clear();
        }
    }
}

// Writes a CSV with one row per claim id CLM10000000+n and returns the file size in bytes.
std::uint64_t writeMinutesCsv(const std::filesystem::path& file, std::int64_t rows, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::ofstream out(file, std::ios::binary);
    out << "ClaimID,ICUMinutes,VentMinutes,ProcedureMinutes,AnaesthesiaMinutes,ICULevel\n";
    char line[160];
    for (std::int64_t n = 0; n < rows; ++n) {
        // Every fourth row has ICU minutes (60–4059) and a level, and every eighth also has
        // ventilation minutes. The level is "Level 3" when n is a multiple of 3: row 24 has vent
        // and Level 3, row 4 has Level 2 and no vent, and row 1 has 0 ICU minutes with empty vent
        // and level.
        const bool icu = n % 4 == 0;
        const int len = std::snprintf(line, sizeof line, "CLM%lld,%u,%s,%u,%u,%s\n",
                                      static_cast<long long>(10'000'000 + n), icu ? 60 + rng() % 4000 : 0u,
                                      icu && n % 8 == 0 ? std::to_string(30 + rng() % 2000).c_str() : "",
                                      static_cast<unsigned>(rng() % 300), static_cast<unsigned>(rng() % 200),
                                      icu ? (n % 3 == 0 ? "Level 3" : "Level 2") : "");
        // snprintf returns the length without the terminator, so only the text of the row is
        // written.
        out.write(line, len);
    }
    out.close();
    // The size is read after close, so all buffered bytes are counted.
    return std::filesystem::file_size(file);
}

}  // namespace orvane::bench
