#pragma once
// A synthetic facility for the allocation benchmarks: a workspace with its
// costing period, final and overhead cost centres with GL rows and a full set
// of statistic values, a year of encounters, and a minutes feed file.

#include "store/store.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace orvane::bench {

struct SyntheticFacility {
    std::string workspaceId;
    std::string periodId;
    int finals = 0;
    int overheads = 0;
};

// Cost centres "cc-final-{i}" and "cc-overhead-{i}"; each overhead allocates by
// "TotalExp" (then "AllFTE"), and every cost centre has both values, so every
// overhead serves every other cost centre.
SyntheticFacility makeFacility(store::Store& store, int finals, int overheads, std::uint32_t seed = 7);

// Encounters of the period's year over the final cost centres: one in five
// inpatient (some still in hospital), the rest outpatient and day cases.
void addEncounters(store::Store& store, const SyntheticFacility& facility, std::int64_t count, std::uint32_t seed = 11);

// A minutes feed CSV of `rows` claims (ClaimID, ICUMinutes, VentMinutes,
// ProcedureMinutes, AnaesthesiaMinutes, ICULevel); returns its size in bytes.
std::uint64_t writeMinutesCsv(const std::filesystem::path& file, std::int64_t rows, std::uint32_t seed = 13);

}  // namespace orvane::bench
