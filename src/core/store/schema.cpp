/*
 * Defines each table of the store, with the schema version that introduced it and the indexes it
 * has had, each index bounded by the versions in which it exists. tables() builds that list once.
 * For a given version, the TableDef queries then derive the live indexes, the columns to bind from
 * their fields, and the physical indexes. The physical set drops byLastField indexes and any
 * single-field index that a compound index can serve. findTable and table look tables up by name,
 * and clearAllTables names the tables to empty.
 */
#include "store/schema.h"

#include "store/storeerror.h"

#include <algorithm>

namespace orvane::store {

// Joins the fields with '+', so {"workspaceId","periodId"} becomes "workspaceId+periodId" and a
// single field is named by itself. findIndex matches on this name.
std::string IndexDef::name() const {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += '+';
        out += fields[i];
    }
    return out;
}

// Keeps declaration order and returns pointers into indexes, which stay valid because tables()
// holds its TableDefs for the life of the program.
std::vector<const IndexDef*> TableDef::indexesAt(int version) const {
    std::vector<const IndexDef*> out;
    for (const auto& ix : indexes)
        if (ix.existsAt(version)) out.push_back(&ix);
    return out;
}

// The union of the fields of every live index, in first-seen order and without repeats, including
// the fields of byLastField and folded indexes. For claims at version 4 the singles already give
// all eight columns and the compounds add none; settings gives an empty list.
std::vector<std::string> TableDef::columnsAt(int version) const {
    std::vector<std::string> cols;
    for (const auto* ix : indexesAt(version))
        for (const auto& f : ix->fields)
            if (std::find(cols.begin(), cols.end(), f) == cols.end()) cols.push_back(f);
    return cols;
}

const IndexDef* TableDef::findIndex(std::string_view name, int version) const {
    // Accepts a bracketed name, so "[workspaceId+periodId]" finds the same index as
    // "workspaceId+periodId". A name shorter than two characters is compared as it stands.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    for (const auto* ix : indexesAt(version))
        if (ix->name() == name) return ix;
    return nullptr;
}

// Returns the compound index that makes a single-field index unnecessary at this version, or
// nullptr. A compound index is never folded. The prefix match is tried before the skip-scan, so
// when both could serve a field, the first compound that starts with it wins.
const IndexDef* TableDef::foldedInto(const IndexDef& single, int version) const {
    if (single.compound()) return nullptr;
    const auto all = indexesAt(version);
    const std::string& field = single.fields.front();
    // byLastField compounds are excluded here, so they never serve another index.
    const auto physicalCompound = [](const IndexDef* other) { return other->compound() && !other->byLastField; };
    // A compound index that starts with the field serves it directly.
    for (const auto* other : all)
        if (physicalCompound(other) && other->fields.front() == field) return other;
    // One that starts with workspaceId and continues with the field serves it by a
    // skip-scan: a store holds a handful of workspaces, so that is one seek per workspace.
    for (const auto* other : all)
        if (physicalCompound(other) && other->fields[0] == kSkipScanLead && other->fields[1] == field) return other;
    // Claims reach this line for patientId: no compound starts with it, and the only one holding
    // it second is byLastField, so its single index stays physical.
    return nullptr;
}

// The live indexes minus byLastField ones and the singles for which foldedInto finds a compound.
// In glStagingRows at version 13, workspaceId folds into workspaceId+periodId by prefix. costType
// and sourceSystem are neither first nor second in any compound, so they stay.
std::vector<const IndexDef*> TableDef::physicalIndexesAt(int version) const {
    std::vector<const IndexDef*> out;
    for (const auto* ix : indexesAt(version))
        if (!ix->byLastField && !foldedInto(*ix, version)) out.push_back(ix);
    return out;
}

