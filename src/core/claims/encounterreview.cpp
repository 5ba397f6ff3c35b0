/*
 * Implements the review stage for generated encounters. It auto-fills blank outpatient OP
 * attendance, edits one encounter's triage level and attendance, counts readiness, builds and runs
 * the paged review query, confirms the review and resets the stage's data. Every write first
 * checks unlockedWorkspace and returns its failure unchanged. A write that changes encounters also
 * clears the workspace's encountersReviewedAt in the same transaction, so a confirmation only ever
 * covers the data it saw. Completeness and review need are judged against the workspace's final
 * cost centre ids, which each call reads fresh from the store.
 */
#include "claims/encounterreview.h"

#include "claims/activitylist.h"
#include "claims/encountergeneration.h"
#include "claims/encounterrules.h"
#include "claims/internal/stageworkspace.h"
#include "common/text.h"
#include "common/timeutil.h"
#include "reference/vocabulary.h"
#include "store/clearclaims.h"
#include "store/encounterqueries.h"
#include "store/keyorder.h"
#include "store/records/ledgerrecords.h"
#include "store/records/workspacerecords.h"
#include "store/store.h"
#include "store/workspaces.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace orvane::claims {

namespace {

using store::iv;
using internal::activePeriodIdOf;
using internal::unlockedWorkspace;

using internal::isFinalCostCenter;

// Suffix for counts in user messages: 1 gives "", while 0 and 2 give "s".
std::string plural(std::int64_t n) { return n == 1 ? "" : "s"; }

// Ids of the workspace's cost centres that isFinalCostCenter accepts. An empty set makes the
// completeness rules accept any non-empty cost centre id instead.
std::set<std::string, std::less<>> finalCostCenterIds(store::Store& store, std::string_view workspaceId) {
    std::set<std::string, std::less<>> ids;
    store.forEachWhere<store::CostCenter>("workspaceId", {iv(workspaceId)}, [&](const store::CostCenter& cc) {
        if (isFinalCostCenter(cc)) ids.insert(cc.id);
    });
    return ids;
}

// Writes only when a confirmation stamp exists, so an edit in an unconfirmed workspace adds no
// workspace write. Callers run it inside a transaction that lists "workspaces".
void clearReviewConfirmation(store::Store& store, const store::Workspace& ws) {
    if (ws.encountersReviewedAt)
        store.updateRecord<store::Workspace>(ws.id, store::Json{{"encountersReviewedAt", nullptr}});
}

// Flagged for review, or not ready.
bool needsReviewOf(const store::EncounterReviewColumns& e, const std::set<std::string, std::less<>>& finals) {
    return e.opAttendanceNeedsReview.value_or(false) || !isEncounterComplete(e, finals);
}

// A missing confidence reads as 0, so it never qualifies. A value typed by hand (source "manual")
// never qualifies either, whatever its confidence.
bool autoFilledHighConfidence(const store::EncounterReviewColumns& e) {
    return e.opAttendanceType && !text::trimView(*e.opAttendanceType).empty() && e.opAttendanceSource &&
           *e.opAttendanceSource != "manual" && !e.opAttendanceNeedsReview.value_or(false) &&
           e.opAttendanceConfidence.value_or(0) >= 0.8;
}

}  // namespace

// ---------------------------------------------------------------- auto-fill

