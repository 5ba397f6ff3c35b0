/*
 * Declares the claim-side records: claim imports, claims with a per-activity-type summary,
 * encounters carrying their cost lines, per-claim minute counts and activity code mappings. Every
 * struct is paired with a Describe specialisation whose constexpr fields tuple names each of its
 * members through ORVANE_FIELD, in declaration order. The top-level records also get a
 * RecordTraits giving their table name. ActivitySummaryEntry and CostLine have no RecordTraits;
 * they occur nested, as Claim::activitySummary values and Encounter::costs elements. A member
 * added to a struct is absent from its description until it is also added to the matching tuple.
 */
#pragma once
// Claim import records, claims and encounters with their cost lines.

#include "store/describe.h"
#include "store/store.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::store {

// Defaults give a new import zero counts and "pending" status; processedAt and errorMessage are
// optional, so code reading them must handle their absence.
struct ClaimsImport {
    std::string id;
    std::string workspaceId;
    std::string filename;
    std::int64_t claimCount = 0;
    std::int64_t encounterCount = 0;
    std::vector<std::string> clinicianIds;
    // std::map keeps the activity types in ascending order, so any walk over this field lists the
    // codes type by type in that order.
    std::map<int, std::vector<std::string>> activityCodesByType;
    std::string status = "pending";  // "pending", "processed" or "error"
    std::string importedAt;
    std::optional<std::string> processedAt;
    std::optional<std::string> errorMessage;
};

struct ActivitySummaryEntry {
    std::int64_t count = 0;
    double totalNet = 0;
};

// Linked to its import only through importId; id and claimId are separate strings, so the record
// key and the claim's own identifier need not match.
struct Claim {
    std::string id;
    std::string workspaceId;
    std::string importId;
    std::string claimId;
    std::string providerId;
    std::string patientId;
    std::string facilityId;
    std::int64_t encounterType = 1;
    std::string encounterStart;
    std::optional<std::string> encounterEnd;
    std::optional<std::int64_t> startType;
    std::optional<std::int64_t> endType;
    double gross = 0;
    double net = 0;
    double patientShare = 0;
    std::optional<std::string> primaryDiagnosisCode;
    // Optional vector: absent and empty are two distinct states that readers may meet.
    std::optional<std::vector<std::string>> secondaryDiagnosisCodes;
    std::vector<std::string> clinicianIds;
    // Per activity type, a count and a net total held as double; std::map keeps the types in
    // ascending order.
    std::map<int, ActivitySummaryEntry> activitySummary;
    // The activities themselves are kept as one string; only the per-type summary above is
    // structured.
    std::string activitiesJson;
    std::string status = "pending";
    std::string createdAt;
    std::string updatedAt;
};

struct CostLine {
    // Repeats the owning encounter's id even though cost lines are stored inside Encounter::costs,
    // not in a table of their own.
    std::string encounterId;
    std::string bucket;
    std::string costType;
    double amount = 0;
    bool isAllocated = false;
    std::optional<std::string> sourceCostCenterId;
};

struct Encounter {
    std::string id;
    std::string workspaceId;
    std::string encounterNumber;
    std::string patientId;
    std::string type;  // "inpatient", "outpatient", "emergency" or "day_case"
    // A numeric code kept alongside the textual type; the struct does not tie one to the other.
    std::int64_t sourceEncounterTypeCode = 0;
    std::string admissionDate;
    std::optional<std::string> dischargeDate;
    std::string costCenterId;
    std::optional<std::int64_t> edTriageLevel;
    std::optional<std::string> opAttendanceType;
    std::optional<std::string> opAttendanceSource;
    std::optional<double> opAttendanceConfidence;
    std::optional<bool> opAttendanceNeedsReview;
    std::optional<std::string> opAttendanceUpdatedAt;
    // Cost lines are held inside the encounter record rather than in a table of their own.
    std::vector<CostLine> costs;
    // Optional, so an unset total differs from a total of 0.
    std::optional<double> totalCost;
    std::optional<std::int64_t> wipCategory;
};

// Keyed by workspace and claim: the id has the shape joinKey(workspaceId, claimId) yields, e.g.
// "ws1|C100" for workspace ws1 and claim C100.
struct EncounterMinutes {
    std::string id;  // "{workspaceId}|{claimId}"
    std::string workspaceId;
    std::string claimId;
    std::optional<std::int64_t> icuMinutes;  // each present only when above 0
    std::optional<std::int64_t> ventilationMinutes;
    std::optional<std::int64_t> procedureMinutes;
    std::optional<std::int64_t> anaesthesiaMinutes;
    std::optional<std::string> icuClassification;      // "level1", "level2" or "level3"
    std::optional<std::string> procedureTimeCategory;  // "in-hours" or "after-hours"
    std::string source = "imported";
    std::string sourceFile;
    std::optional<std::string> importedAt;
    std::string updatedAt;
};

// Links a codePattern under one activityType to a costBucket; isActive defaults to true and
// priority is a double, so fractional priorities are allowed.
struct ActivityCodeMapping {
    std::string id;
    std::string workspaceId;
    std::int64_t activityType = 0;
    std::string codePattern;
    std::string costBucket;
    double priority = 0;
    bool isActive = true;
    std::string createdAt;
};

// The fields tuple is constexpr, so each ORVANE_FIELD entry must be a compile-time constant
// expression.
template <>
struct Describe<ClaimsImport> {
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(ClaimsImport, id), ORVANE_FIELD(ClaimsImport, workspaceId), ORVANE_FIELD(ClaimsImport, filename),
        ORVANE_FIELD(ClaimsImport, claimCount), ORVANE_FIELD(ClaimsImport, encounterCount),
        ORVANE_FIELD(ClaimsImport, clinicianIds), ORVANE_FIELD(ClaimsImport, activityCodesByType),
        ORVANE_FIELD(ClaimsImport, status), ORVANE_FIELD(ClaimsImport, importedAt),
        ORVANE_FIELD(ClaimsImport, processedAt), ORVANE_FIELD(ClaimsImport, errorMessage));
};
template <>
struct RecordTraits<ClaimsImport> {
    // Table name for ClaimsImport records; the other top-level records follow the same pattern.
    static constexpr const char* table = "claimsImports";
};

