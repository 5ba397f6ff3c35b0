#pragma once
// ED triage levels in bulk: imported from the emergency department's own
// export, or set for the emergency encounters of a filtered review table.

#include "claims/encounterreview.h"
#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::store {
class Store;
}

namespace orvane::claims {

// A level from 1 to 5 as written in a file: "3", "3.0", " Level 3 "; none otherwise.
std::optional<std::int64_t> readTriageLevel(std::string_view text);

struct TriageImportResult {
    std::int64_t imported = 0;
    std::string message;  // "Imported {n} triage level(s)."
};
// Reads claim IDs and levels from a CSV or workbook file. Every row is checked
// first: an unknown claim ID, a level outside 1..5 or a claim that is not an
// emergency encounter fails the row ("Row {n}: ..."), and any failed row fails
// the import with the first 20 messages joined by " | ", writing nothing.
// Otherwise the levels are written at once, the review confirmation is
// cleared and an ED_TRIAGE_IMPORT audit entry is written.
Result<TriageImportResult> importEdTriageLevels(store::Store& store, std::string_view workspaceId,
                                                const std::filesystem::path& file);

struct TriageBulkResult {
    std::int64_t updated = 0;
    std::string message;  // "Set triage level {level} on {n} encounter(s)."
};
// The emergency encounters of the filter (its paging is ignored) that have no
// level yet, or all of them with `overwrite`.
std::int64_t countEdTriageTargets(store::Store& store, std::string_view workspaceId, const ReviewQuery& filter,
                                  bool overwrite);
// Sets the level on those encounters in one write, clears the review
// confirmation and writes the audit entry. InvalidInput for a level outside
// 1..5, Conflict for a submitted workspace.
Result<TriageBulkResult> setEdTriageForEncounters(store::Store& store, std::string_view workspaceId,
                                                  const ReviewQuery& filter, std::int64_t level, bool overwrite);

}  // namespace orvane::claims