Result<AutoFillResult> autoFillOpAttendance(store::Store& store, std::string_view workspaceId,
                                            Progress<ProgressSnapshot>* progress) {
    // The failure from unlockedWorkspace is returned as is; per the header it is Conflict for a
    // submitted workspace.
    auto ws = unlockedWorkspace(store, workspaceId);
    if (!ws) return Result<AutoFillResult>(ws.errorValue());
    const store::IndexKey wsKey{iv(workspaceId)};

    // The chronology comes from every encounter; the blank outpatient ones are kept whole.
    std::vector<std::string> numbers, patients, dates;
    std::vector<std::int64_t> codes;
    std::vector<store::Encounter> blanks;
    // The four parallel vectors record every encounter, not only the blank ones, so the chronology
    // sees a patient's other visits when placing a blank one. Blank encounters are copied whole so
    // they can be edited and written back.
    store.forEachWhere<store::Encounter>("workspaceId", wsKey, [&](const store::Encounter& e) {
        numbers.push_back(e.encounterNumber);
        patients.push_back(e.patientId);
        dates.push_back(e.admissionDate);
        codes.push_back(e.sourceEncounterTypeCode);
        if (isOutpatientEncounter(e) && text::trimView(e.opAttendanceType.value_or("")).empty()) blanks.push_back(e);
    });
    AutoFillResult r;
    // With nothing blank, the function returns before the chronology is built or any claim is
    // scanned.
    if (blanks.empty()) {
        r.title = "No Missing OP Attendance";
        r.message = "All required OP attendance values are already populated.";
        return r;
    }
    std::vector<ChronologyRecord> records;
    records.reserve(numbers.size());
    // Index i ties the four vectors back into one record per encounter, in the order the scan met
    // them.
    for (std::size_t i = 0; i < numbers.size(); ++i) records.push_back({numbers[i], patients[i], codes[i], dates[i]});
    const auto chronology = opAttendanceChronology(records);

    // The earliest claim row of each blank encounter's claim ID.
    std::unordered_map<std::string, std::optional<std::string>> activitiesOf;
    // Seeds one empty slot per blank claim ID; for a repeated encounter number, emplace keeps a
    // single slot. The key-order scan then fills each slot, and claims of non-blank encounters
    // fail the find and are skipped.
    for (const auto& e : blanks) activitiesOf.emplace(e.encounterNumber, std::nullopt);
    store::forEachWhereInKeyOrder<store::Claim>(store, "workspaceId", wsKey, [&](const store::Claim& c) {
        const auto it = activitiesOf.find(c.claimId);
        // The !it->second test keeps only the first row in key order. Later rows with the same
        // claim ID are ignored.
        if (it != activitiesOf.end() && !it->second) it->second = c.activitiesJson;
    });

    const std::string now = timeutil::isoUtcNow();
    std::vector<store::Encounter> changed;
    for (auto& e : blanks) {
        OpAttendancePrefillInput in;
        in.encounterTypeCode = e.sourceEncounterTypeCode;
        in.encounterNumber = e.encounterNumber;
        // operator[] inserts nothing here because every blank number was seeded. A claim ID with
        // no claim row leaves activitiesJson unset.
        const auto& json = activitiesOf[e.encounterNumber];
        if (json) in.activitiesJson = *json;
        in.chronology = &chronology;
        auto s = prefillOpAttendance(in);
        // When prefill suggests nothing, the encounter is neither changed nor counted.
        if (!s) continue;
        // A source other than these three still counts in updated but in none of the per-source
        // figures.
        if (s->source == "cpt") ++r.fromCpt;
        else if (s->source == "chronology") ++r.fromChronology;
        else if (s->source == "fallback") ++r.fromFallback;
        if (s->needsReview) ++r.flaggedForReview;
        e.opAttendanceType = s->value;
        e.opAttendanceSource = s->source;
        e.opAttendanceConfidence = s->confidence;
        e.opAttendanceNeedsReview = s->needsReview;
        e.opAttendanceUpdatedAt = now;
        // Moving out of blanks leaves blanks.size() intact, and that size serves as the progress
        // total.
        changed.push_back(std::move(e));
        // Reports once every 1000 changes. The total is the number of blanks, which can exceed the
        // final updated count when some blanks get no suggestion.
        if (progress && changed.size() % 1000 == 0)
            progress->report({"autofill", "Filling OP attendance", static_cast<std::int64_t>(changed.size()),
                              static_cast<std::int64_t>(blanks.size())});
    }
    r.updated = static_cast<std::int64_t>(changed.size());
    // When prefill gave nothing for any blank, nothing is written and the no-blank result is
    // returned with updated 0.
    if (changed.empty()) {
        r.title = "No Missing OP Attendance";
        r.message = "All required OP attendance values are already populated.";
        return r;
    }
    // The changed encounters and the clearing of the confirmation commit together.
    store.runTransaction({"encounters", "workspaces"}, [&] {
        store.putRecords(changed);
        clearReviewConfirmation(store, *ws);
    });
    r.title = "OP Attendance Auto-Filled";
    // For example, 3 updated (CPT 2, Chronology 1, Fallback 0) with 1 flagged reads "3 encounters
    // updated (CPT: 2, Chronology: 1, Fallback: 0). 1 flagged for review."
    r.message = std::to_string(r.updated) + " encounter" + plural(r.updated) + " updated (CPT: " +
                std::to_string(r.fromCpt) + ", Chronology: " + std::to_string(r.fromChronology) +
                ", Fallback: " + std::to_string(r.fromFallback) + "). " + std::to_string(r.flaggedForReview) +
                " flagged for review.";
    return r;
}