// No RecordTraits follows; entries appear as values of Claim::activitySummary.
template <>
struct Describe<ActivitySummaryEntry> {
    static constexpr auto fields =
        std::make_tuple(ORVANE_FIELD(ActivitySummaryEntry, count), ORVANE_FIELD(ActivitySummaryEntry, totalNet));
};

template <>
struct Describe<Claim> {
    // Lists all 23 Claim members, matching the struct's order.
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(Claim, id), ORVANE_FIELD(Claim, workspaceId), ORVANE_FIELD(Claim, importId),
        ORVANE_FIELD(Claim, claimId), ORVANE_FIELD(Claim, providerId), ORVANE_FIELD(Claim, patientId),
        ORVANE_FIELD(Claim, facilityId), ORVANE_FIELD(Claim, encounterType), ORVANE_FIELD(Claim, encounterStart),
        ORVANE_FIELD(Claim, encounterEnd), ORVANE_FIELD(Claim, startType), ORVANE_FIELD(Claim, endType),
        ORVANE_FIELD(Claim, gross), ORVANE_FIELD(Claim, net), ORVANE_FIELD(Claim, patientShare),
        ORVANE_FIELD(Claim, primaryDiagnosisCode), ORVANE_FIELD(Claim, secondaryDiagnosisCodes),
        ORVANE_FIELD(Claim, clinicianIds), ORVANE_FIELD(Claim, activitySummary), ORVANE_FIELD(Claim, activitiesJson),
        ORVANE_FIELD(Claim, status), ORVANE_FIELD(Claim, createdAt), ORVANE_FIELD(Claim, updatedAt));
};
template <>
struct RecordTraits<Claim> {
    static constexpr const char* table = "claims";
};

// Also without RecordTraits; cost lines appear inside Encounter::costs.
template <>
struct Describe<CostLine> {
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(CostLine, encounterId), ORVANE_FIELD(CostLine, bucket), ORVANE_FIELD(CostLine, costType),
        ORVANE_FIELD(CostLine, amount), ORVANE_FIELD(CostLine, isAllocated), ORVANE_FIELD(CostLine, sourceCostCenterId));
};

template <>
struct Describe<Encounter> {
    // Includes costs, a vector of CostLine, whose own Describe is given above.
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(Encounter, id), ORVANE_FIELD(Encounter, workspaceId), ORVANE_FIELD(Encounter, encounterNumber),
        ORVANE_FIELD(Encounter, patientId), ORVANE_FIELD(Encounter, type),
        ORVANE_FIELD(Encounter, sourceEncounterTypeCode), ORVANE_FIELD(Encounter, admissionDate),
        ORVANE_FIELD(Encounter, dischargeDate), ORVANE_FIELD(Encounter, costCenterId),
        ORVANE_FIELD(Encounter, edTriageLevel), ORVANE_FIELD(Encounter, opAttendanceType),
        ORVANE_FIELD(Encounter, opAttendanceSource), ORVANE_FIELD(Encounter, opAttendanceConfidence),
        ORVANE_FIELD(Encounter, opAttendanceNeedsReview), ORVANE_FIELD(Encounter, opAttendanceUpdatedAt),
        ORVANE_FIELD(Encounter, costs), ORVANE_FIELD(Encounter, totalCost), ORVANE_FIELD(Encounter, wipCategory));
};
template <>
struct RecordTraits<Encounter> {
    static constexpr const char* table = "encounters";
};

template <>
struct Describe<EncounterMinutes> {
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(EncounterMinutes, id), ORVANE_FIELD(EncounterMinutes, workspaceId),
        ORVANE_FIELD(EncounterMinutes, claimId), ORVANE_FIELD(EncounterMinutes, icuMinutes),
        ORVANE_FIELD(EncounterMinutes, ventilationMinutes), ORVANE_FIELD(EncounterMinutes, procedureMinutes),
        ORVANE_FIELD(EncounterMinutes, anaesthesiaMinutes), ORVANE_FIELD(EncounterMinutes, icuClassification),
        ORVANE_FIELD(EncounterMinutes, procedureTimeCategory), ORVANE_FIELD(EncounterMinutes, source),
        ORVANE_FIELD(EncounterMinutes, sourceFile), ORVANE_FIELD(EncounterMinutes, importedAt),
        ORVANE_FIELD(EncounterMinutes, updatedAt));
};
template <>
struct RecordTraits<EncounterMinutes> {
    static constexpr const char* table = "encounterMinutes";
};

template <>
struct Describe<ActivityCodeMapping> {
    static constexpr auto fields = std::make_tuple(
        ORVANE_FIELD(ActivityCodeMapping, id), ORVANE_FIELD(ActivityCodeMapping, workspaceId),
        ORVANE_FIELD(ActivityCodeMapping, activityType), ORVANE_FIELD(ActivityCodeMapping, codePattern),
        ORVANE_FIELD(ActivityCodeMapping, costBucket), ORVANE_FIELD(ActivityCodeMapping, priority),
        ORVANE_FIELD(ActivityCodeMapping, isActive), ORVANE_FIELD(ActivityCodeMapping, createdAt));
};
template <>
struct RecordTraits<ActivityCodeMapping> {
    static constexpr const char* table = "activityCodeMappings";
};

}  // namespace orvane::store
