/*
 * Sets ED triage levels on a workspace's emergency encounters, either from a claim list file or in
 * bulk over a review filter. The import reads the file and matches each named claim to its
 * encounter row, in at most two passes over the workspace's encounters. It checks every row and
 * writes only if no row failed. The bulk path selects rows through the review query, with a
 * predicate for emergency encounters, optionally only those without a level. Both paths end in
 * writeLevels, which stores the levels, clears the workspace's review confirmation and adds an
 * audit entry in one transaction.
 */
#include "claims/edtriage.h"

#include "claims/encounterrules.h"
#include "claims/internal/stageworkspace.h"
#include "claims/listfile.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "store/encounterqueries.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace orvane::claims {

namespace {

using internal::activePeriodIdOf;
using internal::unlockedWorkspace;

// Caps how many row problems are joined into the failure message; the rest are left out of the
// text.
constexpr std::size_t kMessagesShown = 20;

// Writes the levels, clears the confirmation and records the audit entry, all at once.
void writeLevels(store::Store& store, const store::Workspace& ws, const std::vector<store::TriageLevelWrite>& levels,
                 store::Json after) {
    store.runTransaction({"encounters", "workspaces", "auditLogs"}, [&] {
        store::setEncounterTriageLevels(store, levels);
        // The workspace row is updated only when a confirmation time is set, so an unconfirmed
        // workspace is not rewritten.
        if (ws.encountersReviewedAt)
            store.updateRecord<store::Workspace>(ws.id, store::Json{{"encountersReviewedAt", nullptr}});
        store::AuditEntry entry;
        entry.workspaceId = ws.id;
        entry.periodId = activePeriodIdOf(store, ws.id);
        entry.action = "ED_TRIAGE_IMPORT";
        entry.entityType = "encounters";
        entry.entityId = ws.id;
        entry.afterValue = std::move(after);
        store::addAuditEntry(store, entry);
    });
}

}  // namespace