namespace {

// An until of 0, the default, is what every index still present uses; since defaults to 1.
IndexDef ix(std::vector<std::string> fields, int since = 1, int until = 0) {
    return IndexDef{std::move(fields), since, until};
}

// Keeps the index out of physicalIndexesAt and out of foldedInto's candidates, while columnsAt
// still binds its fields.
IndexDef byLastField(IndexDef def) {
    def.byLastField = true;
    return def;
}

// Single-field indexes created with their table.
std::vector<IndexDef> singles(std::initializer_list<const char*> fields, int since) {
    std::vector<IndexDef> out;
    // Each field becomes its own index, with no until.
    for (const char* f : fields) out.push_back(ix({f}, since));
    return out;
}

// Appends b to a by move, so a table's singles and compound indexes can be written as one
// expression.
std::vector<IndexDef> operator+(std::vector<IndexDef> a, std::vector<IndexDef> b) {
    a.insert(a.end(), std::make_move_iterator(b.begin()), std::make_move_iterator(b.end()));
    return a;
}

// Each entry gives the table name, the version it first appears in and its indexes. An index's
// since may be later than its table's. findTable scans the tables in this order.
std::vector<TableDef> buildTables() {
    std::vector<TableDef> t;
    t.push_back({"settings", 1, {}});
    t.push_back({"workspaces", 1, singles({"name", "facilityId", "status", "createdAt"}, 1)});
    t.push_back({"costingPeriods", 1, singles({"workspaceId", "year", "status", "startDate", "endDate"}, 1)});
    // dohOverheadType is added at version 2 to a table created at version 1, so a store at version
    // 1 lacks that index.
    t.push_back({"costCenters", 1,
                 singles({"workspaceId", "code", "type", "bucket", "parentId", "isActive"}, 1) +
                     std::vector<IndexDef>{ix({"dohOverheadType"}, 2)}});
    t.push_back({"glAccounts", 1, singles({"workspaceId", "code", "costType", "costCenterId", "isIncluded"}, 1)});
    t.push_back({"glStagingRows", 13,
                 singles({"workspaceId", "periodId", "costCenterId", "costType", "sourceSystem"}, 13) +
                     std::vector<IndexDef>{ix({"workspaceId", "periodId"}, 13),
                                           ix({"workspaceId", "costCenterId", "costType"}, 13)}});
    // admissionDate, dischargeDate and wipCategory exist from version 1 until 18. From version 16
    // the workspaceId single folds into the nine-field compound, the first compound listed that
    // starts with it.
    t.push_back({"encounters", 1,
                 singles({"workspaceId", "patientId", "encounterNumber", "type", "costCenterId"}, 1) +
                     // Nothing looks encounters up or orders them by these, and each
                     // cost a sort of the whole table after every generation.
                     std::vector<IndexDef>{ix({"admissionDate"}, 1, 18), ix({"dischargeDate"}, 1, 18),
                                           ix({"wipCategory"}, 1, 18)} +
                     // What the review's readiness rules read, so that counts and
                     // filters over a year's encounters read this index alone.
                     std::vector<IndexDef>{ix({"workspaceId", "type", "sourceEncounterTypeCode", "costCenterId",
                                               "edTriageLevel", "opAttendanceType", "opAttendanceSource",
                                               "opAttendanceConfidence", "opAttendanceNeedsReview"},
                                              16),
                                           // The review table's search reads both columns from
                                           // it, and its claim ID sort walks it; it serves the
                                           // look-ups by claim ID as well.
                                           ix({"workspaceId", "encounterNumber", "patientId"}, 17)}});
    t.push_back({"allocationConfigs", 1, singles({"workspaceId", "name", "method", "createdAt"}, 1)});
    // workspaceId+costCenterId+statistic lives from version 2 until 7 and is replaced at 7 by one
    // with periodId in second place.
    t.push_back({"allocationStatData", 2,
                 singles({"workspaceId", "costCenterId", "statistic", "periodId", "source", "updatedAt"}, 2) +
                     std::vector<IndexDef>{ix({"workspaceId", "costCenterId", "statistic"}, 2, 7),
                                           ix({"workspaceId", "periodId", "costCenterId", "statistic"}, 7)}});
    t.push_back({"allocationRuns", 2, singles({"workspaceId", "periodId", "method", "status", "createdAt"}, 2)});
    t.push_back({"reconciliationReports", 1, singles({"workspaceId", "periodId", "createdAt"}, 1)});
    t.push_back({"costSubmissions", 1,
                 singles({"workspaceId", "facilityId", "periodStart", "periodEnd", "status", "submissionDate"}, 1)});
    t.push_back({"importHistory", 1, singles({"workspaceId", "type", "status", "importedAt"}, 1)});
    t.push_back({"clinicianMappings", 3,
                 singles({"workspaceId", "clinicianId", "specialty", "isActive", "createdAt"}, 3) +
                     std::vector<IndexDef>{ix({"workspaceId", "clinicianId"}, 3)}});
    t.push_back({"activityCodeMappings", 3,
                 singles({"workspaceId", "activityType", "codePattern", "costBucket", "priority", "isActive",
                          "createdAt"},
                         3) +
                     std::vector<IndexDef>{ix({"workspaceId", "activityType", "codePattern"}, 3)}});
    t.push_back({"claimsImports", 3, singles({"workspaceId", "status", "importedAt", "processedAt"}, 3)});
    // workspaceId+patientId is byLastField, so it is left out of physicalIndexesAt and cannot fold
    // patientId. The workspaceId single still folds into workspaceId+importId.
    t.push_back({"claims", 4,
                 singles({"workspaceId", "importId", "claimId", "patientId", "facilityId", "encounterType",
                          "encounterStart", "status"},
                         4) +
                     std::vector<IndexDef>{ix({"workspaceId", "importId"}, 4), ix({"workspaceId", "status"}, 4),
                                           byLastField(ix({"workspaceId", "patientId"}, 4))}});
    t.push_back({"costingProducts", 5,
                 singles({"workspaceId", "code", "name", "category", "type", "costCenterId", "costBucket", "isActive",
                          "createdAt"},
                         5) +
                     std::vector<IndexDef>{ix({"workspaceId", "category"}, 5), ix({"workspaceId", "costCenterId"}, 5),
                                           ix({"workspaceId", "isActive"}, 5)}});
    t.push_back({"auditLogs", 6,
                 singles({"workspaceId", "periodId", "timestamp", "action", "entityType", "entityId"}, 6) +
                     std::vector<IndexDef>{ix({"workspaceId", "timestamp"}, 6), ix({"workspaceId", "action"}, 6),
                                           ix({"workspaceId", "entityType"}, 6), ix({"workspaceId", "periodId"}, 6)}});
    // submissionRuns, submissionRunClaims and resubmissionRequests all start at version 8. Each
    // has workspaceId+periodId, into which its workspaceId single folds, and in submissionRuns
    // facilityId folds into facilityId+periodYear.
    t.push_back({"submissionRuns", 8,
                 singles({"workspaceId", "periodId", "periodYear", "facilityId", "kind", "createdAt"}, 8) +
                     std::vector<IndexDef>{ix({"facilityId", "periodYear"}, 8), ix({"workspaceId", "periodId"}, 8)}});
    // Two compounds start with facilityId; foldedInto returns facilityId+periodYear because it is
    // listed first.
    t.push_back({"submissionRunClaims", 8,
                 singles({"runId", "workspaceId", "periodId", "periodYear", "facilityId", "kind", "claimId",
                          "createdAt"},
                         8) +
                     std::vector<IndexDef>{ix({"facilityId", "periodYear"}, 8),
                                           ix({"facilityId", "periodYear", "claimId"}, 8),
                                           ix({"workspaceId", "periodId"}, 8)}});
    t.push_back({"resubmissionRequests", 8,
                 singles({"workspaceId", "periodId", "periodYear", "facilityId", "claimId", "intent", "importedAt",
                          "updatedAt"},
                         8) +
                     std::vector<IndexDef>{ix({"workspaceId", "periodId"}, 8),
                                           ix({"workspaceId", "periodId", "claimId"}, 8)}});
    t.push_back({"wipPriorYearCosts", 9,
                 singles({"workspaceId", "periodId", "claimId", "mode", "isApproximated", "importedAt", "updatedAt"},
                         9) +
                     std::vector<IndexDef>{ix({"workspaceId", "periodId"}, 9),
                                           ix({"workspaceId", "periodId", "claimId"}, 9)}});
    t.push_back({"encounterMinutes", 10,
                 singles({"workspaceId", "claimId", "updatedAt"}, 10) +
                     std::vector<IndexDef>{ix({"workspaceId", "claimId"}, 10), ix({"workspaceId", "updatedAt"}, 10)}});
    // The workspaceId single folds into workspaceId+periodId, while periodId, status and createdAt
    // remain candidates for their own indexes.
    t.push_back({"productCostRuns", 11,
                 singles({"workspaceId", "periodId", "status", "createdAt"}, 11) +
                     std::vector<IndexDef>{ix({"workspaceId", "periodId"}, 11)}});
    // A run writes ten rows or so per encounter, and rows are only ever read by
    // run or cleared by workspace: from version 18 the indexes nothing reads are
    // gone, since each one costs a write per row.
    t.push_back({"productCosts", 11,
                 singles({"runId", "workspaceId"}, 11) +
                     std::vector<IndexDef>{ix({"periodId"}, 11, 18), ix({"claimId"}, 11, 18),
                                           ix({"productId"}, 11, 18), ix({"costBucket"}, 11, 18),
                                           ix({"createdAt"}, 11, 18), ix({"workspaceId", "periodId"}, 11),
                                           ix({"workspaceId", "periodId", "claimId"}, 11, 18),
                                           ix({"runId", "claimId"}, 11)}});
    // workspaceId folds into workspaceId+status, the first compound listed that starts with it.
    t.push_back({"productMappingIssues", 14,
                 singles({"workspaceId", "activityType", "activityCode", "status", "suggestedBucket",
                          "resolvedProductId", "updatedAt"},
                         14) +
                     std::vector<IndexDef>{ix({"workspaceId", "status"}, 14),
                                           ix({"workspaceId", "activityType", "activityCode"}, 14),
                                           ix({"workspaceId", "updatedAt"}, 14)}});
    t.push_back({"costingRunManifests", 15,
                 singles({"workspaceId", "periodId", "runId", "createdAt"}, 15) +
                     std::vector<IndexDef>{ix({"workspaceId", "periodId"}, 15), ix({"workspaceId", "runId"}, 15)}});
    // The workspaceId single folds into workspaceId+periodId. checkId appears in no compound, so
    // it stays physical.
    t.push_back({"costingQaAcknowledgements", 17,
                 singles({"workspaceId", "periodId", "checkId"}, 17) +
                     std::vector<IndexDef>{ix({"workspaceId", "periodId"}, 17)}});
    return t;
}

}  // namespace

