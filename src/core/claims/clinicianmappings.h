#pragma once
// Clinician mappings (licence ID -> DoH specialty and sub-specialty) of a
// workspace: lookup and upserts, the known clinicians of the imports, licence
// prefixes with their suggested specialties, the prefix mapping, the HR roster
// import, and the activity-code rules that costing reads.

#include "common/result.h"
#include "store/records/claimrecords.h"
#include "store/records/pipelinerecords.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {
class Store;
}

namespace orvane::claims {

// ---------------------------------------------------------------- mappings

// The mapping of a clinician ID in a workspace, or none.
std::optional<store::ClinicianMapping> findClinicianMapping(store::Store& store, std::string_view workspaceId,
                                                            std::string_view clinicianId);
// Every mapping row of the workspace, in key order.
std::vector<store::ClinicianMapping> listClinicianMappings(store::Store& store, std::string_view workspaceId);

// The values of an upsert. Fields left empty keep the stored value of an
// existing row; a new row gets a new id, `createdAt` and `updatedAt`.
struct ClinicianMappingValues {
    std::string clinicianId;
    std::optional<std::string> clinicianName;
    std::optional<std::string> specialty;  // a new row without one stores an empty specialty
    std::optional<std::string> subSpecialty;
    std::optional<std::string> costCenterId;
    std::optional<std::string> source;       // "manual", "suggested" or "imported"
    std::optional<std::string> suggestedBy;  // "license_pattern" or "roster"
    std::optional<std::string> approvedBy;
    std::optional<std::string> approvedAt;
    bool clearSubSpecialty = false;  // a manual save without a sub-specialty removes the stored one
};

// Upserts by workspace and clinician ID; returns the row id.
std::string saveClinicianMapping(store::Store& store, std::string_view workspaceId,
                                 const ClinicianMappingValues& values);
// Upserts the list in order, in one transaction; returns the number written.
std::int64_t saveClinicianMappings(store::Store& store, std::string_view workspaceId,
                                   const std::vector<ClinicianMappingValues>& values);
void deleteClinicianMapping(store::Store& store, std::string_view id);

// A known clinician; mapped as claims::isClinicianMapped says.
struct KnownClinician {
    std::string clinicianId;
    bool mapped = false;
    std::optional<store::ClinicianMapping> mapping;  // the mapping row, when there is one
};
// The clinician IDs of the workspace's import records (import order), then the
// IDs of its mapping rows that are not among them.
std::vector<KnownClinician> listKnownClinicians(store::Store& store, std::string_view workspaceId);

// Mapping in the review table (source "manual") or removal by clinician ID.
// Refuses a specialty that is not a DoH specialty and a sub-specialty that is
// not one of the specialty's, with the reason.
Result<std::string> mapClinicianManually(store::Store& store, std::string_view workspaceId,
                                         std::string_view clinicianId, std::string_view specialty,
                                         std::optional<std::string_view> subSpecialty);
// "Add Clinician": the ID is trimmed and upper-cased; refused when empty, shorter
// than 2 characters or already known. Returns the new row id.
Result<std::string> addClinicianByHand(store::Store& store, std::string_view workspaceId, std::string_view typedId);

// ---------------------------------------------------------------- licence prefixes

// The leading run of letters A-Z of the upper-cased ID; "OTHER" when it does not begin with one.
std::string licencePrefix(std::string_view clinicianId);

struct PrefixGroup {
    std::string prefix;
    std::vector<std::string> clinicianIds;  // in the order given
};
// Largest group first; groups of equal size in order of first appearance.
std::vector<PrefixGroup> groupByLicencePrefix(const std::vector<std::string>& clinicianIds);

// The specialties of the table row with the longest prefix the upper-cased ID
// begins with, limited to the DoH specialties, in table order; empty when none.
std::vector<std::string> suggestSpecialtiesForLicence(std::string_view clinicianId);
// The pre-selected specialty of a prefix group: the first suggestion for the
// prefix followed by digits; empty when there is none.
std::string defaultSpecialtyForPrefix(std::string_view prefix);

struct PrefixChoice {
    std::string specialty;
    std::optional<std::string> subSpecialty;
};
// Maps every unmapped clinician (no row or an empty specialty) of each group
// whose chosen specialty is not empty, with source "suggested". Returns the
// number of clinicians mapped. A specialty outside the DoH list is refused.
Result<std::int64_t> applyPrefixMappings(store::Store& store, std::string_view workspaceId,
                                         const std::map<std::string, PrefixChoice>& choices);

// ---------------------------------------------------------------- HR roster

struct RosterImportResult {
    std::int64_t importedCount = 0;
    std::int64_t skipped = 0;
    std::vector<std::string> warnings;
    std::string message;  // "Imported {n} clinician mappings (skipped {s}, warnings {w})."
};
// Reads a CSV or XLSX roster (by the name's ending), upserts its usable rows in
// file order with source "imported" and writes the audit entry. A file that
// cannot be read, or whose header has no clinician ID or specialty column,
// fails and writes nothing.
Result<RosterImportResult> importClinicianRoster(store::Store& store, std::string_view workspaceId,
                                                 const std::filesystem::path& file,
                                                 const std::optional<std::string>& periodId = std::nullopt);

// ---------------------------------------------------------------- activity-code mappings

// "*" matches all; an equal pattern matches; "X*" or "X%" a prefix; "low-high"
// the codes between the trimmed bounds in text order, inclusive; anything else
// (and an empty pattern) matches nothing. Compared as given.
bool matchCodePattern(std::string_view code, std::string_view pattern);
// The same over trimmed, upper-cased code and pattern.
bool matchCodePatternNormalized(std::string_view code, std::string_view pattern);

// The workspace's activity-code mappings, highest priority first (then key order).
std::vector<store::ActivityCodeMapping> listActivityCodeMappings(store::Store& store, std::string_view workspaceId);
// Upserts by workspace, activity type and code pattern; returns the row id.
// Refuses a bucket that is not a cost bucket and an empty pattern.
Result<std::string> saveActivityCodeMapping(store::Store& store, std::string_view workspaceId,
                                            store::ActivityCodeMapping mapping);
void deleteActivityCodeMapping(store::Store& store, std::string_view id);

}  // namespace orvane::claims