std::optional<std::int64_t> readTriageLevel(std::string_view text) {
    auto t = text::trimView(text);
    // The "level" prefix is stripped, ignoring case, only when something follows it, so "Level"
    // alone stays as it is and then fails to parse.
    if (t.size() > 5 && text::iequals(t.substr(0, 5), "level")) t = text::trimView(t.substr(5));
    double v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole trimmed text must parse, so "3a" leaves end short and is refused; an empty text,
    // NaN and infinities are refused too.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    // Only whole numbers in range pass: "3.0" gives 3, while "3.5", "0" and "6" give none.
    if (v != std::floor(v) || v < 1 || v > 5) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

Result<TriageImportResult> importEdTriageLevels(store::Store& store, std::string_view workspaceId,
                                                const std::filesystem::path& file) {
    // A missing or locked workspace returns its error before the file is read.
    auto ws = unlockedWorkspace(store, workspaceId);
    if (!ws) return Result<TriageImportResult>(ws.errorValue());
    auto list = readClaimListFile(file);
    if (!list) return Result<TriageImportResult>(list.errorValue());
    const auto claimCols = columnsNamed(*list, {"claimid", "claim", "encounternumber"});
    const auto levelCols = columnsNamed(*list, {"edtriagelevel", "triagelevel", "triage", "ctas", "esi"});
    // Both column lists must find at least one column; otherwise the import stops before any
    // encounter is looked up.
    if (claimCols.empty() || levelCols.empty())
        return Result<TriageImportResult>::failure(
            "The file needs a claim ID column (ClaimID, Claim or EncounterNumber) and a triage level column "
            "(EDTriageLevel, TriageLevel, Triage, CTAS or ESI)");

    // The file's claims, then one pass over the workspace's encounters that
    // notes where each of them is stored and whether it is an emergency.
    struct Target {
        // The store row of the matched encounter, used as the target of the write.
        std::int64_t row = 0;
        bool found = false;
        // Set when the match came from the emergency-only pass.
        bool emergency = false;
        // The claim's slot in writes, or -1 until a valid row of the claim is seen.
        std::int64_t writeIndex = -1;
    };
    std::unordered_map<std::string, Target> targets;
    targets.reserve(list->rows.size());
    for (const auto& row : list->rows) {
        std::string claimId = firstValue(row, claimCols);
        // Rows without a claim ID add no target, and repeated IDs collapse into one entry through
        // try_emplace.
        if (!claimId.empty()) targets.try_emplace(std::move(claimId));
    }
    // A sound file names emergency encounters only, a small share of the
    // table: they are looked up first, and the other encounters only when some
    // of the file's claims were not among them (the import then fails).
    std::size_t found = 0;
    const auto lookUp = [&](const store::EncounterRowView& e, bool emergency) {
        const auto it = targets.find(std::string(e.encounterNumber));
        // A target that is already found is skipped, so the first matching encounter row wins and
        // found counts each claim once.
        if (it == targets.end() || it->second.found) return;
        it->second = {e.row, true, emergency};
        ++found;
    };
    store::forEachEncounterRow(store, workspaceId, [&](const store::EncounterRowView& e) {
        if (isEmergencyEncounter(e.columns)) lookUp(e, true);
    });
    // The second pass runs only when some claims are still unmatched. Claims matched there are
    // marked non-emergency, so their rows fail below.
    if (found < targets.size())
        store::forEachEncounterRow(store, workspaceId, [&](const store::EncounterRowView& e) {
            if (!isEmergencyEncounter(e.columns)) lookUp(e, false);
        });

    std::vector<std::string> problems;
    std::vector<store::TriageLevelWrite> writes;
    writes.reserve(targets.size());
    // Messages use the file's own row number for list row i, not the index i.
    const auto rowPrefix = [&](std::size_t i) { return "Row " + std::to_string(list->rowNumbers[i]) + ": "; };
    for (std::size_t i = 0; i < list->rows.size(); ++i) {
        const auto& row = list->rows[i];
        const std::string claimId = firstValue(row, claimCols);
        if (claimId.empty()) {
            problems.push_back(rowPrefix(i) + "no claim ID");
            continue;
        }
        const std::string levelText = firstValue(row, levelCols);
        const auto level = readTriageLevel(levelText);
        if (!level) {
            problems.push_back(rowPrefix(i) + "triage level \"" + levelText + "\" of claim " + claimId + " is not 1 to 5");
            continue;
        }
        // at cannot miss here: every row with a non-empty claim ID was added to targets above.
        auto& t = targets.at(claimId);
        if (!t.found || !t.emergency) {
            problems.push_back(rowPrefix(i) + "claim " + claimId +
                               (t.found ? " is not an emergency encounter" : " has no encounter in this workspace"));
            continue;
        }
        // A later row of a claim wins.
        if (t.writeIndex < 0) {
            // The first valid row of a claim appends a write and records its slot. A later row,
            // for example level 4 after level 2, replaces the level in that slot, so writes holds
            // one entry per claim.
            t.writeIndex = static_cast<std::int64_t>(writes.size());
            writes.push_back({t.row, *level});
        } else {
            writes[static_cast<std::size_t>(t.writeIndex)].level = *level;
        }
    }
    if (!problems.empty()) {
        std::string message;
        for (std::size_t i = 0; i < problems.size() && i < kMessagesShown; ++i) {
            // The separator goes before every message except the first, so a single problem gives
            // no separator.
            if (i) message += " | ";
            message += problems[i];
        }
        return Result<TriageImportResult>::failure(message);
    }
    TriageImportResult r;
    // imported counts distinct claims written, not file rows.
    r.imported = static_cast<std::int64_t>(writes.size());
    // The audit entry records the count and only the file's name, without its directory.
    writeLevels(store, *ws, writes, store::Json{{"count", r.imported}, {"file", file.filename().string()}});
    r.message = "Imported " + std::to_string(r.imported) + " triage level(s).";
    return r;
}

namespace {

// Keeps the filter's conditions but drops paging and fixes ascending key order, so a query built
// from it covers every matching encounter.
ReviewQuery wholeFilter(ReviewQuery filter) {
    filter.offset = 0;
    filter.limit = std::numeric_limits<std::int64_t>::max();
    filter.sortColumn = ReviewSortColumn::Key;
    filter.descending = false;
    return filter;
}

store::EncounterColumnsPredicate triageTarget(bool overwrite) {
    return [overwrite](const store::EncounterReviewColumns& e) {
        // With overwrite false, encounters that already have a level are excluded and keep it.
        return isEmergencyEncounter(e) && (overwrite || !e.edTriageLevel);
    };
}

}  // namespace

std::int64_t countEdTriageTargets(store::Store& store, std::string_view workspaceId, const ReviewQuery& filter,
                                  bool overwrite) {
    auto q = reviewPageQuery(store, workspaceId, wholeFilter(filter), triageTarget(overwrite));
    // Only totalCount of the result is used, so the limit is set to 0 because no rows are needed.
    q.limit = 0;
    return store::queryEncounterPage(store, workspaceId, q).totalCount;
}

Result<TriageBulkResult> setEdTriageForEncounters(store::Store& store, std::string_view workspaceId,
                                                  const ReviewQuery& filter, std::int64_t level, bool overwrite) {
    // The level is checked before the workspace is looked up, so an out-of-range level fails even
    // for a locked workspace.
    if (level < 1 || level > 5) return Result<TriageBulkResult>::failure("ED triage level must be between 1 and 5");
    auto ws = unlockedWorkspace(store, workspaceId);
    if (!ws) return Result<TriageBulkResult>(ws.errorValue());
    // This is the same query countEdTriageTargets counts, so its count matches the rows written
    // when nothing changed in between.
    const auto rows = store::encounterRowsMatching(
        store, workspaceId, reviewPageQuery(store, workspaceId, wholeFilter(filter), triageTarget(overwrite)));
    std::vector<store::TriageLevelWrite> writes;
    writes.reserve(rows.size());
    for (const auto row : rows) writes.push_back({row, level});
    TriageBulkResult r;
    r.updated = static_cast<std::int64_t>(writes.size());
    // With no matching encounters nothing is written: no audit entry is added and the confirmation
    // stays.
    if (r.updated > 0)
        writeLevels(store, *ws, writes, store::Json{{"count", r.updated}, {"level", level}, {"overwrite", overwrite}});
    r.message = "Set triage level " + std::to_string(level) + " on " + std::to_string(r.updated) + " encounter(s).";
    return r;
}

}  // namespace orvane::claims