// Built on the first call and never modified, so the TableDef and IndexDef pointers handed out by
// findTable, indexesAt and foldedInto stay valid for the rest of the program.
const std::vector<TableDef>& tables() {
    static const std::vector<TableDef> all = buildTables();
    return all;
}

// A linear scan in declaration order that returns nullptr for an unknown name; table throws a
// Usage StoreError in that case instead.
const TableDef* findTable(std::string_view name) {
    for (const auto& t : tables())
        if (t.name == name) return &t;
    return nullptr;
}

const TableDef& table(std::string_view name) {
    if (const auto* t = findTable(name)) return *t;
    throw StoreError(StoreError::Kind::Usage, "Unknown table: " + std::string(name));
}

// Every table in buildTables except settings, so a clear that walks this list leaves the settings
// row in place. A new table is cleared with the rest only if it is added here by hand.
const std::vector<std::string>& clearAllTables() {
    static const std::vector<std::string> names = {
        "costCenters", "glAccounts", "glStagingRows", "encounters", "allocationConfigs", "allocationStatData",
        "allocationRuns", "reconciliationReports", "costSubmissions", "costingPeriods", "workspaces",
        "importHistory", "submissionRuns", "submissionRunClaims", "resubmissionRequests", "wipPriorYearCosts",
        "encounterMinutes", "productCostRuns", "productCosts", "costingRunManifests", "clinicianMappings",
        "activityCodeMappings", "claimsImports", "claims", "costingProducts", "productMappingIssues", "auditLogs",
        "costingQaAcknowledgements"};
    return names;
}

}  // namespace orvane::store