// ---------------------------------------------------------------- editing

Result<store::Encounter> updateEncounterMetadata(store::Store& store, std::string_view encounterId,
                                                 const EncounterMetadataChanges& changes) {
    auto e = store.getRecord<store::Encounter>(encounterId);
    // The encounter is found first because its workspace id is needed for the lock check.
    if (!e) return Result<store::Encounter>::failure("Encounter not found: " + std::string(encounterId), ErrorKind::NotFound);
    auto ws = unlockedWorkspace(store, e->workspaceId);
    if (!ws) return Result<store::Encounter>(ws.errorValue());
    // The outer optional asks for a change. An inner empty value clears the level, so {nullopt}
    // removes it, while 0 or 6 is refused.
    if (changes.edTriageLevel) {
        const auto& level = *changes.edTriageLevel;
        // The check runs before any attendance edit reaches the store, so a bad level writes
        // nothing even when an attendance change came with it.
        if (level && (*level < 1 || *level > 5))
            return Result<store::Encounter>::failure("ED triage level must be between 1 and 5");
        e->edTriageLevel = level;
    }
    if (changes.opAttendanceType) {
        // A recognised or kept text is stamped as a manual entry with confidence 1.0 and no review
        // flag. A blank text, for which normalize returns none, erases all five attendance fields.
        if (const auto value = normalizeOpAttendance(*changes.opAttendanceType)) {
            e->opAttendanceType = *value;
            e->opAttendanceSource = "manual";
            e->opAttendanceConfidence = 1.0;
            e->opAttendanceNeedsReview = false;
            e->opAttendanceUpdatedAt = timeutil::isoUtcNow();
        } else {
            e->opAttendanceType.reset();
            e->opAttendanceSource.reset();
            e->opAttendanceConfidence.reset();
            e->opAttendanceNeedsReview.reset();
            e->opAttendanceUpdatedAt.reset();
        }
    }
    // The record is rewritten and the confirmation cleared even when neither change is set.
    store.runTransaction({"encounters", "workspaces"}, [&] {
        store.putRecord(*e);
        clearReviewConfirmation(store, *ws);
    });
    return std::move(*e);
}

std::optional<store::Encounter> findEncounterByClaimId(store::Store& store, std::string_view workspaceId,
                                                       std::string_view claimId) {
    std::optional<store::Encounter> found;
    // Searches the encounterNumber index by claim ID across all workspaces and skips matches from
    // other workspaces. The first match in this workspace is kept, and false is returned to end
    // the scan.
    store.forEachWhere<store::Encounter>("encounterNumber", {iv(claimId)}, [&](const store::Encounter& e) {
        if (e.workspaceId != workspaceId) return true;
        found = e;
        return false;
    });
    return found;
}

// ---------------------------------------------------------------- readiness

