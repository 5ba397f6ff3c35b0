#pragma once
// A synthetic costed year for the benchmarks of the stages after costing: one
// facility's workspace with its active period, clinician mappings, a claim per
// encounter (about 1.5 KB with its activity list), minutes for admitted stays
// and theatre cases, and encounters carrying cost lines by DoH bucket and cost
// type as the costing engine leaves them. Every record is one the submission
// builder accepts. The same options give the same year.

#include "store/store.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace orvane::bench {

struct CostedYearOptions {
    std::int64_t encounters = 1'000'000;
    int year = 2024;
    std::uint32_t seed = 1;
};

struct CostedYear {
    std::string workspaceId;
    std::string facilityId;
    std::int64_t encounters = 0;
    std::int64_t submitted = 0;   // encounters outside WIP categories 2 and 3
    std::int64_t costLines = 0;
};

// Writes the year into an empty store, in batches (memory stays small).
CostedYear writeCostedYear(store::Store& store, const CostedYearOptions& options);

// A store of the year kept in `dir` between runs: written once (marked
// complete at the end) and reopened afterwards.
CostedYear openCostedYear(const std::filesystem::path& dir, const CostedYearOptions& options);

// The same year as it stands before encounter generation: the workspace with
// its active period, final cost centres (a bucket each) and two overheads
// with GL rows, so that the Encounters stage is open; clinician mappings; the
// claims of two imports (the second repeats 1% of the claim IDs) with their
// import records, and 2% of the claims in the year before. No encounters.
struct IntakeYear {
    std::string workspaceId;
    std::int64_t claims = 0;
    std::int64_t claimIds = 0;
    std::int64_t inPeriodClaimIds = 0;
};

IntakeYear writeIntakeYear(store::Store& store, const CostedYearOptions& options);
// Written once into `dir` (marked complete at the end) and reopened afterwards.
IntakeYear openIntakeYear(const std::filesystem::path& dir, const CostedYearOptions& options);

}  // namespace orvane::bench