ReviewReadiness getReviewReadiness(store::Store& store, std::string_view workspaceId) {
    const auto finals = finalCostCenterIds(store, workspaceId);
    ReviewReadiness r;
    // Each callback covers a group of n encounters that share the same review columns, so every
    // figure adds n rather than 1. The type tallies are exclusive, but the missing counts overlap:
    // one emergency encounter with no cost centre and no triage adds to both.
    store::forEachEncounterReviewGroup(store, workspaceId, [&](const store::EncounterReviewColumns& e, std::int64_t n) {
        r.total += n;
        if (e.type == "inpatient") r.inpatientCount += n;
        else if (e.type == "outpatient") r.outpatientCount += n;
        else if (e.type == "emergency") r.emergencyCount += n;
        else if (e.type == "day_case") r.dayCaseCount += n;
        if (e.type.empty()) r.missingTypeCount += n;
        // Mirrors the cost-centre rule in isEncounterComplete, so the missing counts explain the
        // incomplete count.
        if (finals.empty() ? e.costCenterId.empty() : !finals.contains(e.costCenterId)) r.missingCostCenterCount += n;
        if (isEmergencyEncounter(e) && !(e.edTriageLevel && *e.edTriageLevel >= 1 && *e.edTriageLevel <= 5))
            r.missingEdTriageCount += n;
        if (isOutpatientEncounter(e) && text::trimView(e.opAttendanceType.value_or("")).empty())
            r.missingOpAttendanceCount += n;
        // readyCount plus incompleteCount always equals total.
        if (isEncounterComplete(e, finals)) r.readyCount += n;
        else r.incompleteCount += n;
        if (autoFilledHighConfidence(e)) r.autoFilledHighConfidenceCount += n;
        // needsReviewOf includes every incomplete encounter, so reviewNeededCount is never below
        // incompleteCount.
        if (needsReviewOf(e, finals)) r.reviewNeededCount += n;
    });
    return r;
}

// ---------------------------------------------------------------- the review table

store::EncounterPageQuery reviewPageQuery(store::Store& store, std::string_view workspaceId, const ReviewQuery& query,
                                          store::EncounterColumnsPredicate also) {
    store::EncounterPageQuery q;
    q.type = query.type;
    q.search = std::string(text::trimView(query.search));
    if (query.needsReviewOnly) {
        // The final set is built once and shared by pointer, so copies of the keep function share
        // a single set. The `also` filter applies only after the review test passes.
        auto finals = std::make_shared<const std::set<std::string, std::less<>>>(finalCostCenterIds(store, workspaceId));
        q.keep = [finals, also](const store::EncounterReviewColumns& e) {
            return needsReviewOf(e, *finals) && (!also || also(e));
        };
    } else {
        // Without needsReviewOnly, keep is just `also`, which may be empty.
        q.keep = std::move(also);
    }
    // Every ReviewSortColumn value maps to one store sort. A new enumerator would leave q.sort at
    // its default.
    switch (query.sortColumn) {
        case ReviewSortColumn::EncounterNumber: q.sort = store::EncounterSort::EncounterNumber; break;
        case ReviewSortColumn::PatientId: q.sort = store::EncounterSort::PatientId; break;
        case ReviewSortColumn::Type: q.sort = store::EncounterSort::Type; break;
        case ReviewSortColumn::CostCenter: q.sort = store::EncounterSort::CostCenterId; break;
        case ReviewSortColumn::Key: q.sort = store::EncounterSort::Key; break;
    }
    q.descending = query.descending;
    q.offset = query.offset;
    q.limit = query.limit;
    return q;
}

ReviewPage queryReviewPage(store::Store& store, std::string_view workspaceId, const ReviewQuery& query) {
    // Readiness and review need are recomputed per row from the same rules, so the table agrees
    // with getReviewReadiness.
    const auto finals = finalCostCenterIds(store, workspaceId);
    std::unordered_map<std::string, std::string> names;
    store.forEachWhere<store::CostCenter>("workspaceId", {iv(workspaceId)},
                                          [&](const store::CostCenter& cc) { names.emplace(cc.id, cc.name); });
    auto page = store::queryEncounterPage(store, workspaceId, reviewPageQuery(store, workspaceId, query));
    ReviewPage out;
    out.totalCount = page.totalCount;
    for (auto& e : page.encounters) {
        ReviewRow row;
        const auto cols = reviewColumnsOf(e);
        row.ready = isEncounterComplete(cols, finals);
        row.needsReview = needsReviewOf(cols, finals);
        // An id that names no cost centre of this workspace leaves the name empty.
        if (const auto it = names.find(e.costCenterId); it != names.end()) row.costCenterName = it->second;
        row.encounter = std::move(e);
        out.rows.push_back(std::move(row));
    }
    return out;
}

// ---------------------------------------------------------------- confirm, reset

Result<std::string> confirmEncountersReview(store::Store& store, std::string_view workspaceId) {
    auto ws = unlockedWorkspace(store, workspaceId);
    if (!ws) return Result<std::string>(ws.errorValue());
    // Readiness is recounted here, not taken from the caller, so the check sees the current data.
    const auto readiness = getReviewReadiness(store, workspaceId);
    if (readiness.total == 0)
        return Result<std::string>::failure("No encounters to review. Generate encounters first.", ErrorKind::Conflict);
    // For example, 1 incomplete gives "Resolve 1 incomplete encounter before confirming review."
    // and 4 gives "Resolve 4 incomplete encounters before confirming review."
    if (readiness.incompleteCount > 0)
        return Result<std::string>::failure("Resolve " + std::to_string(readiness.incompleteCount) +
                                                " incomplete encounter" + plural(readiness.incompleteCount) +
                                                " before confirming review.",
                                            ErrorKind::Conflict);
    const std::string now = timeutil::isoUtcNow();
    // The stamp and its audit entry commit together. The returned string is the same instant
    // written to the workspace.
    store.runTransaction({"workspaces", "auditLogs"}, [&] {
        store.updateRecord<store::Workspace>(workspaceId, store::Json{{"encountersReviewedAt", now}});
        store::AuditEntry entry;
        entry.workspaceId = std::string(workspaceId);
        entry.periodId = activePeriodIdOf(store, workspaceId);
        entry.action = "ENCOUNTER_REVIEW";
        entry.entityType = "encounters";
        entry.entityId = std::string(workspaceId);
        entry.afterValue = store::Json{{"encounterCount", readiness.total}, {"reviewedAt", now}};
        store::addAuditEntry(store, entry);
    });
    return now;
}

// Counts only what the dialog shows, with no lock check. The reset itself also removes import
// records and activity-code mappings that are not counted here.
ResetCounts resetPreview(store::Store& store, std::string_view workspaceId) {
    const store::IndexKey key{iv(workspaceId)};
    ResetCounts c;
    c.claimsDeleted = store.countWhere<store::Claim>("workspaceId", key);
    c.cliniciansDeleted = store.countWhere<store::ClinicianMapping>("workspaceId", key);
    c.encountersDeleted = store.countWhere<store::Encounter>("workspaceId", key);
    return c;
}

Result<ResetCounts> resetEncountersData(store::Store& store, std::string_view workspaceId) {
    auto ws = unlockedWorkspace(store, workspaceId);
    if (!ws) return Result<ResetCounts>(ws.errorValue());
    ResetCounts c;
    // The deletions, the workspace reset and the audit entry run in one transaction over these
    // tables.
    store.runTransaction({"claims", "clinicianMappings", "encounters", "claimsImports", "activityCodeMappings",
                          "workspaces", "auditLogs"},
                         [&] {
                             const auto cleared = store::clearClaimsData(store, workspaceId);
                             c.claimsDeleted = cleared.claimsDeleted;
                             c.cliniciansDeleted = cleared.cliniciansDeleted;
                             c.encountersDeleted = cleared.encountersDeleted;
                             // The workspace's encounter figure follows its encounters.
                             store.updateRecord<store::Workspace>(
                                 workspaceId, store::Json{{"encountersReviewedAt", nullptr}, {"encounterCount", 0}});
                             store::AuditEntry entry;
                             entry.workspaceId = std::string(workspaceId);
                             entry.periodId = activePeriodIdOf(store, workspaceId);
                             entry.action = "ENCOUNTER_RESET";
                             entry.entityType = "encounters";
                             entry.entityId = std::string(workspaceId);
                             entry.afterValue = store::Json{{"claimsDeleted", c.claimsDeleted},
                                                            {"cliniciansDeleted", c.cliniciansDeleted},
                                                            {"encountersDeleted", c.encountersDeleted}};
                             store::addAuditEntry(store, entry);
                         });
    // For example, 10 claims, 2 clinicians and 8 encounters read "Cleared 10 claims, 2 clinicians,
    // and 8 encounters."
    c.message = "Cleared " + std::to_string(c.claimsDeleted) + " claims, " + std::to_string(c.cliniciansDeleted) +
                " clinicians, and " + std::to_string(c.encountersDeleted) + " encounters.";
    return c;
}

}  // namespace orvane::claims
